// Keeping a room result up to date while the results screen shows it: the attempt is
// re-read once when the screen opens, and every 6 seconds while its results are not
// out yet or not final. Refreshes never overlap; a failed one is ignored and the
// next tick tries again.

import type { SummaryState } from "./summary";

export const ROOM_REFRESH_MS = 6000;

export function needsRefresh(state: SummaryState | null): boolean {
  return state === "waiting" || state === "partial";
}

export interface WatchTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const pageTimers: WatchTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface RoomWatch {
  /** Refreshes at once ("Check now"); resolves when that refresh is over. */
  check(): Promise<void>;
  stop(): void;
}

export function watchRoom(
  refresh: () => Promise<unknown>,
  currentState: () => SummaryState | null,
  timers: WatchTimers = pageTimers,
): RoomWatch {
  let stopped = false;
  let timer: unknown;
  let running: Promise<void> | null = null;

  const cancel = (): void => {
    if (timer !== undefined) timers.clear(timer);
    timer = undefined;
  };

  const run = (): Promise<void> => {
    cancel();
    if (running) return running;
    running = (async () => {
      try {
        await refresh();
      } catch {
        // The last stored attempt keeps showing; the next tick tries again.
      }
      running = null;
      if (!stopped && needsRefresh(currentState())) timer = timers.set(() => void run(), ROOM_REFRESH_MS);
    })();
    return running;
  };

  void run();
  return {
    check: () => (stopped ? Promise.resolve() : run()),
    stop() {
      stopped = true;
      cancel();
    },
  };
}
