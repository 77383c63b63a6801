// The library store: the whole library in memory for the run, loaded once through the
// host and written back as one document 450 ms after the last change.
//
// When the library file cannot be used at start-up, the application still works on an
// empty library, the first save must not destroy what the file held, and the student
// is told at once (`libraryLoadFailure`):
// - a file whose bytes can never be read (not UTF-8, not JSON) is put aside by the
//   host, byte for byte, beside the library ("library_unreadable"): saves go on as usual;
// - text the host handed over but that is not JSON here is kept inside the new library
//   under `unreadable`, and carried from load to save from then on, as long as that
//   leaves the library well below the host's size limit;
// - a file the host could not read at all, or unparsable text too large to carry, gives
//   nothing to keep, so saving is held back for the run and the file stays as it is for
//   the next start to try again, unless `replaceUnreadableLibrary` is called (the
//   student chose to start afresh).

import { BridgeError, bridge } from "../shell/bridge";
import { afterPaint } from "../shell/paint";
import type { Readable } from "../shell/store";
import { readonly, writable } from "../shell/store";
import type { SectionContentMap, SectionName } from "../content/package";
import { parseLibrary, serialiseLibrary } from "./document";
import * as ops from "./operations";
import type { CentreAttempt, Library, PracticeAttempt, RoomEntry, WorkChange, WorkRecord } from "./records";
import { EMPTY_LIBRARY } from "./records";

export const SAVE_DELAY_MS = 450;
/**
 * However the changes keep coming (a student typing without a pause), a change is on
 * its way to disk at most this long (and the next frame) after it was made: the quiet
 * wait above never postpones a save past it.
 */
export const SAVE_MAX_DELAY_MS = 2_000;

/** The largest library text the host accepts, in UTF-8 bytes. */
export const LIBRARY_MAX_BYTES = 41_943_040;
/**
 * Unparsable text is carried inside the library only while the whole document stays
 * within half the host's limit: the other half is left for the student's work, which
 * must never stop being saved because of it.
 */
export const UNREADABLE_KEEP_BYTES = LIBRARY_MAX_BYTES / 2;

/** The host put an unreadable library file aside. */
export const LIBRARY_UNREADABLE = "library_unreadable";

export type SaveStateName = "idle" | "saving" | "saved" | "error";

export interface SaveState {
  readonly state: SaveStateName;
  /** When the state last changed. */
  readonly at: number;
}

/** Why the library could not be loaded at start-up. */
export interface LoadFailure {
  /**
   * "moved": the host put the file aside and saves go on as usual; "parse": its text is
   * not JSON and is carried inside the new library; "read": nothing could be kept
   * (the host could not read the file, or its text is too large to carry), so the file
   * stays as it is and saves are held back.
   */
  readonly kind: "moved" | "parse" | "read";
  readonly error: string;
}

/** A save refused because the unreadable library file would be replaced without a copy. */
export class LibraryHeldError extends Error {
  constructor() {
    super("library_unreadable");
    this.name = "LibraryHeldError";
  }
}

export interface LibraryStoreOptions {
  /** The clock that stamps changes and save states. */
  readonly now?: () => number;
  /** Where the two failure messages are written. */
  readonly log?: (message: string, error: unknown) => void;
  /** The largest document (UTF-8 bytes) that unparsable text may be carried in. */
  readonly unreadableKeepBytes?: number;
  /**
   * Runs a timed save once the frame in hand has been drawn; returns a cancel. By
   * default `afterPaint` in a page, at once elsewhere.
   */
  readonly afterFrame?: (run: () => void) => () => void;
}

function atOnce(run: () => void): () => void {
  run();
  return () => undefined;
}

function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

function describe(error: unknown): string {
  if (error instanceof BridgeError) return error.code;
  return error instanceof Error ? error.message : String(error);
}

