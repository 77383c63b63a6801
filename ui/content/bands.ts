// Raw scores to bands, and the means, formats and levels derived from bands.
// A band is a number from 0 to 9 in steps of 0.5, or null while undetermined.

import type { KeyedSectionName } from "./package";

export type Band = number;

export interface BandRow {
  /** The lowest scaled raw score (out of 40) that earns the band. */
  threshold: number;
  band: Band;
}

type Rows = readonly (readonly [threshold: number, band: Band])[];

function table(rows: Rows): readonly BandRow[] {
  return Object.freeze(rows.map(([threshold, band]) => Object.freeze({ threshold, band })));
}

export const LISTENING_TABLE = table([
  [39, 9],
  [37, 8.5],
  [35, 8],
  [32, 7.5],
  [30, 7],
  [26, 6.5],
  [23, 6],
  [18, 5.5],
  [16, 5],
  [13, 4.5],
  [10, 4],
  [8, 3.5],
  [6, 3],
  [4, 2.5],
  [2, 2],
  [1, 1],
]);

export const ACADEMIC_READING_TABLE = table([
  [39, 9],
  [37, 8.5],
  [35, 8],
  [33, 7.5],
  [30, 7],
  [27, 6.5],
  [23, 6],
  [19, 5.5],
  [15, 5],
  [13, 4.5],
  [10, 4],
  [8, 3.5],
  [6, 3],
  [4, 2.5],
  [2, 2],
  [1, 1],
]);

export const GENERAL_READING_TABLE = table([
  [40, 9],
  [39, 8.5],
  [37, 8],
  [36, 7.5],
  [34, 7],
  [32, 6.5],
  [30, 6],
  [27, 5.5],
  [23, 5],
  [19, 4.5],
  [15, 4],
  [12, 3.5],
  [9, 3],
  [6, 2.5],
  [3, 2],
  [1, 1],
]);

/** The rows that convert a section's scaled raw score, highest band first. */
export function bandTable(section: KeyedSectionName, variant: string): readonly BandRow[] {
  if (section === "listening") return LISTENING_TABLE;
  return variant === "general" ? GENERAL_READING_TABLE : ACADEMIC_READING_TABLE;
}

const EPSILON = 1e-9;

/** Rounds to the nearest integer, an exact half (within 1e-9) to the even neighbour. */
export function roundHalfEven(x: number): number {
  const whole = Math.floor(x);
  const fraction = x - whole;
  if (Math.abs(fraction - 0.5) <= EPSILON) return whole % 2 === 0 ? whole : whole + 1;
  return Math.round(x);
}

/** The raw score as if the section had 40 questions. */
export function scaleTo40(raw: number, total: number): number {
  return roundHalfEven((raw * 40) / total);
}

export function sectionBand(section: KeyedSectionName, variant: string, raw: number, total: number): Band {
  if (!(total > 0)) return 0;
  const scaled = scaleTo40(raw, total);
  for (const row of bandTable(section, variant)) if (scaled >= row.threshold) return row.band;
  return 0;
}

/** Takes a mean to the nearest half band: 6.25 becomes 6.5 and 6.75 becomes 7. */
export function nearestHalf(x: number): Band {
  const whole = Math.floor(x + EPSILON);
  const fraction = x - whole;
  if (fraction < 0.25 - EPSILON) return whole;
  if (fraction < 0.75 - EPSILON) return whole + 0.5;
  return whole + 1;
}

function isBand(value: Band | null | undefined): value is Band {
  return typeof value === "number" && Number.isFinite(value);
}

/** Task 1 counts once and Task 2 twice; null when neither band is known. */
export function writingBand(task1: Band | null, task2: Band | null): Band | null {
  let sum = 0;
  let weight = 0;
  if (isBand(task1)) {
    sum += task1;
    weight += 1;
  }
  if (isBand(task2)) {
    sum += 2 * task2;
    weight += 2;
  }
  return weight === 0 ? null : nearestHalf(sum / weight);
}

/** The mean of the section bands to the nearest half; null when any is undetermined. */
export function overallBand(bands: readonly (Band | null)[]): Band | null {
  if (bands.length === 0) return null;
  let sum = 0;
  for (const band of bands) {
    if (!isBand(band)) return null;
    sum += band;
  }
  return nearestHalf(sum / bands.length);
}

/** The text of a band everywhere it is shown: "6.0", "6.5", or "—" when undetermined. */
export function formatBand(band: Band | null | undefined): string {
  return isBand(band) ? band.toFixed(1) : "—";
}

export type CefrLevel = "A2" | "B1" | "B2" | "C1" | "C2";

/**
 * The CEFR level a band stands near, or null for a band below 2: its own name says the
 * student does not use the language ("Non-user", "No assessable answer"), so no level is
 * claimed for it. Bands 2 to 3.5 (intermittent and extremely limited users) are A2.
 */
export function cefrLevel(band: Band): CefrLevel | null {
  if (band >= 8.5) return "C2";
  if (band >= 7) return "C1";
  if (band >= 5.5) return "B2";
  if (band >= 4) return "B1";
  if (band >= 2) return "A2";
  return null;
}
