// A rehearsal of a lost connection for the exam-day check. Three mock answers go
// through the same answer-upload code as a room section, to a stand-in centre that
// lives in the page: once the first answers are saved the stand-in is cut off, the
// student sees the offline indicator while typing on, the connection comes back and
// the indicator returns to "Saved" with every answer held. Nothing is sent to the
// real centre and nothing is written to the library.

import { failure, type CentreResult } from "./api";
import { createAnswerSync, type AnswerSyncState } from "./answers";
import type { SaveAnswersBody } from "./endpoints";
import { EMPTY_WORK, type WorkRecord } from "../library/records";
import { readonly, writable } from "../shell/store";

/** How long the stand-in stays cut off once the student has seen the offline state. */
export const RESTORE_AFTER_MS = 2500;

/**
 * "ready": nothing typed yet; "first": waiting for the first save; "cut": the stand-in
 * is cut off; "offline": the student has seen answers wait; "back": the connection is
 * back and the waiting answers are going out; "done": every answer reached the stand-in.
 */
export type RehearsalPhase = "ready" | "first" | "cut" | "offline" | "back" | "done";

export interface RehearsalDeps {
  readonly now: () => number;
  readonly wait: (ms: number) => Promise<void>;
  readonly schedule: (run: () => void, ms: number) => () => void;
}

const defaultDeps: RehearsalDeps = {
  now: () => Date.now(),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  schedule: (run, ms) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

/** The answers and change number the stand-in centre holds. */
export interface Held {
  readonly answers: Readonly<Record<string, string>>;
  readonly seq: number;
}

export function createRehearsal(deps: RehearsalDeps = defaultDeps) {
  let work: WorkRecord = EMPTY_WORK;
  let held: Held = { answers: {}, seq: 0 };
  let cutOff = false;
  let cancelRestore: (() => void) | null = null;

  const phase = writable<RehearsalPhase>("ready");
  const sync = writable<AnswerSyncState | "local">("local");
  const requests = writable(0);

  async function send(body: SaveAnswersBody): Promise<CentreResult<unknown>> {
    requests.set(requests.get() + 1);
    if (cutOff) return failure("network");
    // A real centre keeps the newest change only; so does the stand-in.
    if (body.seq > held.seq) held = { answers: { ...body.answers }, seq: body.seq };
    return { ok: true, data: { seq: held.seq } };
  }

  function onState(state: AnswerSyncState): void {
    sync.set(state);
    const now = phase.get();
    if (state === "saved" && now === "first") {
      cutOff = true;
      phase.set("cut");
    } else if (state === "offline" && now === "cut") {
      phase.set("offline");
      cancelRestore = deps.schedule(restore, RESTORE_AFTER_MS);
    } else if (state === "saved" && now === "back" && complete()) {
      phase.set("done");
    }
  }

  const uploads = createAnswerSync({
    section: "reading",
    read: () => work,
    store: (change) => {
      work = change(work);
    },
    linked: () => true,
    send,
    setState: onState,
    now: deps.now,
    wait: deps.wait,
  });

  function restore(): void {
    cancelRestore = null;
    cutOff = false;
    phase.set("back");
    void uploads.flush(false);
  }

  /** Whether the stand-in holds exactly the answers typed, at the newest change. */
  function complete(): boolean {
    return held.seq === (work.seq ?? 0) && sameAnswers(held.answers, work.answers);
  }

  function answer(number: number, text: string): void {
    if (phase.get() === "ready") phase.set("first");
    uploads.change({ ...work, answers: { ...work.answers, [String(number)]: text } });
  }

  function stop(): void {
    cancelRestore?.();
    cancelRestore = null;
    uploads.stop();
  }

  return {
    answer,
    stop,
    phase: readonly(phase),
    sync: readonly(sync),
    /** Upload requests the stand-in has received, cut off or not. */
    requests: readonly(requests),
    /** Answers typed that the stand-in does not hold (0 once the rehearsal is done). */
    lost: (): number => Object.keys(work.answers).filter((n) => held.answers[n] !== work.answers[n]).length,
    held: (): Held => held,
  };
}

export type Rehearsal = ReturnType<typeof createRehearsal>;

function sameAnswers(a: Readonly<Record<string, string>>, b: Readonly<Record<string, string>>): boolean {
  const keys = Object.keys(b);
  return keys.length === Object.keys(a).length && keys.every((k) => a[k] === b[k]);
}
