// The bands-over-time chart of the home and history screens, as plain geometry in
// view-box units: the component only draws what this module places.

import type { Band } from "../content/bands";
import type { SectionName } from "../content/package";
import type { Lang } from "../shell/i18n";
import { formatDate } from "../shell/i18n";
import type { ResultSummary, SummaryKind } from "./summary";

/** The most recent results the chart shows. */
export const CHART_POINTS = 12;

export const HOME_CHART = { width: 560, height: 250 } as const;
export const HISTORY_CHART = { width: 1040, height: 230 } as const;

/** Series are drawn in this order, so the overall line lies on top. */
export type SeriesName = SectionName | "overall";
export const SERIES_ORDER: readonly SeriesName[] = ["listening", "reading", "writing", "overall"];

/**
 * The line pattern of each series. The overall clay and the Listening amber are close
 * in colour, so every series also has its own pattern (solid and thick for the overall
 * band), drawn the same in the chart and in its legend.
 */
export const SERIES_DASH: Readonly<Record<SeriesName, string>> = {
  overall: "none",
  listening: "7 4",
  reading: "2 3",
  writing: "9 3 2 3",
};

export interface GridLine {
  readonly band: number;
  readonly y: number;
  readonly x1: number;
  readonly x2: number;
  /** The band number is right-aligned at this x. */
  readonly labelX: number;
}

export interface Dot {
  readonly series: SeriesName;
  readonly band: Band;
  readonly y: number;
}

export interface ChartPoint {
  readonly kind: SummaryKind;
  readonly id: string;
  readonly date: number;
  readonly x: number;
  /** One small dot per section band, in series order. */
  readonly dots: readonly Dot[];
  /** The larger hollow dot with its label, when the result has an overall band. */
  readonly overall: (Dot & { readonly labelY: number }) | null;
}

export interface Series {
  readonly name: SeriesName;
  /** Two points or more; a series with fewer is not drawn. */
  readonly points: readonly (readonly [x: number, y: number])[];
}

export interface ChartGeometry {
  readonly width: number;
  readonly height: number;
  readonly lowest: number;
  readonly highest: number;
  readonly grid: readonly GridLine[];
  readonly points: readonly ChartPoint[];
  readonly series: readonly Series[];
  /** The baseline of the dates under the chart. */
  readonly dateY: number;
}

function bandsOf(summary: ResultSummary): Map<SeriesName, Band> {
  const bands = new Map<SeriesName, Band>();
  for (const view of summary.sections) if (view.band !== null) bands.set(view.section, view.band);
  if (summary.overall !== null) bands.set("overall", summary.overall);
  return bands;
}

/** Lays out the chart of the given summaries, or null when none has a section band. */
export function chartGeometry(
  summaries: readonly ResultSummary[],
  width: number,
  height: number,
): ChartGeometry | null {
  const shown = summaries
    .filter((summary) => summary.sections.some((view) => view.band !== null))
    .sort((a, b) => a.date - b.date)
    .slice(-CHART_POINTS);
  if (shown.length === 0) return null;

  const bands = shown.map(bandsOf);
  const all = bands.flatMap((map) => [...map.values()]);
  const lowest = Math.max(0, Math.floor(Math.min(...all)) - 1);
  const highest = Math.min(9, Math.ceil(Math.max(...all)) + 1);
  const range = highest - lowest || 1;
  const y = (band: number): number => 18 + (1 - (band - lowest) / range) * (height - 58);
  const n = shown.length;
  const x = (i: number): number => (n === 1 ? width / 2 : 56 + (i * (width - 100)) / (n - 1));

  const grid: GridLine[] = [];
  for (let band = lowest; band <= highest; band++) grid.push({ band, y: y(band), x1: 40, x2: width - 24, labelX: 30 });

  const points = shown.map((summary, i): ChartPoint => {
    const map = bands[i] ?? new Map<SeriesName, Band>();
    const dots: Dot[] = [];
    for (const series of SERIES_ORDER) {
      const band = map.get(series);
      if (series !== "overall" && band !== undefined) dots.push({ series, band, y: y(band) });
    }
    const overall = map.get("overall");
    return {
      kind: summary.kind,
      id: summary.id,
      date: summary.date,
      x: x(i),
      dots,
      overall:
        overall === undefined ? null : { series: "overall", band: overall, y: y(overall), labelY: y(overall) - 12 },
    };
  });

  const series: Series[] = [];
  for (const name of SERIES_ORDER) {
    const line: [number, number][] = [];
    bands.forEach((map, i) => {
      const band = map.get(name);
      if (band !== undefined) line.push([x(i), y(band)]);
    });
    if (line.length >= 2) series.push({ name, points: line });
  }

  return { width, height, lowest, highest, grid, points, series, dateY: height - 12 };
}

/** The date of a point: the interface's date format without its year. */
export function chartDate(lang: Lang, time: number): string {
  return formatDate(lang, time).replace(/\s\d{4}(\s*г\.?)?$/u, "");
}

/** The SVG path through a series' points. */
export function linePath(points: Series["points"]): string {
  return points.map(([px, py], i) => `${i === 0 ? "M" : "L"}${px.toFixed(1)} ${py.toFixed(1)}`).join(" ");
}
