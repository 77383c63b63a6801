// The live section: the one section being sat, held in memory while the exam screen
// runs on it, with the handlers that persist its work, hand it in and leave it. The
// sitting flow opens it (practice here, rooms through their synchronisation), and the
// exam screen reads it, edits the current work record through `updateWork` and hands
// in through `handIn`. Nothing here is stored: after a restart the candidate comes back
// through the sitting screen.

import type { ListeningContent, ReadingContent, SectionContent, SectionName, WritingContent } from "../content/package";
import type { WorkChange, WorkRecord } from "../library/records";
import { EMPTY_WORK } from "../library/records";
import { navigate as shellNavigate, type NavState } from "../shell/navigation";
import { readonly, writable, type Readable } from "../shell/store";

export type SittingKind = "practice" | "room";

/** Whether the candidate may pause the recording and replay a part. */
export interface LivePolicy {
  readonly pause: boolean;
  readonly replay: boolean;
}

/** Media name to a playable or displayable address. */
export type MediaTable = Readonly<Record<string, string>>;

/**
 * Obtains a fresh address for a medium that failed to load (`failed` is the address
 * that failed, or nothing when the medium had none); nothing when there is none.
 */
export type MediaRepair = (name: string, failed?: string | null) => Promise<string | null | undefined>;

interface LiveSectionFields {
  readonly kind: SittingKind;
  /** The practice attempt's `id` or the room entry's `attemptId`. */
  readonly id: string;
  /** The attempt's sections in order; the header shows the running section's place in it. */
  readonly order: readonly SectionName[];
  /** The test title. */
  readonly title: string;
  /** The candidate's name, possibly "". */
  readonly candidate: string;
  readonly media: MediaTable;
  readonly policy: LivePolicy;
  /** Local time in milliseconds at which the section ends; null when untimed. */
  readonly deadline: number | null;
  /** Room sections: full screen, close guard, no window controls. */
  readonly proctored: boolean;
  /** Room sections only: the room code shown in the header. */
  readonly code?: string;
  readonly repair: MediaRepair;
}

/** The section being sat; `content` follows `section` (for practice, the copy without keys). */
export type LiveSection = LiveSectionFields &
  (
    | { readonly section: "listening"; readonly content: ListeningContent }
    | { readonly section: "reading"; readonly content: ReadingContent }
    | { readonly section: "writing"; readonly content: WritingContent }
  );

/** Builds a live section from a section name and content known to belong together. */
export function makeLiveSection(fields: LiveSectionFields, section: SectionName, content: SectionContent): LiveSection {
  return { ...fields, section, content } as LiveSection;
}

export type HandInReason = "student" | "time_up";

/** Given together with the live section by whoever opened it. */
export interface SectionHandlers {
  /** Keeps the new current work record (practice: in the library; room: numbered, stored and uploaded). */
  persist(work: WorkRecord): void;
  /** Hands the section in; closes the live section whatever the outcome. */
  submit(reason: HandInReason): Promise<void>;
  /** Relaxed practice only: closes the live section and opens the sitting screen. */
  leave?: () => void;
}

export type SyncStateName = "local" | "saving" | "saved" | "offline" | "closed" | "too_long";

export interface SyncState {
  readonly state: SyncStateName;
  readonly at: number;
}

export interface ExamRuntimeOptions {
  readonly now?: () => number;
  readonly navigate?: (next: NavState) => void;
  readonly log?: (message: string, error: unknown) => void;
}

export function createExamRuntime(options: ExamRuntimeOptions = {}) {
  const now = options.now ?? Date.now;
  const navigate = options.navigate ?? shellNavigate;
  const log = options.log ?? ((message: string, error: unknown) => console.error(message, error));

  const live = writable<LiveSection | null>(null);
  const work = writable<WorkRecord>(EMPTY_WORK);
  const sync = writable<SyncState>({ state: "local", at: now() });
  const running = writable(false);
  let handlers: SectionHandlers | null = null;

  /** Opens the exam screen on a section with its stored work and its handlers. */
  function openExam(section: LiveSection, stored: WorkRecord | null | undefined, given: SectionHandlers): void {
    handlers = given;
    work.set({ ...EMPTY_WORK, ...stored });
    sync.set({ state: section.kind === "room" ? "saved" : "local", at: now() });
    live.set(section);
    navigate({ screen: "exam" });
  }

  /** Forgets the handlers and clears the live section. */
  function closeExam(): void {
    handlers = null;
    live.set(null);
  }

  /** Applies a change to the current work record and hands the result to persist. */
  function updateWork(change: WorkChange): void {
    if (handlers === null) return;
    const before = work.get();
    const next = change(before);
    if (next === before) return;
    work.set(next);
    handlers.persist(next);
  }

  /**
   * Hands the live section in, one hand-in at a time: a call while one runs, or with
   * no live section, does nothing. Never fails; a failed submit is logged.
   */
  async function handIn(reason: HandInReason): Promise<void> {
    const current = handlers;
    if (current === null || running.get()) return;
    running.set(true);
    try {
      await current.submit(reason);
    } catch (error) {
      log("The section could not be handed in", error);
    } finally {
      running.set(false);
    }
  }

  /** Leaves the section when its handlers allow it (relaxed practice). */
  function leaveExam(): void {
    handlers?.leave?.();
  }

  /** Room synchronisation reports how the answers stand with the centre. */
  function setSyncState(state: SyncStateName): void {
    sync.set({ state, at: now() });
  }

  return {
    /** The section being sat, or null. */
    liveSection: readonly(live) as Readable<LiveSection | null>,
    /** The current work record of the live section. */
    currentWork: readonly(work) as Readable<WorkRecord>,
    /** How the answers stand: "local" for practice; rooms follow the centre. */
    syncState: readonly(sync) as Readable<SyncState>,
    /** True while a hand-in runs. */
    handingIn: readonly(running) as Readable<boolean>,
    /** Whether the live section offers leaving (relaxed practice). */
    canLeave: (): boolean => handlers?.leave !== undefined,
    openExam,
    closeExam,
    updateWork,
    handIn,
    leaveExam,
    setSyncState,
  };
}

export type ExamRuntime = ReturnType<typeof createExamRuntime>;

const main = createExamRuntime();

export const { liveSection, currentWork, syncState, handingIn } = main;
export const { canLeave, openExam, closeExam, updateWork, handIn, leaveExam, setSyncState } = main;
