// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import Harness from "./ModalHarness.test.svelte";

// Returns whether the key was left to the web view (its default not prevented).
function tab(shiftKey = false): boolean {
  const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return !event.defaultPrevented;
}

describe("modal dialog", () => {
  afterEach(() => cleanup());

  it("is a labelled modal dialog that focuses its first enabled button", () => {
    render(Harness, { onClose: vi.fn() });
    const dialog = screen.getByRole("dialog", { name: "Check" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.activeElement).toBe(screen.getByText("First"));
  });

  it("focuses the element marked for autofocus", () => {
    render(Harness, { onClose: vi.fn(), variant: "autofocus" });
    expect(document.activeElement).toBe(screen.getByText("Last"));
  });

  it("wraps Tab from the last element to the first, and Shift+Tab from the first to the last", () => {
    render(Harness, { onClose: vi.fn() });
    const first = screen.getByText("First");
    const last = screen.getByText("Last");
    first.focus();
    expect(tab(true)).toBe(false);
    expect(document.activeElement).toBe(last);
    expect(tab()).toBe(false);
    expect(document.activeElement).toBe(first);
  });

  it("leaves Tab alone between the ends, and when nothing inside takes the focus", () => {
    render(Harness, { onClose: vi.fn() });
    screen.getByText("First").focus();
    expect(tab()).toBe(true);
    cleanup();
    render(Harness, { onClose: vi.fn(), variant: "empty" });
    expect(tab()).toBe(true);
  });

  it.each([
    { dismissable: true, closes: 1 },
    { dismissable: false, closes: 0 },
  ])("Escape and an overlay press close it only when dismissable ($dismissable)", async ({ dismissable, closes }) => {
    const onClose = vi.fn();
    render(Harness, { onClose, dismissable });
    await fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(closes);
    const dialog = screen.getByRole("dialog");
    await fireEvent.mouseDown(dialog);
    expect(onClose).toHaveBeenCalledTimes(closes);
    await fireEvent.mouseDown(dialog.parentElement as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(closes * 2);
  });

  it("stops Escape before other key handlers see it", async () => {
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    render(Harness, { onClose: vi.fn() });
    await fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    window.removeEventListener("keydown", outside);
    expect(outside).not.toHaveBeenCalled();
  });

  it("gives the focus back to the element that had it", () => {
    const opener = document.body.appendChild(document.createElement("button"));
    opener.focus();
    const { unmount } = render(Harness, { onClose: vi.fn() });
    expect(document.activeElement).not.toBe(opener);
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});