export function createLibraryStore(options: LibraryStoreOptions = {}) {
  const now = options.now ?? Date.now;
  const log = options.log ?? ((message: string, error: unknown) => console.error(message, error));
  const keepBytes = options.unreadableKeepBytes ?? UNREADABLE_KEEP_BYTES;
  const afterFrame = options.afterFrame ?? (typeof requestAnimationFrame === "function" ? afterPaint : atOnce);

  const library = writable<Library>(EMPTY_LIBRARY);
  const saveState = writable<SaveState>({ state: "idle", at: now() });
  const loaded = writable(false);
  const loadFailure = writable<LoadFailure | null>(null);

  let loading: Promise<void> | undefined;
  let held = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let cancelDeferred: (() => void) | undefined;
  let lastSaved = "";
  // Saves run one after another, so the file always ends with the newest text sent.
  let queue: Promise<void> = Promise.resolve();

  const setSaveState = (state: SaveStateName): void => saveState.set({ state, at: now() });

  const cancelTimer = (): void => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    cancelDeferred?.();
    cancelDeferred = undefined;
  };

  // When the oldest change not yet on its way to disk was made.
  let unsavedSince: number | undefined;
  library.subscribe(() => {
    // A save waiting for its frame writes this change too, whatever comes before it.
    if (!loaded.get() || cancelDeferred !== undefined) return;
    cancelTimer();
    const at = now();
    unsavedSince ??= at;
    const wait = Math.max(0, Math.min(SAVE_DELAY_MS, unsavedSince + SAVE_MAX_DELAY_MS - at));
    timer = setTimeout(() => {
      timer = undefined;
      // The timer may fire between a keystroke and the frame that draws it: the save's
      // own work (the text and its hand-off to the host) waits until that frame is drawn.
      let ran = false;
      const cancel = afterFrame(() => {
        ran = true;
        cancelDeferred = undefined;
        saveLibraryNow().catch(() => undefined);
      });
      if (!ran) cancelDeferred = cancel;
    }, wait);
  });

  function failLoad(kind: LoadFailure["kind"], error: unknown): void {
    log("The local record could not be read", error);
    loadFailure.set({ kind, error: describe(error) });
    setSaveState("error");
  }

  async function readOnce(): Promise<void> {
    let text: string | null;
    try {
      text = await bridge().loadLibrary();
    } catch (error) {
      if (error instanceof BridgeError && error.code === LIBRARY_UNREADABLE) {
        failLoad("moved", error);
        return;
      }
      held = true;
      failLoad("read", error);
      return;
    }
    try {
      library.set(parseLibrary(text));
    } catch (error) {
      const keeping: Library = {
        ...EMPTY_LIBRARY,
        unreadable: [{ at: now(), error: describe(error), text: text ?? "" }],
      };
      if (utf8Length(serialiseLibrary(keeping)) > keepBytes) {
        held = true;
        failLoad("read", error);
        return;
      }
      failLoad("parse", error);
      library.set(keeping);
    }
  }

  /** Loads the library once; later calls return the first load. Never fails. */
  function loadLibrary(): Promise<void> {
    loading ??= readOnce().finally(() => loaded.set(true));
    return loading;
  }

  async function saveOnce(): Promise<void> {
    if (held) throw new LibraryHeldError();
    const text = serialiseLibrary(library.get());
    if (text === lastSaved) return;
    setSaveState("saving");
    try {
      await bridge().saveLibrary(text);
    } catch (error) {
      log("Saving failed", error);
      setSaveState("error");
      throw error;
    }
    lastSaved = text;
    setSaveState("saved");
  }

  /**
   * Cancels a pending save and writes the library now, unless the text is the one
   * last saved. Fails when the host reports an error, or with LibraryHeldError while
   * the unreadable library file is being kept.
   */
  function saveLibraryNow(): Promise<void> {
    cancelTimer();
    unsavedSince = undefined;
    const run = queue.then(saveOnce);
    queue = run.catch(() => undefined);
    return run;
  }

  /** Lets saves replace a library file that could not be read, and saves soon. */
  function replaceUnreadableLibrary(): void {
    if (!held) return;
    held = false;
    saveLibraryNow().catch(() => undefined);
  }

  return {
    library: readonly(library),
    saveState: readonly(saveState),
    loaded: readonly(loaded),
    loadFailure: readonly(loadFailure),
    loadLibrary,
    saveLibraryNow,
    replaceUnreadableLibrary,

    findPractice: (id: string): PracticeAttempt | undefined => ops.findPractice(library.get(), id),

    /** Stores an attempt (new or replacing one with its id); returns it as stored. */
    putPractice(attempt: PracticeAttempt): PracticeAttempt {
      const next = ops.putPractice(library.get(), attempt, now());
      library.set(next);
      return ops.findPractice(next, attempt.id) ?? attempt;
    },

    /** Replaces an attempt by change(attempt); returns the new attempt, or nothing for an unknown id. */
    updatePractice(id: string, change: (attempt: PracticeAttempt) => PracticeAttempt): PracticeAttempt | undefined {
      const before = library.get();
      const next = ops.updatePractice(before, id, change, now());
      library.set(next);
      return next === before ? undefined : ops.findPractice(next, id);
    },

    /** Removes an attempt; the returned undo puts it back once (nothing when nothing was removed). */
    removePractice(id: string): () => void {
      const { library: next, removed } = ops.removePractice(library.get(), id);
      library.set(next);
      let pending = removed;
      return () => {
        if (pending === undefined) return;
        library.set(ops.putPractice(library.get(), pending, now()));
        pending = undefined;
      };
    },

    findRoom: (attemptId: string): RoomEntry | undefined => ops.findRoom(library.get(), attemptId),

    /** Stores an attempt the centre returned; returns its entry. */
    putRoomAttempt(base: string, attempt: CentreAttempt): RoomEntry | undefined {
      const next = ops.putRoomAttempt(library.get(), base, attempt, now());
      library.set(next);
      return ops.findRoom(next, attempt.id);
    },

    setRoomContent<S extends SectionName>(attemptId: string, section: S, content: SectionContentMap[S]): void {
      library.set(ops.setRoomContent(library.get(), attemptId, section, content));
    },

    /** Changes one section's work record of a room entry; returns the new record. */
    updateRoomWork(attemptId: string, section: SectionName, change: WorkChange): WorkRecord | undefined {
      const before = library.get();
      const next = ops.updateRoomWork(before, attemptId, section, change, now());
      library.set(next);
      return next === before ? undefined : ops.findRoom(next, attemptId)?.work[section];
    },
  };
}

export type LibraryStore = ReturnType<typeof createLibraryStore>;

const main = createLibraryStore();

/** The library: practice attempts newest first, room entries newest joined first. */
export const library: Readable<Library> = main.library;
/** The state of the last save; nothing on screen shows it. */
export const librarySaveState: Readable<SaveState> = main.saveState;
/** True once the start-up load has finished, whatever its outcome. */
export const libraryLoaded: Readable<boolean> = main.loaded;
/** Why the start-up load failed, or null. */
export const libraryLoadFailure: Readable<LoadFailure | null> = main.loadFailure;

export const {
  loadLibrary,
  saveLibraryNow,
  replaceUnreadableLibrary,
  findPractice,
  putPractice,
  updatePractice,
  removePractice,
  findRoom,
  putRoomAttempt,
  setRoomContent,
  updateRoomWork,
} = main;
