import { describe, expect, it } from "vitest";
import type { SectionName } from "../content/package";
import { CHART_POINTS, HISTORY_CHART, HOME_CHART, chartDate, chartGeometry, linePath } from "./chart";
import type { ResultSummary } from "./summary";

type Bands = Partial<Record<SectionName, number | null>> & { overall?: number | null };

function summary(id: string, date: number, bands: Bands): ResultSummary {
  const sections = (["listening", "reading", "writing"] as const)
    .filter((section) => section in bands)
    .map((section) => ({ section, band: bands[section] ?? null, raw: null, total: null }));
  return {
    kind: "practice",
    id,
    title: "T",
    variant: "academic",
    candidate: "",
    date,
    state: "done",
    sections,
    overall: bands.overall ?? null,
    writing: [],
  };
}

const { width, height } = HOME_CHART;

describe("chart geometry", () => {
  it("draws nothing without a section band", () => {
    expect(chartGeometry([], width, height)).toBeNull();
    expect(chartGeometry([summary("a", 1, { listening: null })], width, height)).toBeNull();
  });

  it("puts a single result in the middle and draws no lines", () => {
    const chart = chartGeometry([summary("a", 1, { listening: 6, reading: 7, overall: 6.5 })], width, height)!;
    expect(chart.points).toHaveLength(1);
    expect(chart.points[0]!.x).toBe(width / 2);
    expect(chart.series).toEqual([]);
  });

  it.each([
    { bands: [5.5, 6, 7], lowest: 4, highest: 8 },
    { bands: [8.5, 9], lowest: 7, highest: 9 },
    { bands: [0, 0.5], lowest: 0, highest: 2 },
    { bands: [6, 6], lowest: 5, highest: 7 },
  ])("bands $bands scale from $lowest to $highest", ({ bands, lowest, highest }) => {
    const points = bands.map((band, i) => summary(`s${i}`, i, { listening: band }));
    const chart = chartGeometry(points, width, height)!;
    expect([chart.lowest, chart.highest]).toEqual([lowest, highest]);
    expect(chart.grid.map((line) => line.band)).toEqual(
      Array.from({ length: highest - lowest + 1 }, (_, i) => lowest + i),
    );
  });

  it("places points, grid lines and labels by the layout rules", () => {
    const chart = chartGeometry(
      [
        summary("a", 1, { listening: 5.5, overall: 5.5 }),
        summary("b", 2, { listening: 7 }),
        summary("c", 3, { listening: 6 }),
      ],
      HISTORY_CHART.width,
      HISTORY_CHART.height,
    )!;
    // The scale is 4 to 8: the top line at 18, the bottom at height - 40.
    expect(chart.points.map((p) => p.x)).toEqual([56, 56 + 470, 56 + 940]);
    expect(chart.grid[0]).toEqual({ band: 4, y: 190, x1: 40, x2: 1016, labelX: 30 });
    expect(chart.grid.at(-1)).toEqual({ band: 8, y: 18, x1: 40, x2: 1016, labelX: 30 });
    expect(chart.points[0]!.overall).toEqual({ series: "overall", band: 5.5, y: 125.5, labelY: 113.5 });
    expect(chart.dateY).toBe(218);
  });

  it("keeps the newest twelve of fourteen results, oldest on the left", () => {
    const many = Array.from({ length: 14 }, (_, i) => summary(`r${i}`, 1000 + i, { reading: 6 }));
    const chart = chartGeometry([...many].reverse(), width, height)!;
    expect(chart.points).toHaveLength(CHART_POINTS);
    expect(chart.points.map((p) => p.id)).toEqual(many.slice(2).map((s) => s.id));
    expect(chart.points[0]!.x).toBe(56);
    expect(chart.points.at(-1)!.x).toBe(width - 44);
  });

  it("draws series in order, skips missing values and drops lines of one point", () => {
    const chart = chartGeometry(
      [
        summary("a", 1, { listening: 6, reading: 6, writing: 5, overall: 6 }),
        summary("b", 2, { listening: 7, reading: null, writing: null }),
        summary("c", 3, { listening: 6.5, reading: 7, writing: null }),
      ],
      width,
      height,
    )!;
    expect(chart.series.map((s) => [s.name, s.points.length])).toEqual([
      ["listening", 3],
      ["reading", 2],
    ]);
    // Reading joins its neighbours across the result without it.
    expect(chart.series[1]!.points.map(([x]) => x)).toEqual([56, width - 44]);
  });

  it("gives a result still being assessed its section dots and no overall dot", () => {
    const chart = chartGeometry([summary("a", 1, { listening: 6, reading: 6.5, writing: null })], width, height)!;
    expect(chart.points[0]!.dots.map((d) => d.series)).toEqual(["listening", "reading"]);
    expect(chart.points[0]!.overall).toBeNull();
  });

  it("makes an SVG path through the points", () => {
    expect(
      linePath([
        [1, 2],
        [3.25, 4],
      ]),
    ).toBe("M1.0 2.0 L3.3 4.0");
  });
});

describe("chart dates", () => {
  const march = new Date(2025, 2, 5, 10, 0).getTime();
  it.each([
    ["en", "5 Mar"],
    ["uz", "5-mart"],
    ["ru", "5 мар."],
  ] as const)("in %s leave out the year", (lang, text) => {
    expect(chartDate(lang, march)).toBe(text);
  });
});
