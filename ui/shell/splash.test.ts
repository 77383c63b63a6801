// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { endSplash, type SplashRecord } from "./splash";

function page(record: SplashRecord | undefined, withSplash = true): void {
  document.documentElement.className = "splashing";
  document.body.innerHTML = withSplash ? '<div id="root"></div><div id="splash"></div>' : '<div id="root"></div>';
  if (record) window.__splash = record;
  else delete window.__splash;
}

const ended = (): boolean => !document.documentElement.classList.contains("splashing");
const marks = (): number => performance.getEntriesByName("diraz:splash-end").length;

describe("ending the splash", () => {
  let clock = 0;
  const now = (): number => clock;

  beforeEach(() => {
    // The page clock stays real so the performance marks are kept.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    performance.clearMarks();
    clock = 0;
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    { name: "no splash element", record: { start: 0, reduced: false, skip: false }, element: false },
    { name: "no splash record", record: undefined, element: true },
    { name: "a nosplash page", record: { start: 0, reduced: false, skip: true }, element: true },
    {
      name: "a splash the student skipped while loading",
      record: { start: 0, reduced: false, skip: false, skipped: true },
      element: true,
    },
  ])("ends at once with $name", ({ record, element }) => {
    page(record, element);
    clock = 100;
    endSplash(now);
    expect(ended()).toBe(true);
    expect(document.documentElement.classList.contains("app-in")).toBe(true);
    expect(marks()).toBe(1);
  });

  it.each([
    { reduced: false, shown: 1380 },
    { reduced: true, shown: 500 },
  ])("waits until $shown ms after the page's start (reduced: $reduced)", ({ reduced, shown }) => {
    page({ start: 50, reduced, skip: false });
    clock = 250;
    endSplash(now);
    vi.advanceTimersByTime(shown - 200 - 1);
    expect(ended()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(ended()).toBe(true);
    expect(marks()).toBe(1);
  });

  it("ends at once when the boot took longer than the splash's time", () => {
    page({ start: 0, reduced: false, skip: false });
    clock = 1500;
    endSplash(now);
    expect(ended()).toBe(true);
  });

  it("ends early on a key press once the application is ready, and only once", () => {
    const record: SplashRecord = { start: 0, reduced: false, skip: false };
    page(record);
    clock = 300;
    endSplash(now);
    expect(ended()).toBe(false);
    record.onSkip?.();
    expect(ended()).toBe(true);
    vi.advanceTimersByTime(2000);
    record.onSkip?.();
    expect(marks()).toBe(1);
  });

  it("fades the splash out and removes it 600 ms later", () => {
    page({ start: 0, reduced: false, skip: true });
    endSplash(now);
    const splash = document.getElementById("splash");
    expect(splash?.classList.contains("out")).toBe(true);
    vi.advanceTimersByTime(599);
    expect(document.getElementById("splash")).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(document.getElementById("splash")).toBeNull();
  });
});
