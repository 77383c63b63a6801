import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearToasts, runToastAction, showToast, toasts } from "./toasts";

const messages = (): string[] => toasts.get().map((t) => t.message);

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    clearToasts();
    vi.useRealTimers();
  });

  it("keeps three at most: a fourth pushes out the oldest", () => {
    for (const message of ["one", "two", "three"]) showToast(message);
    expect(messages()).toEqual(["one", "two", "three"]);
    showToast("four");
    expect(messages()).toEqual(["two", "three", "four"]);
    // The one pushed out has no timer left behind that could remove a later toast.
    vi.advanceTimersByTime(3199);
    expect(messages()).toEqual(["two", "three", "four"]);
  });

  it.each([
    { name: "a plain toast", options: {}, ms: 3200 },
    { name: "a toast with an action", options: { action: { label: "Undo", run: () => undefined } }, ms: 6000 },
    { name: "a given time", options: { ms: 1000, action: { label: "Undo", run: () => undefined } }, ms: 1000 },
  ])("removes $name after $ms ms", ({ options, ms }) => {
    const toast = showToast("saved", options);
    expect(toast.ms).toBe(ms);
    vi.advanceTimersByTime(ms - 1);
    expect(messages()).toEqual(["saved"]);
    vi.advanceTimersByTime(1);
    expect(messages()).toEqual([]);
  });

  it("numbers toasts from a counter and defaults the tone to info", () => {
    const a = showToast("a");
    const b = showToast("b", { tone: "error" });
    expect(b.id).toBe(a.id + 1);
    expect(a.tone).toBe("info");
    expect(b.tone).toBe("error");
  });

  it("runs the action once and removes its toast at once", () => {
    const run = vi.fn();
    const toast = showToast("Result deleted", { action: { label: "Undo", run } });
    showToast("other");
    runToastAction(toast.id);
    expect(run).toHaveBeenCalledTimes(1);
    expect(messages()).toEqual(["other"]);
    runToastAction(toast.id);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
