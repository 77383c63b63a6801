// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import RoomCodeHarness from "./RoomCodeHarness.test.svelte";

const cells = (): HTMLInputElement[] => screen.getAllByRole("textbox") as HTMLInputElement[];

async function type(cell: HTMLInputElement, text: string): Promise<void> {
  cell.value = text;
  await fireEvent.input(cell);
}

describe("room code input", () => {
  afterEach(() => cleanup());

  it("labels the group and each cell, and moves the focus as digits are typed", async () => {
    render(RoomCodeHarness, { onSubmit: vi.fn() });
    expect(screen.getByRole("group", { name: "Room code" })).toBeTruthy();
    expect(cells().map((cell) => cell.getAttribute("aria-label"))).toEqual([
      "Room code 1",
      "Room code 2",
      "Room code 3",
      "Room code 4",
    ]);
    for (const [i, digit] of [..."4827"].entries()) {
      await type(cells()[i]!, digit);
      await vi.waitFor(() => expect(document.activeElement).toBe(cells()[Math.min(i + 1, 3)]));
    }
    expect(screen.getByTestId("value").textContent).toBe("4827");
    expect(cells().map((cell) => cell.value)).toEqual(["4", "8", "2", "7"]);
  });

  it("fills all four cells from a pasted code and submits on Enter", async () => {
    const onSubmit = vi.fn();
    render(RoomCodeHarness, { onSubmit });
    const paste = new Event("paste", { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(paste, "clipboardData", { value: { getData: () => "cv-4827" } });
    await fireEvent(cells()[2]!, paste);
    await vi.waitFor(() => expect(screen.getByTestId("value").textContent).toBe("4827"));
    expect(document.activeElement).toBe(cells()[3]);
    await fireEvent.keyDown(cells()[3]!, { key: "Enter" });
    expect(onSubmit).toHaveBeenCalledOnce();
  });

  it("removes the digit before an empty cell on Backspace and keeps a letter out", async () => {
    render(RoomCodeHarness, { onSubmit: vi.fn(), initial: "48" });
    await fireEvent.keyDown(cells()[2]!, { key: "Backspace" });
    await vi.waitFor(() => expect(screen.getByTestId("value").textContent).toBe("4"));
    expect(document.activeElement).toBe(cells()[1]);
    await type(cells()[1]!, "a");
    expect(cells()[1]!.value).toBe("");
    expect(screen.getByTestId("value").textContent).toBe("4");
  });
});
