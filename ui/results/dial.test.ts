import { describe, expect, it } from "vitest";
import { arcPath, bandFraction, cefrSegments, dialNumerals, dialRadius, dialTicks, fillAngle, polar } from "./dial";

const close = (a: number, b: number): boolean => Math.abs(a - b) < 1e-9;

describe("band dial geometry", () => {
  it("runs the ring from lower left, over the top, to lower right", () => {
    const r = dialRadius(248);
    expect(r).toBe(102);
    const start = polar(248, r, fillAngle(0));
    const top = polar(248, r, fillAngle(0.5));
    const end = polar(248, r, fillAngle(1));
    expect(start.x).toBeLessThan(124);
    expect(start.y).toBeGreaterThan(124);
    expect(close(top.x, 124) && close(top.y, 124 - r)).toBe(true);
    expect(close(end.x, 248 - start.x) && close(end.y, start.y)).toBe(true);
  });

  it.each([
    [6.5, 6.5 / 9],
    [-1, 0],
    [12, 1],
  ])("a value of %s fills %s of the ring", (value, fraction) => {
    expect(bandFraction(value)).toBeCloseTo(fraction);
  });

  it("draws the long way round only past half the sweep", () => {
    expect(arcPath(248, 102, 225, 225)).toBe("");
    expect(arcPath(248, 102, 225, 300).split(" ")[5]).toBe("0");
    expect(arcPath(248, 102, 225, 495).split(" ")[5]).toBe("1");
  });

  it("puts ten ticks and five numerals inside the ring", () => {
    const ticks = dialTicks(248);
    expect(ticks).toHaveLength(10);
    const last = ticks[9]!;
    expect(close(Math.hypot(last.from.x - 124, last.from.y - 124), 80)).toBe(true);
    expect(close(Math.hypot(last.to.x - 124, last.to.y - 124), 85)).toBe(true);
    expect(dialNumerals(248).map((item) => item.value)).toEqual([0, 3, 5, 7, 9]);
  });

  it("fills CEFR segments up to the level and marks it current", () => {
    const segments = cefrSegments(248, "B2");
    expect(segments.map((s) => s.level)).toEqual(["A1", "A2", "B1", "B2", "C1", "C2"]);
    expect(segments.map((s) => s.filled)).toEqual([true, true, true, true, false, false]);
    expect(segments.filter((s) => s.current).map((s) => s.level)).toEqual(["B2"]);
  });
});
