// Ending the splash that index.html starts before any other script runs.

export interface SplashRecord {
  /** The page clock's time when the first inline script ran. */
  start: number;
  /** Motion is reduced: the splash is still and may end sooner. */
  reduced: boolean;
  /** The page was opened with "nosplash". */
  skip: boolean;
  /** The student pressed a key or the pointer while the splash showed. */
  skipped?: boolean;
  /** Set by the boot once the application can show: a key or pointer press calls it. */
  onSkip?: () => void;
}

declare global {
  interface Window {
    __splash?: SplashRecord;
  }
}

export const SHOWN_MS = 1380;
export const SHOWN_REDUCED_MS = 500;
const REMOVE_AFTER_MS = 600;

function finish(): void {
  performance.mark("diraz:splash-end");
  const root = document.documentElement;
  root.classList.remove("splashing");
  root.classList.add("app-in");
  const splash = document.getElementById("splash");
  if (splash) {
    splash.classList.add("out");
    setTimeout(() => splash.remove(), REMOVE_AFTER_MS);
  }
}

/**
 * Ends the splash once it has been shown long enough (from the page's start), at once
 * when it was skipped or is not there, and at once on a key or pointer press.
 */
export function endSplash(now: () => number = () => performance.now()): void {
  const record = window.__splash;
  const splash = document.getElementById("splash");
  if (!splash || !record || record.skip || record.skipped) {
    finish();
    return;
  }
  let done = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const end = (): void => {
    if (done) return;
    done = true;
    if (timer !== undefined) clearTimeout(timer);
    finish();
  };
  record.onSkip = end;
  const wait = (record.reduced ? SHOWN_REDUCED_MS : SHOWN_MS) - (now() - record.start);
  if (wait <= 0) end();
  else timer = setTimeout(end, wait);
}
