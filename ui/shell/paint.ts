// Work that can wait until the screen has been drawn once. A screen that puts a lot in the
// page at once (the Writing tab with two long reports) shows its first screenful sooner
// when the parts further down are added just after that first drawing.

/**
 * Longest wait for a frame. A hidden window draws no frames; the work is done after this
 * delay all the same, so nothing stays out of the page while nobody looks.
 */
export const PAINT_FALLBACK_MS = 500;

/**
 * Runs `run` once, just after the next frame has been drawn: the frame callback only
 * queues it, so it runs after that frame's layout and painting. Returns a function that
 * cancels it if it has not run yet.
 */
export function afterPaint(run: () => void): () => void {
  let done = false;
  let soon: ReturnType<typeof setTimeout> | undefined;
  const once = (): void => {
    if (done) return;
    done = true;
    cancel();
    run();
  };
  const frame = requestAnimationFrame(() => {
    soon = setTimeout(once, 0);
  });
  const fallback = setTimeout(once, PAINT_FALLBACK_MS);
  function cancel(): void {
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
    if (soon !== undefined) clearTimeout(soon);
  }
  return () => {
    done = true;
    cancel();
  };
}
