// The page side of the player: the length of a recording read from its metadata
// alone, and the local storage that holds the position memory.

import type { PositionStorage } from "./player";

/** How long a strict resume waits for a recording's length. */
export const PROBE_LIMIT_MS = 10_000;

/** The length of a recording, read as the recording starts to load; null after an error or after the limit. */
export function probeLength(address: string, limitMs = PROBE_LIMIT_MS): Promise<number | null> {
  return new Promise((resolve) => {
    const probe = new Audio();
    // The web view's reading of a recording's length is reliable only once it loads
    // the recording itself: with preload "metadata" it may report 0 or a length short
    // of the end. The probe lets the recording go as soon as its length is known.
    probe.preload = "auto";
    let done = false;
    const finish = (length: number | null): void => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      probe.removeEventListener("loadedmetadata", onLength);
      probe.removeEventListener("durationchange", onLength);
      probe.removeAttribute("src");
      probe.load();
      resolve(length);
    };
    const onLength = (): void => {
      if (Number.isFinite(probe.duration) && probe.duration > 0) finish(probe.duration);
    };
    const timer = setTimeout(() => finish(null), limitMs);
    probe.addEventListener("loadedmetadata", onLength);
    probe.addEventListener("durationchange", onLength);
    probe.addEventListener("error", () => finish(null), { once: true });
    probe.src = address;
  });
}

/** The page's local storage, or null where it cannot be reached. */
export function pageStorage(): PositionStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
