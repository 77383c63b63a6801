import { describe, expect, it } from "vitest";
import type { BandRow } from "./bands";
import {
  bandTable,
  cefrLevel,
  formatBand,
  nearestHalf,
  overallBand,
  roundHalfEven,
  scaleTo40,
  sectionBand,
  writingBand,
} from "./bands";

// The published raw-score ranges, one string per band from 9 down to 1.
const RANGES = {
  listening: [
    "39-40",
    "37-38",
    "35-36",
    "32-34",
    "30-31",
    "26-29",
    "23-25",
    "18-22",
    "16-17",
    "13-15",
    "10-12",
    "8-9",
    "6-7",
    "4-5",
    "2-3",
    "1",
  ],
  academic: [
    "39-40",
    "37-38",
    "35-36",
    "33-34",
    "30-32",
    "27-29",
    "23-26",
    "19-22",
    "15-18",
    "13-14",
    "10-12",
    "8-9",
    "6-7",
    "4-5",
    "2-3",
    "1",
  ],
  general: [
    "40",
    "39",
    "37-38",
    "36",
    "34-35",
    "32-33",
    "30-31",
    "27-29",
    "23-26",
    "19-22",
    "15-18",
    "12-14",
    "9-11",
    "6-8",
    "3-5",
    "1-2",
  ],
};
const BANDS = [9, 8.5, 8, 7.5, 7, 6.5, 6, 5.5, 5, 4.5, 4, 3.5, 3, 2.5, 2, 1];

// Every raw score 0..40 with the band its range gives, read from the ranges
// above rather than from the thresholds under test.
function expectedBands(ranges: string[]): [number, number][] {
  const cases: [number, number][] = [[0, 0]];
  ranges.forEach((range, i) => {
    const [low, high] = range.split("-").map(Number);
    for (let raw = low!; raw <= (high ?? low!); raw += 1) cases.push([raw, BANDS[i]!]);
  });
  return cases.sort((a, b) => a[0] - b[0]);
}

describe("sectionBand with 40 questions", () => {
  const tables = [
    ["listening", "academic", RANGES.listening],
    ["listening", "general", RANGES.listening],
    ["reading", "academic", RANGES.academic],
    ["reading", "", RANGES.academic],
    ["reading", "general", RANGES.general],
  ] as const;
  describe.each(tables)("%s %j", (section, variant, ranges) => {
    const cases = expectedBands([...ranges]);
    it("covers every raw score from 0 to 40", () => {
      expect(cases.map(([raw]) => raw)).toEqual(Array.from({ length: 41 }, (_, i) => i));
    });
    it.each(cases)("raw %i gives %d", (raw, band) => {
      expect(sectionBand(section, variant, raw, 40)).toBe(band);
    });
  });

  it.each([
    ["listening", "academic", 6],
    ["reading", "academic", 6],
    ["reading", "general", 5],
  ] as const)("raw 25 in %s %s gives %d", (section, variant, band) => {
    expect(sectionBand(section, variant, 25, 40)).toBe(band);
  });
});

describe("scaling to 40", () => {
  it.each([
    [7, 13, 22, 5.5], // 21.54 rounds up
    [5, 16, 12, 4], // 12.5 goes to the even neighbour
    [7, 16, 18, 5.5], // 17.5 goes to the even neighbour, up
    [13, 13, 40, 9],
    [0, 13, 0, 0],
  ])("raw %i of %i scales to %i and gives listening %d", (raw, total, scaled, band) => {
    expect(scaleTo40(raw, total)).toBe(scaled);
    expect(sectionBand("listening", "academic", raw, total)).toBe(band);
  });

  it.each([0, -1, Number.NaN])("a total of %d gives band 0", (total) => {
    expect(sectionBand("listening", "academic", 5, total)).toBe(0);
  });

  it.each([
    [0.5, 0],
    [1.5, 2],
    [2.5, 2],
    [2.5 + 1e-10, 2],
    [2.5 - 1e-10, 2],
    [2.500001, 3],
    [2.49, 2],
    [3.7, 4],
  ])("roundHalfEven(%d) is %i", (x, expected) => {
    expect(roundHalfEven(x)).toBe(expected);
  });
});

describe("bandTable", () => {
  it("lists the listening thresholds from the top", () => {
    expect(bandTable("listening", "academic").map((row: BandRow) => row.threshold)).toEqual([
      39, 37, 35, 32, 30, 26, 23, 18, 16, 13, 10, 8, 6, 4, 2, 1,
    ]);
  });
  it("chooses the reading table by variant", () => {
    expect(bandTable("reading", "general")[0]).toEqual({ threshold: 40, band: 9 });
    expect(bandTable("reading", "academic")[3]).toEqual({ threshold: 33, band: 7.5 });
  });
});

describe("nearestHalf", () => {
  it.each([
    [6, 6],
    [6.24, 6],
    [6.25, 6.5],
    [6.33, 6.5],
    [6.5, 6.5],
    [6.74, 6.5],
    [6.75, 7],
    [6.83, 7],
    [6.17, 6],
    [20 / 3, 6.5],
    [8.999999999, 9],
    [0, 0],
  ])("%d becomes %d", (x, expected) => {
    expect(nearestHalf(x)).toBe(expected);
  });
});

describe("writingBand", () => {
  it.each([
    [6, 7, 6.5],
    [5, 6.5, 6],
    [5.5, null, 5.5],
    [null, 7, 7],
    [null, null, null],
    [0, 0, 0],
  ])("task 1 %s and task 2 %s give %s", (task1, task2, expected) => {
    expect(writingBand(task1, task2)).toBe(expected);
  });
});

describe("overallBand", () => {
  it.each([
    [[6.5, 6.5, 6], 6.5],
    [[6, 6, 6.5], 6],
    [[7, 6.5, 6.5], 6.5],
    [[7, 7, 6.5], 7],
    [[5.5], 5.5],
    [[], null],
    [[7, null, 6], null],
  ])("%j gives %s", (bands, expected) => {
    expect(overallBand(bands)).toBe(expected);
  });

  it.each([
    [[7, 6.5, 6.5], "6.5"],
    [[7, 7, 6.5], "7.0"],
  ])("%j is shown as %s", (bands, text) => {
    expect(formatBand(overallBand(bands))).toBe(text);
  });
});

describe("formatBand and cefrLevel", () => {
  it.each([
    [6, "6.0"],
    [6.5, "6.5"],
    [0, "0.0"],
    [9, "9.0"],
    [null, "—"],
    [undefined, "—"],
    [Number.NaN, "—"],
  ])("%s is shown as %s", (band, text) => {
    expect(formatBand(band)).toBe(text);
  });

  it.each([
    [9, "C2"],
    [8.5, "C2"],
    [8, "C1"],
    [7, "C1"],
    [6.5, "B2"],
    [5.5, "B2"],
    [5, "B1"],
    [4, "B1"],
    [3.5, "A2"],
    [2, "A2"],
    [1.5, null],
    [1, null],
    [0.5, null],
    [0, null],
  ])("band %d is CEFR %s", (band, level) => {
    expect(cefrLevel(band)).toBe(level);
  });
});
