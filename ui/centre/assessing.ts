// Writing assessment of practice attempts: at hand-in each task is classified, and each
// task to be assessed is sent to the centre and its result fetched by polling until the
// centre ends it. Every change goes through the library store, which saves it shortly
// after, so a task that was waiting or being assessed when the application closed is
// picked up again at the next start (`resume`).
//
// One loop runs per attempt and task. Each round re-reads the task record, so a retry,
// a deletion or a restart takes effect at the next round; an answer that comes back for
// a submission the record no longer holds is dropped rather than stored over it.

import type { WritingContent, WritingTask, WritingTaskKind } from "../content/package";
import { wordCount, writingTaskClass, type WritingAssessment } from "../content/words";
import * as libraryStore from "../library/library";
import type { PracticeAttempt, WritingTaskRecord } from "../library/records";
import { uuid } from "../library/uuid";
import { wait as realWait } from "../shell/wait";
import type { CentreResult } from "./api";
import { normaliseAssessment, recordBand } from "./assessment";
import { endpoints, type Endpoint } from "./endpoints";
import { callCentre, centreLink, currentCentreLink } from "./link";
import { isObject } from "../shell/json";

/** Error codes that are retried with a growing wait; every other code fails the task at once. */
export const TRANSIENT_CODES: ReadonlySet<string> = new Set(["network", "timeout", "server_error", "rate_limited"]);
export const SUBMIT_RETRIES = 40;
export const GET_RETRIES = 120;
/** The wait after the centre accepted a submission, before its first reading. */
export const ACCEPTED_WAIT_MS = 1500;
/** The time limit sent when a task is resumed or retried. */
export const DEFAULT_TIME_LIMIT_MINUTES = 60;

/** The wait before the n-th retry after a transient error: 2 s more each time, 30 s at most. */
export function backoffMs(retry: number): number {
  return Math.min(30_000, 2000 * retry);
}

/** The wait between readings: quick while an assessment is young, slower as it ages. */
export function pollDelayMs(elapsedMs: number): number {
  if (elapsedMs < 40_000) return 2000;
  if (elapsedMs < 120_000) return 3000;
  return 6000;
}

/** The task's prompt as the examiner gets it: with the chart described in words after a blank line. */
export function examinerPrompt(task: Pick<WritingTask, "prompt" | "chart_data">): string {
  const chart = typeof task.chart_data === "string" ? task.chart_data.trim() : "";
  if (chart === "") return task.prompt;
  return `${task.prompt}\n\n[The chart, described for the examiner: ${chart}]`;
}

/**
 * The task records of a handed-in Writing section. A task to be assessed gets a fresh
 * client reference and its start time; the loops that send it start after the records
 * are stored.
 */
export function writingTaskRecords(
  content: WritingContent | undefined,
  answers: Readonly<Record<string, string>>,
  assessment: WritingAssessment,
  now: number,
  makeRef: () => string = uuid,
): PracticeAttempt["writing"] {
  const records: Partial<Record<WritingTaskKind, WritingTaskRecord>> = {};
  for (const task of content?.tasks ?? []) {
    const answer = answers[String(task.number)];
    const text = typeof answer === "string" ? answer.trim() : "";
    const words = wordCount(text);
    const { status, band } = writingTaskClass(words, assessment);
    const record: WritingTaskRecord = { text, words, prompt: examinerPrompt(task), status, band };
    records[task.kind] = status === "pending" ? { ...record, clientRef: makeRef(), startedAt: now } : record;
  }
  return records;
}

export interface AssessorDeps {
  readonly findPractice: (id: string) => PracticeAttempt | undefined;
  readonly updatePractice: (id: string, change: (attempt: PracticeAttempt) => PracticeAttempt) => unknown;
  readonly practiceAttempts: () => readonly PracticeAttempt[];
  /** One centre request with the link's token; fails with "invalid_token" without a link. */
  readonly call: (endpoint: Endpoint, options?: { idempotency?: string }) => Promise<CentreResult<unknown>>;
  /** Whether there is a centre link now. */
  readonly linked: () => boolean;
  readonly now: () => number;
  readonly wait: (ms: number) => Promise<void>;
  readonly makeRef: () => string;
  readonly log: (message: string, error: unknown) => void;
}

