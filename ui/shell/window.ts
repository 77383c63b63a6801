// The window controls: the page-side window operations of the main window. Without
// the host (the page in an ordinary browser) every one of them does nothing.

import { bridge } from "./bridge";

/** A close guard answers whether the window may close now. */
export type CloseGuard = () => boolean;

export const CLOSE_REQUESTED = "diraz:close-requested";

let guard: CloseGuard | undefined;
let unlisten: (() => void) | undefined;

function hosted(): boolean {
  return bridge().hosted;
}

// Window operations that fail are of no use to report: the window stays as it was.
function run(name: string, args?: Record<string, unknown>): Promise<void> {
  if (!hosted()) return Promise.resolve();
  return bridge()
    .shell(name, args ?? {})
    .then(
      () => undefined,
      () => undefined,
    );
}

/** What a close request should do, given the guard in place. */
export function closeDecision(current: CloseGuard | undefined): "close" | "blocked" {
  return current && !current() ? "blocked" : "close";
}

export const windowControls = {
  minimize: (): Promise<void> => run("window.minimize"),
  toggleMaximize: (): Promise<void> => run("window.toggle_maximize"),
  /** Asks the window to close: the close request runs first. */
  close: (): Promise<void> => run("window.close"),
  /** Closes the window without asking. */
  destroy: (): Promise<void> => run("window.destroy"),
  setFullscreen: (on: boolean): Promise<void> => run("window.set_fullscreen", { on }),
  /** Sets the one close guard, or clears it when given nothing. */
  guardClose(next?: CloseGuard): void {
    guard = next;
  },
  /**
   * Registers the close-request handler. The host is asked to pass every close
   * request to the page, so that the library is saved before the window goes;
   * `onBlocked` runs instead of `onClose` when the guard refuses.
   */
  onCloseRequested(onClose: () => void, onBlocked: () => void): () => void {
    unlisten?.();
    if (!hosted()) {
      unlisten = undefined;
      return () => undefined;
    }
    const listener = (event: Event): void => {
      // Cancelling the event tells the host the page has taken the request; a page
      // that cannot answer is closed by the host after a few seconds.
      event.preventDefault();
      if (closeDecision(guard) === "blocked") onBlocked();
      else onClose();
    };
    window.addEventListener(CLOSE_REQUESTED, listener);
    void run("window.set_close_guard", { on: true });
    const stop = (): void => {
      window.removeEventListener(CLOSE_REQUESTED, listener);
      void run("window.set_close_guard", { on: false });
      if (unlisten === stop) unlisten = undefined;
    };
    unlisten = stop;
    return stop;
  },
  /** Starts moving the window with the pointer press that began in a drag region. */
  startDrag: (): Promise<void> => run("window.start_drag"),
};
