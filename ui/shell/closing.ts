// Closing the window: the library is written before the window goes, and a close
// guard (set while a room section runs) turns a close request into a question.

import { shellFlags } from "./navigation";
import { windowControls } from "./window";

export interface ClosingDeps {
  saveNow: () => Promise<unknown>;
}

function openConfirm(): void {
  shellFlags.update((flags) => ({ ...flags, confirmClose: true }));
}

export function closeConfirm(): void {
  shellFlags.update((flags) => ({ ...flags, confirmClose: false }));
}

/** Saves the library (a failure cannot stop the close) and destroys the window. */
export async function saveAndDestroy({ saveNow }: ClosingDeps): Promise<void> {
  try {
    await saveNow();
  } catch {
    // The close goes on: there is nothing the student could do about it here.
  }
  await windowControls.destroy();
}

/** Registers the close-request handler; returns its removal. */
export function handleCloseRequests(deps: ClosingDeps): () => void {
  return windowControls.onCloseRequested(() => void saveAndDestroy(deps), openConfirm);
}

/** "Close the app" in the confirm-close dialog. */
export async function closeAnyway(deps: ClosingDeps): Promise<void> {
  try {
    await deps.saveNow();
  } catch {
    // As above: the student asked to close.
  }
  windowControls.guardClose(undefined);
  closeConfirm();
  await windowControls.destroy();
}