const TASK_KINDS: readonly WritingTaskKind[] = ["task1", "task2"];

function isRunning(record: WritingTaskRecord | undefined): record is WritingTaskRecord {
  return record !== undefined && (record.status === "pending" || record.status === "assessing");
}

export function createAssessor(deps: AssessorDeps) {
  /** Keys "attemptId:task" of the loops running now. */
  const running = new Set<string>();

  function read(
    attemptId: string,
    kind: WritingTaskKind,
  ): { attempt: PracticeAttempt; record: WritingTaskRecord } | null {
    const attempt = deps.findPractice(attemptId);
    const record = attempt?.writing?.[kind];
    return attempt && record ? { attempt, record } : null;
  }

  /**
   * Changes one task record in one read-modify-write of its attempt, and only while it
   * still holds the submission this loop is working on. Returns whether it did; when it
   * did not, the loop goes on with whatever the record holds now.
   */
  function update(
    attemptId: string,
    kind: WritingTaskKind,
    same: (record: WritingTaskRecord) => boolean,
    change: (record: WritingTaskRecord) => WritingTaskRecord,
  ): boolean {
    let applied = false;
    deps.updatePractice(attemptId, (attempt) => {
      const record = attempt.writing?.[kind];
      if (!record || !same(record)) return attempt;
      applied = true;
      return { ...attempt, writing: { ...attempt.writing, [kind]: change(record) } };
    });
    return applied;
  }

  const failed = (record: WritingTaskRecord, code: string): WritingTaskRecord => ({
    ...record,
    status: "failed",
    error: code,
  });

  async function loop(attemptId: string, kind: WritingTaskKind, minutes: number): Promise<void> {
    let retries = 0;
    for (;;) {
      const found = read(attemptId, kind);
      if (!found || !isRunning(found.record)) return;
      const { attempt, record } = found;
      const clientRef = record.clientRef;
      const same = (current: WritingTaskRecord) =>
        isRunning(current) && current.clientRef === clientRef && current.id === record.id;
      if (!deps.linked()) {
        if (update(attemptId, kind, same, (current) => failed(current, "invalid_token"))) return;
        continue;
      }

      if (record.id === undefined) {
        // A record without a reference gets one before it is sent, so that a second
        // sending after a restart is recognised by the centre as the same submission.
        if (clientRef === undefined) {
          update(attemptId, kind, same, (current) => ({ ...current, clientRef: deps.makeRef() }));
          continue;
        }
        const answer = await deps.call(
          endpoints.submitAssessment({
            client_ref: clientRef,
            mode: "full",
            exam: attempt.variant === "general" ? "diraz_general" : "diraz_academic",
            task: kind,
            prompt: record.prompt,
            text: record.text,
            word_count: record.words,
            time_limit_minutes: minutes,
            feedback_language: attempt.feedbackLanguage,
          }),
          { idempotency: clientRef },
        );
        const id = answer.ok && isObject(answer.data) && typeof answer.data.id === "string" ? answer.data.id : null;
        // An accepted answer without an id is as useless as a server failure, and is treated as one.
        const code = answer.ok ? "server_error" : answer.error.code;
        if (id === null) {
          if (TRANSIENT_CODES.has(code) && retries < SUBMIT_RETRIES) {
            retries += 1;
            await deps.wait(backoffMs(retries));
            continue;
          }
          if (update(attemptId, kind, same, (current) => failed(current, code))) return;
          continue;
        }
        retries = 0;
        update(attemptId, kind, same, (current) => ({ ...current, status: "assessing", id }));
        await deps.wait(ACCEPTED_WAIT_MS);
        continue;
      }

      const answer = await deps.call(endpoints.assessment(record.id));
      if (!answer.ok) {
        if (TRANSIENT_CODES.has(answer.error.code) && retries < GET_RETRIES) {
          retries += 1;
          await deps.wait(backoffMs(retries));
          continue;
        }
        if (update(attemptId, kind, same, (current) => failed(current, answer.error.code))) return;
        continue;
      }
      retries = 0;
      const data = isObject(answer.data) ? answer.data : {};
      if (data.status === "done") {
        const result = normaliseAssessment(data.result, deps.now);
        if (
          update(attemptId, kind, same, (current) =>
            result === null
              ? failed(current, "server_error")
              : { ...current, status: "done", band: recordBand(result), result },
          )
        )
          return;
        continue;
      }
      if (data.status === "failed") {
        const code =
          typeof data.error_code === "string" && data.error_code !== "" ? data.error_code : "assessment_failed";
        if (update(attemptId, kind, same, (current) => failed(current, code))) return;
        continue;
      }
      await deps.wait(pollDelayMs(deps.now() - (record.startedAt ?? deps.now())));
    }
  }

  /** Starts the loop of one task unless one runs for it already. */
  function start(attemptId: string, kind: WritingTaskKind, minutes: number): void {
    const key = `${attemptId}:${kind}`;
    if (running.has(key)) return;
    running.add(key);
    loop(attemptId, kind, minutes)
      .catch((error: unknown) => deps.log("Writing assessment stopped", error))
      .finally(() => running.delete(key));
  }

  /** After the Writing hand-in: the loops of the attempt's pending tasks, Task 1 first. */
  function startAtHandIn(attemptId: string, minutes: number): void {
    const attempt = deps.findPractice(attemptId);
    for (const kind of TASK_KINDS) {
      if (attempt?.writing?.[kind]?.status === "pending") start(attemptId, kind, minutes);
    }
  }

  /** Picks up every task left waiting or being assessed. */
  function resume(): void {
    for (const attempt of deps.practiceAttempts()) {
      for (const kind of TASK_KINDS) {
        if (isRunning(attempt.writing?.[kind])) start(attempt.id, kind, DEFAULT_TIME_LIMIT_MINUTES);
      }
    }
  }

  /** Sends a failed task again as a new submission (a fresh client reference). */
  function retry(attemptId: string, kind: WritingTaskKind): void {
    const ref = deps.makeRef();
    const startedAt = deps.now();
    update(
      attemptId,
      kind,
      (record) => record.status === "failed",
      (record) => {
        const { error: _error, id: _id, ...rest } = record;
        return { ...rest, status: "pending", band: null, clientRef: ref, startedAt };
      },
    );
    start(attemptId, kind, DEFAULT_TIME_LIMIT_MINUTES);
  }

  return {
    startAtHandIn,
    resume,
    retry,
    isRunning: (attemptId: string, kind: WritingTaskKind) => running.has(`${attemptId}:${kind}`),
  };
}

export type Assessor = ReturnType<typeof createAssessor>;

const main = createAssessor({
  findPractice: libraryStore.findPractice,
  updatePractice: libraryStore.updatePractice,
  practiceAttempts: () => libraryStore.library.get().practice,
  call: (endpoint, options) => callCentre(endpoint, options),
  linked: () => currentCentreLink() !== null,
  now: () => Date.now(),
  wait: realWait,
  makeRef: () => uuid(),
  log: (message, error) => console.error(message, error),
});

export const { startAtHandIn: assessAtHandIn, resume: resumeAssessments, retry: retryAssessment } = main;

/**
 * Resumes the assessments once the library is loaded and again whenever a centre link
 * becomes available (or is replaced by another); loops already running are left alone.
 */
export function keepAssessing(): void {
  let last: string | null = null;
  centreLink.subscribe((link) => {
    const key = link ? `${link.base}\n${link.token}` : null;
    if (key !== null && key !== last) resumeAssessments();
    last = key;
  });
}
