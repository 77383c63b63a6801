// Closing the window: the library is written before the window goes, and a close
// guard (set while a room section runs) turns a close request into a question. Work
// still on its way when the window closes (a room section's last answers, waiting for
// their upload timer) gets a few seconds to leave first.

import { shellFlags } from "./navigation";
import { windowControls } from "./window";

export interface ClosingDeps {
  saveNow: () => Promise<unknown>;
}

/** The longest a close waits for the work still on its way. */
export const CLOSE_FLUSH_LIMIT_MS = 4000;

const flushers = new Set<() => Promise<unknown>>();

/**
 * Registers work that must run before the window closes (it may fail; the close goes
 * on); returns its removal.
 */
export function flushBeforeClose(flush: () => Promise<unknown>): () => void {
  // Each registration is its own entry, so registering the same function twice and
  // removing one leaves the other.
  const entry = (): Promise<unknown> => flush();
  flushers.add(entry);
  return () => void flushers.delete(entry);
}

/** Drops every registered flush: for tests that start work they never finish. */
export function forgetCloseFlushes(): void {
  flushers.clear();
}

/** Runs every registered flush together, and waits for them no longer than the limit. */
async function flushPending(): Promise<void> {
  if (flushers.size === 0) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, CLOSE_FLUSH_LIMIT_MS);
  });
  const all = Promise.allSettled([...flushers].map((flush) => Promise.resolve().then(flush)));
  await Promise.race([all, limit]);
  clearTimeout(timer);
}

/** Saves the library, lets pending work leave, and saves again for what it recorded. */
async function saveBeforeClosing({ saveNow }: ClosingDeps): Promise<void> {
  // Each save is on its own: a failure cannot stop the close, and there is nothing the
  // student could do about it here.
  await saveNow().catch(() => undefined);
  if (flushers.size === 0) return;
  await flushPending();
  await saveNow().catch(() => undefined);
}

function openConfirm(): void {
  shellFlags.update((flags) => ({ ...flags, confirmClose: true }));
}

export function closeConfirm(): void {
  shellFlags.update((flags) => ({ ...flags, confirmClose: false }));
}

/** Saves the library (a failure cannot stop the close) and destroys the window. */
export async function saveAndDestroy(deps: ClosingDeps): Promise<void> {
  await saveBeforeClosing(deps);
  await windowControls.destroy();
}

/** Registers the close-request handler; returns its removal. */
export function handleCloseRequests(deps: ClosingDeps): () => void {
  return windowControls.onCloseRequested(() => void saveAndDestroy(deps), openConfirm);
}

/** "Close the app" in the confirm-close dialog. */
export async function closeAnyway(deps: ClosingDeps): Promise<void> {
  await saveBeforeClosing(deps);
  windowControls.guardClose(undefined);
  closeConfirm();
  await windowControls.destroy();
}
