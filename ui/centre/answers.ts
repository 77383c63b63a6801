// Uploading a room section's answers while the student works. Every change gets the
// next change number and is stored at once; the answers go to the centre a little
// after the last change, all of them in one upload, so the centre always ends up with
// the newest whole set. One upload per section is in flight at a time; failures are
// retried later without bothering the student, and a closed section stops uploading.

import type { SectionName } from "../content/package";
import { isObject } from "../shell/json";
import type { WorkChange, WorkRecord } from "../library/records";
import type { CentreResult } from "./api";
import type { SaveAnswersBody } from "./endpoints";

/** Waits after the last change before uploading. */
export const UPLOAD_DELAY_MS = 700;
export const WRITING_UPLOAD_DELAY_MS = 1500;
/** A resumed section whose local answers are newer than the centre's uploads them this soon. */
export const RESUME_UPLOAD_DELAY_MS = 200;

const BACKOFF_BASE_MS = 1500;
const BACKOFF_MAX_MS = 30_000;
const FINAL_TRIES = 3;
const FINAL_RETRY_MS = 900;
/** Uploads sent again under a new number in one try when the centre says it holds a later one. */
const RENUMBER_LIMIT = 3;
/** Failures that say the centre could not be reached, rather than that it refused. */
export const UNREACHABLE: ReadonlySet<string> = new Set(["network", "timeout", "server_error", "rate_limited"]);

/** How the answers stand with the centre, as the exam header shows it; "too_long" when it
 * refused an answer longer than any essay, which waiting will not change. */
export type AnswerSyncState = "saving" | "saved" | "offline" | "closed" | "too_long";

export interface AnswerSyncDeps {
  readonly section: SectionName;
  /** The section's stored work record, or nothing. */
  readonly read: () => WorkRecord | undefined;
  /** Changes the section's stored work record. */
  readonly store: (change: WorkChange) => void;
  /** Whether there is a centre link to upload with. */
  readonly linked: () => boolean;
  readonly send: (body: SaveAnswersBody) => Promise<CentreResult<unknown>>;
  readonly setState: (state: AnswerSyncState) => void;
  readonly now: () => number;
  readonly wait: (ms: number) => Promise<void>;
}

/** The wait before the next upload after `failures` failed ones in a row: 3, 6, 12, 24, 24 … s. */
export function backoffMs(failures: number): number {
  return Math.min(BACKOFF_BASE_MS * 2 ** Math.min(failures, 4), BACKOFF_MAX_MS);
}

