// Ending the splash that index.html starts before any other script runs.

export interface SplashRecord {
  start: number;
  reduced: boolean;
  skip: boolean;
  skipped?: boolean;
  onSkip?: () => void;
}

declare global {
  interface Window {
    __splash?: SplashRecord;
  }
}

const SHOWN_MS = 1380;
const SHOWN_REDUCED_MS = 500;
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

/** Ends the splash once it has been shown long enough, or at once when skipped. */
export function endSplash(now: () => number = () => performance.now()): void {
  const record = window.__splash;
  const splash = document.getElementById("splash");
  if (!splash || !record || record.skip || record.skipped) {
    finish();
    return;
  }
  let done = false;
  const end = (): void => {
    if (done) return;
    done = true;
    finish();
  };
  record.onSkip = end;
  const wait = (record.reduced ? SHOWN_REDUCED_MS : SHOWN_MS) - (now() - record.start);
  if (wait <= 0) end();
  else setTimeout(end, wait);
}
