// The count-up of the result dials: from 0 to the target along an ease-out curve.

import { readable, type Readable } from "svelte/store";

/** The value shown after `elapsed` ms of a `duration` ms count-up to `target`. */
export function countUpValue(target: number, elapsed: number, duration: number): number {
  const p = duration <= 0 ? 1 : Math.min(1, Math.max(0, elapsed / duration));
  return target * (1 - (1 - p) ** 3);
}

export function prefersReducedMotion(): boolean {
  if (typeof document === "undefined") return true;
  if (document.documentElement.getAttribute("data-motion") === "reduced") return true;
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export interface CountUpClock {
  now(): number;
  frame(run: () => void): number;
  cancel(handle: number): void;
}

const pageClock: CountUpClock = {
  now: () => performance.now(),
  frame: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

/** The text to show while counting up to `target`, as a store that runs while watched. */
export function countUp(
  target: number,
  duration = 900,
  decimals = 1,
  options: { reduced?: boolean; clock?: CountUpClock } = {},
): Readable<string> {
  const show = (n: number): string => n.toFixed(decimals);
  return readable(show(0), (set) => {
    if (options.reduced ?? prefersReducedMotion()) {
      set(show(target));
      return;
    }
    const clock = options.clock ?? pageClock;
    const start = clock.now();
    let handle = 0;
    const step = (): void => {
      const elapsed = clock.now() - start;
      set(show(countUpValue(target, elapsed, duration)));
      if (elapsed < duration) handle = clock.frame(step);
    };
    handle = clock.frame(step);
    return () => clock.cancel(handle);
  });
}
