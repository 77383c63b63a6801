import { get } from "svelte/store";
import { describe, expect, it } from "vitest";
import { countUp, countUpValue } from "./countUp";

describe("count-up", () => {
  it.each([
    [0, 0],
    [450, 6.5 * (1 - 0.5 ** 3)],
    [900, 6.5],
    [2000, 6.5],
  ])("after %i ms of 900 shows %f", (elapsed, value) => {
    expect(countUpValue(6.5, elapsed, 900)).toBeCloseTo(value, 10);
  });

  it("shows the target at once when motion is reduced", () => {
    expect(get(countUp(7.5, 900, 1, { reduced: true }))).toBe("7.5");
  });

  it("steps frame by frame to the target with the given decimals", () => {
    let time = 0;
    const frames: (() => void)[] = [];
    const clock = { now: () => time, frame: (run: () => void) => frames.push(run), cancel: () => undefined };
    const shown: string[] = [];
    const stop = countUp(6, 900, 2, { reduced: false, clock }).subscribe((v) => shown.push(v));
    for (time = 300; frames.length > 0; time += 300) frames.shift()?.();
    stop();
    expect(shown[0]).toBe("0.00");
    expect(shown.at(-1)).toBe("6.00");
    expect(shown.map(Number)).toEqual([...shown.map(Number)].sort((a, b) => a - b));
  });
});