export function createAnswerSync(deps: AnswerSyncDeps) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  /** The flush running now; the next one waits for it. */
  let inflight: Promise<void> | null = null;
  let failures = 0;
  /** The code of the last failed upload, until one succeeds. */
  let lastError: string | null = null;
  let closed = false;
  /** The live section has closed: nothing more is scheduled or shown. */
  let stopped = false;

  const setState = (state: AnswerSyncState): void => {
    if (!stopped) deps.setState(state);
  };

  function cancel(): void {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  /** Sets a new upload timer in place of the pending one. */
  function schedule(ms: number): void {
    if (closed || stopped) return;
    cancel();
    timer = setTimeout(() => {
      timer = null;
      void flush(false);
    }, ms);
  }

  /** Numbers a new work record, stores it and schedules its upload. */
  function change(work: WorkRecord): void {
    const stored = deps.read();
    const seq = Math.max(work.seq ?? 0, stored?.seq ?? 0) + 1;
    // What the centre has accepted is known only to the stored record.
    const { savedSeq: _savedSeq, savedAt: _savedAt, savedAnswers: _savedAnswers, receipt: _receipt, ...rest } = work;
    const next: WorkRecord = {
      ...rest,
      seq,
      ...(stored?.savedSeq !== undefined ? { savedSeq: stored.savedSeq } : {}),
      ...(stored?.savedAt !== undefined ? { savedAt: stored.savedAt } : {}),
      ...(stored?.savedAnswers !== undefined ? { savedAnswers: stored.savedAnswers } : {}),
      ...(stored?.receipt !== undefined ? { receipt: stored.receipt } : {}),
    };
    deps.store(() => next);
    schedule(deps.section === "writing" ? WRITING_UPLOAD_DELAY_MS : UPLOAD_DELAY_MS);
  }

  /**
   * The change number the centre reports holding when it turned an upload down, or null
   * when it took it (or said nothing either way). A refusal means the centre keeps other
   * answers under that number or a later one: an earlier run of the application that
   * ended before its last upload was answered numbers its changes from the same place.
   */
  function heldInstead(reply: unknown, seq: number): number | null {
    if (!isObject(reply) || reply.accepted !== false) return null;
    return typeof reply.seq === "number" && Number.isSafeInteger(reply.seq) && reply.seq >= seq ? reply.seq : null;
  }

  /**
   * Up to `tries` uploads of what is new. With `later`, a failure sets the next upload
   * after the back-off instead of trying again now.
   */
  async function upload(tries: number, later: boolean): Promise<void> {
    let renumbered = 0;
    for (let attempt = 1; attempt <= tries; attempt += 1) {
      const work = deps.read();
      if (work === undefined || !deps.linked() || closed) return;
      const seq = work.seq ?? 0;
      if (seq <= (work.savedSeq ?? -1)) return;
      setState("saving");
      const result = await deps.send({ section: deps.section, answers: work.answers, seq });
      const held = result.ok ? heldInstead(result.data, seq) : null;
      if (held !== null && renumbered < RENUMBER_LIMIT) {
        // The answers here are the student's newest: they go again after the centre's number.
        renumbered += 1;
        deps.store((current) => ({ ...current, seq: Math.max(current.seq ?? 0, held + 1) }));
        attempt -= 1;
        continue;
      }
      if (result.ok && held === null) {
        failures = 0;
        lastError = null;
        const at = deps.now();
        deps.store((current) => ({
          ...current,
          savedSeq: Math.max(current.savedSeq ?? -1, seq),
          savedAt: at,
          // The answers the centre now holds, for the hand-in receipt and for what did not reach it.
          ...(seq > (current.savedSeq ?? -1) ? { savedAnswers: work.answers } : {}),
        }));
        setState("saved");
        // A change made during the upload goes out with the next try or the timer it set.
        if ((deps.read()?.seq ?? 0) > seq) continue;
        return;
      }
      const code = result.ok ? "conflict" : result.error.code;
      if (code === "section_closed") {
        closed = true;
        cancel();
        setState("closed");
        return;
      }
      if (code === "text_too_long") {
        // Sending the same text again changes nothing: the next change of the student's goes.
        lastError = code;
        setState("too_long");
        return;
      }
      failures += 1;
      lastError = code;
      setState("offline");
      if (later) {
        schedule(backoffMs(failures));
        return;
      }
      if (attempt < tries) await deps.wait(FINAL_RETRY_MS * attempt);
    }
  }

  /**
   * Uploads what is new, after the upload in flight: one try, or up to three for the
   * final flush before a hand-in. Never fails.
   */
  function flush(final: boolean): Promise<void> {
    return queue(final ? FINAL_TRIES : 1, !final);
  }

  function queue(tries: number, later: boolean): Promise<void> {
    cancel();
    const before = inflight ?? Promise.resolve();
    const run = before.then(() => upload(tries, later)).catch(() => undefined);
    inflight = run;
    void run.finally(() => {
      if (inflight === run) inflight = null;
    });
    return run;
  }

  /**
   * Before a section is handed in: one more upload when the centre lacks the newest
   * answers. True when the centre holds them, has closed the section, or refused them
   * for a reason that waiting will not change; false while it cannot be reached, since
   * a hand-in then would close the section without them.
   */
  async function settle(): Promise<boolean> {
    await queue(1, false);
    const work = deps.read();
    if (closed || work === undefined || !deps.linked()) return true;
    if ((work.seq ?? 0) <= (work.savedSeq ?? -1)) return true;
    return lastError === null || !UNREACHABLE.has(lastError);
  }

  /** The live section has closed: the pending upload is dropped and nothing more is shown. */
  function stop(): void {
    stopped = true;
    cancel();
  }

  return {
    change,
    schedule,
    flush,
    settle,
    stop,
    /** Whether the centre has closed the section. */
    isClosed: (): boolean => closed,
  };
}

export type AnswerSync = ReturnType<typeof createAnswerSync>;
