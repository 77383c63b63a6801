// The band dial's geometry: a 270° ring with its gap at the bottom, in band mode (a
// fill to value/9 with ticks and a knob) or CEFR mode (six segments A1 to C2).
// Angles are measured clockwise from twelve o'clock.

export const DIAL_SIZE = 248;
export const DIAL_START = 225;
export const DIAL_SWEEP = 270;
export const CEFR_LEVELS = ["A1", "A2", "B1", "B2", "C1", "C2"] as const;
export const DIAL_NUMERALS = [0, 3, 5, 7, 9] as const;

export interface Point {
  readonly x: number;
  readonly y: number;
}

export function dialRadius(size: number): number {
  return size / 2 - 22;
}

/** Half the width of the ring's track. */
export const TRACK_HALF_WIDTH = 8;

/**
 * Whether a point, given from the dial's centre (y downwards), stays clear of the ring's
 * track: inside it, or in the opening over the bottom quarter short of the round caps.
 */
export function clearOfRing(size: number, dx: number, dy: number): boolean {
  const r = dialRadius(size);
  if (Math.hypot(dx, dy) <= r - TRACK_HALF_WIDTH) return true;
  const opening = (360 - DIAL_SWEEP) / 2 - (Math.atan(TRACK_HALF_WIDTH / r) * 180) / Math.PI;
  return dy > 0 && (Math.atan2(Math.abs(dx), dy) * 180) / Math.PI <= opening;
}

export function polar(size: number, radius: number, degrees: number): Point {
  const c = size / 2;
  const a = (degrees * Math.PI) / 180;
  return { x: c + radius * Math.sin(a), y: c - radius * Math.cos(a) };
}

const n = (value: number): string => value.toFixed(2);

/** A clockwise arc from one angle to another; empty when they coincide. */
export function arcPath(size: number, radius: number, from: number, to: number): string {
  if (to - from <= 0) return "";
  const start = polar(size, radius, from);
  const end = polar(size, radius, to);
  const large = to - from > 180 ? 1 : 0;
  return `M${n(start.x)} ${n(start.y)} A${n(radius)} ${n(radius)} 0 ${large} 1 ${n(end.x)} ${n(end.y)}`;
}

/** The filled share of the ring in band mode: value/9, clamped to 0..1. */
export function bandFraction(value: number): number {
  return Math.min(1, Math.max(0, value / 9));
}

/** The angle reached by a fill of this fraction. */
export function fillAngle(fraction: number): number {
  return DIAL_START + DIAL_SWEEP * fraction;
}

export interface Tick {
  readonly from: Point;
  readonly to: Point;
}

/** Ten tick marks for bands 0 to 9, between radius − 22 and radius − 17. */
export function dialTicks(size: number): Tick[] {
  const r = dialRadius(size);
  return Array.from({ length: 10 }, (_, t) => {
    const angle = DIAL_START + (DIAL_SWEEP * t) / 9;
    return { from: polar(size, r - 22, angle), to: polar(size, r - 17, angle) };
  });
}

/** The numerals 0, 3, 5, 7 and 9 at radius − 33. */
export function dialNumerals(size: number): { value: number; at: Point }[] {
  const r = dialRadius(size);
  return DIAL_NUMERALS.map((value) => ({ value, at: polar(size, r - 33, DIAL_START + (DIAL_SWEEP * value) / 9) }));
}

export interface CefrSegment {
  readonly level: (typeof CEFR_LEVELS)[number];
  readonly path: string;
  readonly filled: boolean;
  readonly current: boolean;
  readonly label: Point;
}

/** Six 45° steps, each drawn 41° wide; steps up to the level are filled. */
export function cefrSegments(size: number, level: string): CefrSegment[] {
  const r = dialRadius(size);
  const reached = CEFR_LEVELS.indexOf(level as (typeof CEFR_LEVELS)[number]);
  return CEFR_LEVELS.map((name, i) => {
    const from = DIAL_START + 45 * i;
    return {
      level: name,
      path: arcPath(size, r, from + 2, from + 43),
      filled: i <= reached,
      current: i === reached,
      label: polar(size, r - 30, from + 22.5),
    };
  });
}
