// The exam-day check: what a student can find out about this computer before the
// exam, each item with a verdict and what to do. The verdict rules are plain
// functions; the centre check talks to the centre through the API client, with the
// clock and the call injectable so that the rules can be tried without a centre.

import { request, type CentreResult } from "./api";
import { endpoints } from "./endpoints";

/** "ok": nothing to do; "warn": works, but worth fixing; "fail": fix before the exam; "skipped": cannot be told here. */
export type Verdict = "ok" | "warn" | "fail" | "skipped";

/** The smallest window the application draws in. */
export const MIN_SCREEN = { width: 1100, height: 680 } as const;
/** A computer clock further than this from the centre's is flagged. */
export const CLOCK_TOLERANCE_MS = 30_000;
/** A centre that takes longer than this to answer is slow. */
export const SLOW_CENTRE_MS = 1000;
/** The library may grow to this many times its size today. */
export const LIBRARY_GROWTH = 10;
/** A new library is small; room for it is counted as at least this much. */
export const LIBRARY_FLOOR_BYTES = 1024 * 1024;

export interface SpaceCheck {
  readonly verdict: Verdict;
  /** Bytes the library might need: ten times its size today, and never less than the floor. */
  readonly needed: number;
  readonly available: number;
}

/** Enough free space on the data folder's disk for a library ten times today's size. */
export function spaceVerdict(available: number, library: number): SpaceCheck {
  // Every save writes a whole new copy before the old one is replaced, so a library of
  // size s briefly needs s more; ten times today's size leaves room for that as well.
  const needed = Math.max(LIBRARY_GROWTH * library, LIBRARY_FLOOR_BYTES);
  return { verdict: available >= needed ? "ok" : "fail", needed, available };
}

/** The screen must hold the application's smallest window. */
export function screenVerdict(width: number, height: number): Verdict {
  return width >= MIN_SCREEN.width && height >= MIN_SCREEN.height ? "ok" : "fail";
}

/** The computer's clock against the centre's: `skewMs` is local minus centre. */
export function clockVerdict(skewMs: number | null): Verdict {
  if (skewMs === null) return "skipped";
  return Math.abs(skewMs) > CLOCK_TOLERANCE_MS ? "warn" : "ok";
}

export interface CentreCheck {
  /** Reachable, the access code accepted and an answer within a second. */
  readonly verdict: Verdict;
  /** The error code when the centre could not be used, else null. */
  readonly code: string | null;
  /** How long the centre took to answer, when it answered. */
  readonly latencyMs: number | null;
  /** This computer's clock minus the centre's, when the centre tells its time. */
  readonly skewMs: number | null;
}

export interface CentreCheckDeps {
  readonly now: () => number;
  readonly call: (base: string, path: string, token: string) => Promise<CentreResult<unknown>>;
}

const defaultDeps: CentreCheckDeps = {
  now: () => Date.now(),
  call: (base, path, token) => request(base, "GET", path, { token }),
};

/** The centre's time from its link-check reply, in milliseconds since the epoch, or null. */
function serverTime(data: unknown): number | null {
  if (typeof data !== "object" || data === null) return null;
  const text = (data as Record<string, unknown>).server_time;
  if (typeof text !== "string") return null;
  const at = Date.parse(text);
  return Number.isFinite(at) ? at : null;
}

/**
 * Asks the centre who this computer is, timing the answer. A centre without the link
 * check is asked for its list of attempts instead, which shows as well that the
 * access code opens it; its clock then cannot be compared.
 */
export async function checkCentre(
  base: string,
  token: string,
  deps: CentreCheckDeps = defaultDeps,
): Promise<CentreCheck> {
  const started = deps.now();
  let answer = await deps.call(base, endpoints.me().path, token);
  let finished = deps.now();
  let skewMs: number | null = null;
  if (answer.ok) {
    const at = serverTime(answer.data);
    // The centre read its clock somewhere between sending and receiving; the middle
    // is the best guess, off by at most half the round trip.
    if (at !== null) skewMs = Math.round((started + finished) / 2 - at);
  } else if (answer.error.status === 404) {
    const again = deps.now();
    answer = await deps.call(base, endpoints.attempts().path, token);
    finished = deps.now();
    if (answer.ok) return finish(finished - again, null);
  }
  if (!answer.ok) return { verdict: "fail", code: answer.error.code, latencyMs: null, skewMs: null };
  return finish(finished - started, skewMs);
}

function finish(latencyMs: number, skewMs: number | null): CentreCheck {
  return { verdict: latencyMs > SLOW_CENTRE_MS ? "warn" : "ok", code: null, latencyMs, skewMs };
}
