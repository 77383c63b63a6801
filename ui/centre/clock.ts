// The offset between the local clock and the centre's: milliseconds to add to the local
// clock to get the centre's. It starts at 0 each run and is never stored.

import { readonly, writable, type Readable } from "../shell/store";
import type { CentreAttempt } from "../library/records";

const offset = writable(0);

export const serverClockOffset: Readable<number> = readonly(offset);

/** The centre's deadline information in an attempt moves the offset when it is off by more than 1.5 s. */
export function updateClockOffset(attempt: CentreAttempt, now: number = Date.now()): void {
  const sections = Array.isArray(attempt.sections) ? attempt.sections : [];
  const live = sections.find(
    (s) => s.state === "in_progress" && typeof s.deadline === "string" && typeof s.seconds_left === "number",
  );
  if (live === undefined) return;
  const candidate = Date.parse(live.deadline ?? "") - (live.seconds_left ?? 0) * 1000 - 500 - now;
  if (Number.isFinite(candidate) && Math.abs(candidate - offset.get()) > 1500) offset.set(candidate);
}

/** A centre time as local milliseconds since the epoch. */
export function centreTimeToLocal(iso: string): number {
  return Date.parse(iso) - offset.get();
}

/** Puts the offset back to 0 (tests). */
export function resetClockOffset(): void {
  offset.set(0);
}
