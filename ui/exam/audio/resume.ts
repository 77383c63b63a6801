// Where a Listening section picks its recording up again. Under exam conditions the
// recording runs on without the candidate, so the place is worked out from the time
// of the first start across the parts' lengths; in free mode the last position
// written to local storage is taken, a little earlier so that nothing is missed.

/** A place in the section's recordings. */
export interface AudioPlace {
  readonly part: number;
  readonly time: number;
}

export type StrictResume =
  | { readonly kind: "play"; readonly part: number; readonly time: number }
  | { readonly kind: "finished"; readonly part: number };

/** How far before the reckoned place a strict resume starts again. */
export const STRICT_LEAD_SECONDS = 2;
/** How far before the remembered place a free resume starts again. */
export const FREE_LEAD_SECONDS = 3;

/**
 * The place `elapsed` seconds after the first start, walking the parts in order. A
 * part whose length is unknown (null) is played from its start.
 */
export function strictResume(lengths: readonly (number | null)[], elapsed: number): StrictResume {
  let left = Math.max(0, elapsed);
  for (const [part, length] of lengths.entries()) {
    if (length === null) return { kind: "play", part, time: 0 };
    if (left < length) return { kind: "play", part, time: Math.max(0, left - STRICT_LEAD_SECONDS) };
    left -= length;
  }
  return { kind: "finished", part: Math.max(0, lengths.length - 1) };
}

/** The local-storage key of a section's position memory. */
export function positionKey(kind: string, id: string): string {
  return `diraz.audio.${kind}.${id}`;
}

/** The remembered place from its stored text; null when missing or unreadable. */
export function parsePosition(text: string | null): AudioPlace | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { part, time } = value as Record<string, unknown>;
  if (typeof part !== "number" || !Number.isInteger(part) || part < 0) return null;
  if (typeof time !== "number" || !Number.isFinite(time)) return null;
  return { part, time };
}

/** The place a free-mode section resumes from: the remembered part a little earlier, or the very start. */
export function freeResume(remembered: AudioPlace | null, parts: number): AudioPlace {
  if (remembered === null || remembered.part >= parts) return { part: 0, time: 0 };
  return { part: remembered.part, time: Math.max(0, remembered.time - FREE_LEAD_SECONDS) };
}
