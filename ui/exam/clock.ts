// The section clock: counts down to the live section's deadline, warns at 10, 5 and
// 1 minutes left, and at zero hands the section in by itself. The deadline is an
// absolute time, so time away from the exam screen (or with the application closed)
// counts. A section without a deadline is untimed: no warnings and no time-up.
//
// The exam screen makes one clock when it opens and stops it when it closes; the
// clock's view is a store that only the clock display and the warning banner read,
// so the half-second tick redraws nothing else.

import { handIn, liveSection, type LiveSection } from "./runtime";
import { writable, readonly, type Readable, type Unsubscribe } from "../shell/store";

export const TICK_MS = 500;
export const TIME_UP_HAND_IN_MS = 1600;
export const BANNER_MS = 7000;
/** A warning is shown only within this long after its threshold passes. */
export const WARNING_WINDOW_MS = 20_000;

export type WarningKey = "ten" | "five" | "one";

/** The thresholds in the order they pass; the key names the catalog text `exam.warnings.<key>`. */
export const WARNINGS: readonly { readonly key: WarningKey; readonly at: number }[] = [
  { key: "ten", at: 600_000 },
  { key: "five", at: 300_000 },
  { key: "one", at: 60_000 },
];

const AMBER_FROM = 300_000;
const RED_FROM = 60_000;

/** Milliseconds left before the deadline, never below 0; null when untimed. */
export function timeLeft(deadline: number | null, now: number): number | null {
  return deadline === null ? null : Math.max(0, deadline - now);
}

const two = (n: number): string => String(n).padStart(2, "0");

/** ‘h:mm:ss’ from one hour up, else ‘mm:ss’, counting whole seconds rounded up. */
export function formatTimeLeft(ms: number): string {
  const total = Math.max(0, Math.ceil(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours >= 1 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

export type ClockTone = "normal" | "amber" | "red";

export function clockTone(left: number | null): ClockTone {
  if (left === null || left > AMBER_FROM) return "normal";
  return left > RED_FROM ? "amber" : "red";
}

/**
 * The warnings a reading of `left` settles, given those already done: each one not
 * yet done whose threshold has passed becomes done, and is to be shown only when its
 * threshold passed less than 20 seconds ago.
 */
export function settleWarnings(
  left: number,
  done: ReadonlySet<WarningKey>,
): { readonly done: ReadonlySet<WarningKey>; readonly show: readonly WarningKey[] } {
  const next = new Set(done);
  const show: WarningKey[] = [];
  for (const { key, at } of WARNINGS) {
    if (next.has(key) || left > at) continue;
    next.add(key);
    if (left > at - WARNING_WINDOW_MS) show.push(key);
  }
  return { done: next, show };
}

export interface ClockView {
  /** Milliseconds left, or null when untimed. */
  readonly left: number | null;
  /** The formatted time left ("" when untimed). */
  readonly text: string;
  readonly tone: ClockTone;
  /** The candidate chose to hide the time; colours, warnings and time-up still apply. */
  readonly hidden: boolean;
  /** Time-up has fired: the screen closes its dialogs and shows the time-up overlay. */
  readonly timeUp: boolean;
  /** The warning the banner shows, or null once it has been up for 7 seconds. */
  readonly banner: WarningKey | null;
}

export interface SectionClockOptions {
  readonly deadline: number | null;
  /** Runs 1600 ms after time-up; it is not withdrawn when the clock stops. */
  readonly onTimeUp: () => void;
  readonly now?: () => number;
}

export interface SectionClock {
  readonly view: Readable<ClockView>;
  /** Reads the time at once, then every 500 ms until stopped. */
  start(): void;
  stop(): void;
  setHidden(hidden: boolean): void;
  /** Listeners receive every warning shown. */
  onWarning(listener: (key: WarningKey) => void): Unsubscribe;
}

export function createSectionClock(options: SectionClockOptions): SectionClock {
  const now = options.now ?? (() => Date.now());
  const { deadline } = options;
  const listeners = new Set<(key: WarningKey) => void>();
  let done: ReadonlySet<WarningKey> = new Set();
  let ticker: ReturnType<typeof setInterval> | undefined;
  let bannerTimer: ReturnType<typeof setTimeout> | undefined;

  const initialLeft = timeLeft(deadline, now());
  const view = writable<ClockView>({
    left: initialLeft,
    text: initialLeft === null ? "" : formatTimeLeft(initialLeft),
    tone: clockTone(initialLeft),
    hidden: false,
    timeUp: false,
    banner: null,
  });

  const patch = (change: Partial<ClockView>): void => {
    const current = view.get();
    const changed = (Object.keys(change) as (keyof ClockView)[]).some((key) => change[key] !== current[key]);
    if (changed) view.set({ ...current, ...change });
  };

  function showBanner(key: WarningKey): void {
    if (bannerTimer !== undefined) clearTimeout(bannerTimer);
    patch({ banner: key });
    bannerTimer = setTimeout(() => {
      bannerTimer = undefined;
      patch({ banner: null });
    }, BANNER_MS);
    for (const listener of [...listeners]) listener(key);
  }

  function read(): void {
    const left = timeLeft(deadline, now());
    if (left === null) return;
    patch({ left, text: formatTimeLeft(left), tone: clockTone(left) });
    const settled = settleWarnings(left, done);
    done = settled.done;
    for (const key of settled.show) showBanner(key);
    if (left === 0 && !view.get().timeUp) {
      patch({ timeUp: true });
      setTimeout(options.onTimeUp, TIME_UP_HAND_IN_MS);
    }
  }

  return {
    view: readonly(view),
    start() {
      if (ticker !== undefined) return;
      read();
      ticker = setInterval(read, TICK_MS);
    },
    stop() {
      if (ticker !== undefined) clearInterval(ticker);
      ticker = undefined;
      if (bannerTimer !== undefined) clearTimeout(bannerTimer);
      bannerTimer = undefined;
    },
    setHidden(hidden) {
      patch({ hidden });
    },
    onWarning(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * The clock of a live section: at time-up it hands in that section, and only if it is
 * still the one being sat (a later section opened meanwhile is left alone).
 */
export function liveSectionClock(section: LiveSection, now?: () => number): SectionClock {
  return createSectionClock({
    deadline: section.deadline,
    ...(now ? { now } : {}),
    onTimeUp: () => {
      if (liveSection.get() === section) void handIn("time_up");
    },
  });
}
