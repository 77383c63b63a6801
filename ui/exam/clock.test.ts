import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clockTone, createSectionClock, formatTimeLeft, settleWarnings, timeLeft, type WarningKey } from "./clock";

const START = 1_700_000_000_000;
const MIN = 60_000;

describe("formatTimeLeft", () => {
  it.each([
    [59_001, "01:00"],
    [3_600_000, "1:00:00"],
    [0, "00:00"],
    [-5, "00:00"],
    [24 * MIN, "24:00"],
    [90 * MIN, "1:30:00"],
    [1, "00:01"],
    [10 * 3_600_000 + 61_000, "10:01:01"],
  ])("%d ms shows %s", (ms, text) => {
    expect(formatTimeLeft(ms)).toBe(text);
  });
});

describe("timeLeft and tone", () => {
  it("is null without a deadline and never below 0", () => {
    expect(timeLeft(null, START)).toBeNull();
    expect(timeLeft(START - 1, START)).toBe(0);
  });

  it.each([
    [null, "normal"],
    [300_001, "normal"],
    [300_000, "amber"],
    [60_001, "amber"],
    [60_000, "red"],
    [0, "red"],
  ] as const)("%s ms left is %s", (left, tone) => {
    expect(clockTone(left)).toBe(tone);
  });
});

describe("settleWarnings", () => {
  it.each([
    // Within 20 seconds of a threshold the warning is shown.
    [9 * MIN + 50_000, ["ten"], ["ten"]],
    // Further past it is recorded silently.
    [9 * MIN + 30_000, [], ["ten"]],
    [5 * MIN, ["five"], ["ten", "five"]],
    [59_000, ["one"], ["ten", "five", "one"]],
    [0, [], ["ten", "five", "one"]],
    [11 * MIN, [], []],
  ] as const)("%d ms left shows %j", (left, show, done) => {
    const result = settleWarnings(left, new Set());
    expect(result.show).toEqual(show);
    expect([...result.done].sort()).toEqual([...done].sort());
  });

  it("never shows a warning twice", () => {
    const first = settleWarnings(9 * MIN + 55_000, new Set());
    expect(settleWarnings(9 * MIN + 50_000, first.done).show).toEqual([]);
  });
});

describe("createSectionClock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(START);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function clockFor(leftMs: number | null) {
    const onTimeUp = vi.fn();
    const clock = createSectionClock({ deadline: leftMs === null ? null : START + leftMs, onTimeUp });
    const heard: WarningKey[] = [];
    clock.onWarning((key) => heard.push(key));
    return { clock, onTimeUp, heard };
  }

  it("shows 24:00 at once and turns amber at 05:00", () => {
    const { clock } = clockFor(24 * MIN);
    clock.start();
    expect(clock.view.get()).toMatchObject({ text: "24:00", tone: "normal" });
    vi.advanceTimersByTime(19 * MIN);
    expect(clock.view.get()).toMatchObject({ text: "05:00", tone: "amber" });
    clock.stop();
  });

  it("continued at 9:50 shows the ten-minute warning at once; at 9:30 none until five minutes", () => {
    const early = clockFor(9 * MIN + 50_000);
    early.clock.start();
    expect(early.heard).toEqual(["ten"]);
    expect(early.clock.view.get().banner).toBe("ten");
    early.clock.stop();

    const late = clockFor(9 * MIN + 30_000);
    late.clock.start();
    expect(late.heard).toEqual([]);
    vi.advanceTimersByTime(4 * MIN + 30_000);
    expect(late.heard).toEqual(["five"]);
    late.clock.stop();
  });

  it("keeps the banner 7 seconds, and warns and colours while the time is hidden", () => {
    const { clock, heard } = clockFor(61_000);
    clock.start();
    clock.setHidden(true);
    vi.advanceTimersByTime(1_000);
    expect(heard).toEqual(["one"]);
    expect(clock.view.get()).toMatchObject({ banner: "one", tone: "red", hidden: true });
    vi.advanceTimersByTime(6_999);
    expect(clock.view.get().banner).toBe("one");
    vi.advanceTimersByTime(1);
    expect(clock.view.get().banner).toBeNull();
    clock.stop();
  });

  it("at zero fires time-up once and hands in 1600 ms later, even after the clock stops", () => {
    const { clock, onTimeUp } = clockFor(1_000);
    clock.start();
    vi.advanceTimersByTime(1_000);
    expect(clock.view.get()).toMatchObject({ timeUp: true, text: "00:00" });
    clock.stop();
    vi.advanceTimersByTime(1_599);
    expect(onTimeUp).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onTimeUp).toHaveBeenCalledTimes(1);
  });

  it("a section continued after its deadline records every warning silently and hands in after 1.6 s", () => {
    const { clock, onTimeUp, heard } = clockFor(-5 * MIN);
    clock.start();
    expect(clock.view.get()).toMatchObject({ timeUp: true, text: "00:00", tone: "red" });
    vi.advanceTimersByTime(5_000);
    expect(heard).toEqual([]);
    expect(onTimeUp).toHaveBeenCalledTimes(1);
    clock.stop();
  });

  it("an untimed section never warns and never hands in", () => {
    const { clock, onTimeUp, heard } = clockFor(null);
    clock.start();
    vi.advanceTimersByTime(3 * 3_600_000);
    expect(clock.view.get()).toMatchObject({ left: null, tone: "normal", timeUp: false });
    expect(heard).toEqual([]);
    expect(onTimeUp).not.toHaveBeenCalled();
    clock.stop();
  });
});
