import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogueEntry } from "../content/catalogue";
import { createLibraryStore } from "../library/library";
import type { PracticeAttempt, WritingTaskRecord } from "../library/records";
import { practiceAttempt } from "../library/testing";
import { wait } from "../shell/wait";
import { failure, type CentreResult } from "./api";
import { backoffMs, createAssessor, examinerPrompt, pollDelayMs, writingTaskRecords } from "./assessing";
import type { Endpoint } from "./endpoints";

const academic1 = await catalogueEntry("academic-1")!.load();

const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);
const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");

interface Sent {
  readonly at: number;
  readonly endpoint: Endpoint;
  readonly idempotency?: string;
}

type Reply = (endpoint: Endpoint, sent: readonly Sent[]) => CentreResult<unknown> | Promise<CentreResult<unknown>>;

const ok = (data: unknown): CentreResult<unknown> => ({ ok: true, data });
const running = ok({ status: "running", result: null, error_code: null });
const accepted = ok({ id: "as-1", status: "running" });
const RESULT = { overall: { score: 7, scale: "diraz_band" }, criteria: [], issues: [{ quote: "go", type: "grammar" }] };

function pending(more: Partial<WritingTaskRecord> = {}): WritingTaskRecord {
  return {
    text: words(40),
    words: 40,
    prompt: "Write about it.",
    status: "pending",
    band: null,
    clientRef: "ref-1",
    startedAt: T0,
    ...more,
  };
}

/** An assessor over a real library store, a scripted centre and fake timers. */
function setup(writing: PracticeAttempt["writing"], reply: Reply, options: { linked?: boolean } = {}) {
  const store = createLibraryStore({ now: () => Date.now(), log: () => undefined });
  store.putPractice(practiceAttempt("a", T0, { status: "submitted", writing, feedbackLanguage: "uz" }));
  const sent: Sent[] = [];
  let refs = 0;
  const assessor = createAssessor({
    findPractice: store.findPractice,
    updatePractice: store.updatePractice,
    practiceAttempts: () => store.library.get().practice,
    call: async (endpoint, callOptions) => {
      sent.push({
        at: Date.now(),
        endpoint,
        ...(callOptions?.idempotency ? { idempotency: callOptions.idempotency } : {}),
      });
      return reply(endpoint, sent);
    },
    linked: () => options.linked ?? true,
    now: () => Date.now(),
    wait,
    makeRef: () => `fresh-${++refs}`,
    log: () => undefined,
  });
  const task = (kind: "task1" | "task2" = "task2") => store.findPractice("a")?.writing[kind];
  return { store, assessor, sent, task };
}

const isSubmit = (endpoint: Endpoint) => endpoint.method === "POST";
const gaps = (sent: readonly Sent[]) => sent.slice(1).map((call, i) => call.at - sent[i]!.at);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("waits", () => {
  it.each([
    [1, 2000],
    [2, 4000],
    [15, 30_000],
    [16, 30_000],
    [120, 30_000],
  ])("retry %i waits %i ms", (retry, ms) => expect(backoffMs(retry)).toBe(ms));

  it.each([
    [0, 2000],
    [39_999, 2000],
    [40_000, 3000],
    [119_999, 3000],
    [120_000, 6000],
    [3_600_000, 6000],
  ])("polling %i ms after the start waits %i ms", (elapsed, ms) => expect(pollDelayMs(elapsed)).toBe(ms));
});

describe("writingTaskRecords", () => {
  const content = academic1.writing!;
  const refs = () => "ref-x";

  it.each([
    ["29 words are too short and never sent", words(29), "available", { status: "too_short", band: 1, words: 29 }],
    [
      "30 words are sent",
      words(30),
      "available",
      { status: "pending", band: null, words: 30, clientRef: "ref-x", startedAt: T0 },
    ],
    [
      "only spaces and line breaks are empty",
      "  \n\n \t\n",
      "available",
      { status: "empty", band: 0, words: 0, text: "" },
    ],
    ["AI off: not assessed", words(300), "unavailable", { status: "not_assessed", band: null }],
  ] as const)("%s", (_name, answer, assessment, expected) => {
    const records = writingTaskRecords(content, { "1": answer, "2": answer }, assessment, T0, refs);
    expect(records.task1).toMatchObject(expected);
    expect(records.task2).toMatchObject(expected);
    if (expected.status !== "pending") expect(records.task1).not.toHaveProperty("clientRef");
  });

  it("sends Task 1 with the chart described after a blank line, and Task 2 as its prompt", () => {
    const [task1, task2] = content.tasks;
    const records = writingTaskRecords(content, { "1": words(200), "2": words(300) }, "available", T0, refs);
    expect(records.task1?.prompt).toBe(
      `${task1!.prompt}\n\n[The chart, described for the examiner: ${task1!.chart_data}]`,
    );
    expect(records.task2?.prompt).toBe(task2!.prompt);
    expect(examinerPrompt({ prompt: "P", chart_data: "  " })).toBe("P");
  });

  it("trims the text and keeps what the student wrote otherwise", () => {
    const records = writingTaskRecords(content, { "2": `  ${words(35)}\n\n<b>bold</b>  ` }, "available", T0, refs);
    expect(records.task2?.text).toBe(`${words(35)}\n\n<b>bold</b>`);
  });
});

describe("submit-and-poll loop", () => {
  it("submits with the record's fields and polls until done, storing the normalised result", async () => {
    const t = setup({ task2: pending() }, (endpoint, sent) =>
      isSubmit(endpoint) ? accepted : sent.length < 4 ? running : ok({ status: "done", result: RESULT }),
    );
    t.assessor.startAtHandIn("a", 40);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.sent[0]).toMatchObject({
      idempotency: "ref-1",
      endpoint: {
        method: "POST",
        path: "writer/assessments/",
        body: {
          client_ref: "ref-1",
          mode: "full",
          exam: "diraz_academic",
          task: "task2",
          prompt: "Write about it.",
          text: words(40),
          word_count: 40,
          time_limit_minutes: 40,
          feedback_language: "uz",
        },
      },
    });
    expect(t.sent.slice(1).map((s) => s.endpoint.path)).toEqual(Array(3).fill("writer/assessments/as-1/"));
    expect(t.task()).toMatchObject({ status: "done", band: 7, id: "as-1", clientRef: "ref-1", text: words(40) });
    expect(t.task()?.result?.issues).toEqual([
      { quote: "go", type: "grammar", severity: "minor", suggestion: "", explanation: "" },
    ]);
  });

  it("backs off 2, 4, 6 … s up to 30 s and fails on the 41st transient error of a submission", async () => {
    const t = setup({ task2: pending() }, () => failure("network"));
    t.assessor.startAtHandIn("a", 60);
    await vi.advanceTimersByTimeAsync(2 * 3_600_000);
    expect(t.sent).toHaveLength(41);
    expect(gaps(t.sent)).toEqual(Array.from({ length: 40 }, (_, i) => Math.min(30_000, 2000 * (i + 1))));
    expect(t.task()).toMatchObject({ status: "failed", error: "network", text: words(40), prompt: "Write about it." });
  });

  it("retries a reading 120 times before failing with the transient code", async () => {
    const t = setup({ task2: pending({ status: "assessing", id: "as-1" }) }, () => failure("server_error", 500));
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(5 * 3_600_000);
    expect(t.sent).toHaveLength(121);
    expect(t.task()).toMatchObject({ status: "failed", error: "server_error" });
  });

  it("starts counting again after a success", async () => {
    // Two transient errors, an acceptance, then two transient errors on the reading: the
    // waits after the acceptance start again at 2 s.
    const script = [failure("timeout"), failure("timeout"), accepted, failure("rate_limited"), failure("rate_limited")];
    const t = setup({ task2: pending() }, (_e, sent) => script[sent.length - 1] ?? ok({ status: "failed" }));
    t.assessor.startAtHandIn("a", 60);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(gaps(t.sent)).toEqual([2000, 4000, 1500, 2000, 4000]);
    expect(t.task()).toMatchObject({ status: "failed", error: "assessment_failed" });
  });

  it("polls every 2 s for the first 40 s, then every 3 s until 120 s, then every 6 s", async () => {
    const t = setup({ task2: pending() }, (endpoint) => (isSubmit(endpoint) ? accepted : running));
    t.assessor.startAtHandIn("a", 60);
    await vi.advanceTimersByTimeAsync(200_000);
    const readings = t.sent.slice(1);
    expect(readings[0]!.at - T0).toBe(1500);
    const byAge = new Map<number, number>();
    readings.slice(1).forEach((call, i) => {
      const gap = call.at - readings[i]!.at;
      const age = readings[i]!.at - T0;
      expect(gap).toBe(age < 40_000 ? 2000 : age < 120_000 ? 3000 : 6000);
      byAge.set(gap, (byAge.get(gap) ?? 0) + 1);
    });
    expect([...byAge.keys()]).toEqual([2000, 3000, 6000]);
    expect(t.task()?.status).toBe("assessing");
  });

  it.each([
    ["a refusal fails at once", () => failure("assessment_limit_reached", 429), {}, "assessment_limit_reached", 1],
    ["an unknown code is kept as it is", () => failure("quota_mystery", 403), {}, "quota_mystery", 1],
    ["an acceptance without an id counts as a server error", () => ok({ status: "running" }), {}, "server_error", 41],
    [
      "'failed' without a code",
      () => ok({ status: "failed" }),
      { status: "assessing", id: "x" },
      "assessment_failed",
      1,
    ],
    [
      "'failed' with the centre's code",
      () => ok({ status: "failed", error_code: "refused" }),
      { status: "assessing", id: "x" },
      "refused",
      1,
    ],
    [
      "'done' with a result that is not an object",
      () => ok({ status: "done", result: "7" }),
      { status: "assessing", id: "x" },
      "server_error",
      1,
    ],
    ["a rejected token", () => failure("invalid_token", 401), { status: "assessing", id: "x" }, "invalid_token", 1],
  ] as const)("%s", async (_name, reply, record, code, calls) => {
    const t = setup({ task2: pending(record) }, reply);
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(t.task()).toMatchObject({ status: "failed", error: code, text: words(40), prompt: "Write about it." });
    expect(t.sent).toHaveLength(calls);
  });

  it("fails with invalid_token without a centre link and sends nothing", async () => {
    const t = setup({ task2: pending() }, () => accepted, { linked: false });
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(t.sent).toHaveLength(0);
    expect(t.task()).toMatchObject({ status: "failed", error: "invalid_token" });
  });

  it("runs one loop per attempt and task, however often it is asked to start", async () => {
    const t = setup({ task1: pending({ clientRef: "ref-a" }), task2: pending({ clientRef: "ref-b" }) }, (endpoint) =>
      isSubmit(endpoint) ? ok({ id: `id-${(endpoint.body as { task: string }).task}` }) : running,
    );
    t.assessor.startAtHandIn("a", 60);
    t.assessor.resume();
    t.assessor.startAtHandIn("a", 60);
    await vi.advanceTimersByTimeAsync(1000);
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(5000);
    const submits = t.sent.filter((s) => isSubmit(s.endpoint)).map((s) => s.idempotency);
    expect(submits).toEqual(["ref-a", "ref-b"]);
    // 1.5 s after acceptance, then every 2 s: readings at 1.5 and 3.5 s, and 5.5 s, for each task.
    expect(t.sent.filter((s) => s.endpoint.path === "writer/assessments/id-task1/")).toHaveLength(3);
  });

  it("ends a loop at its next round once the attempt is deleted", async () => {
    const t = setup({ task2: pending({ status: "assessing", id: "as-1" }) }, () => running);
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(100);
    expect(t.sent).toHaveLength(1);
    t.store.removePractice("a");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.sent).toHaveLength(1);
    expect(t.assessor.isRunning("a", "task2")).toBe(false);
  });

  it("drops an answer for a submission the record no longer holds", async () => {
    let release: (value: CentreResult<unknown>) => void = () => undefined;
    const slow = new Promise<CentreResult<unknown>>((resolve) => (release = resolve));
    const t = setup({ task2: pending({ status: "assessing", id: "as-1" }) }, (_e, sent) =>
      sent.length === 1 ? slow : running,
    );
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(10);
    // While the reading of as-1 is on its way, the record comes to hold another submission.
    t.store.updatePractice("a", (a) => ({ ...a, writing: { task2: { ...a.writing.task2!, id: "as-2" } } }));
    release(ok({ status: "done", result: RESULT }));
    await vi.advanceTimersByTimeAsync(10);
    expect(t.task()).toMatchObject({ status: "assessing", id: "as-2" });
    expect(t.task()).not.toHaveProperty("result");
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.sent.at(-1)?.endpoint.path).toBe("writer/assessments/as-2/");
  });

  it("resumes a task being assessed with its id, and sends a pending one again with the same reference", async () => {
    const t = setup(
      {
        task1: pending({ clientRef: "ref-a" }),
        task2: pending({ status: "assessing", id: "as-9", clientRef: "ref-b" }),
      },
      (endpoint) => (isSubmit(endpoint) ? ok({ id: "as-1" }) : ok({ status: "done", result: RESULT })),
    );
    t.assessor.resume();
    await vi.advanceTimersByTimeAsync(5000);
    const first = t.sent.slice(0, 2).map((s) => [s.endpoint.method, s.endpoint.path, s.idempotency ?? null]);
    expect(first).toEqual([
      ["POST", "writer/assessments/", "ref-a"],
      ["GET", "writer/assessments/as-9/", null],
    ]);
    expect((t.sent[0]!.endpoint.body as { client_ref: string; time_limit_minutes: number }).client_ref).toBe("ref-a");
    expect((t.sent[0]!.endpoint.body as { time_limit_minutes: number }).time_limit_minutes).toBe(60);
    expect([t.task("task1")?.status, t.task("task2")?.status]).toEqual(["done", "done"]);
  });

  it("retries a failed task as a new submission with a fresh client reference", async () => {
    const t = setup(
      { task2: pending({ status: "failed", error: "network", id: "old", clientRef: "ref-1" }) },
      (endpoint) => (isSubmit(endpoint) ? ok({ id: "as-2" }) : running),
    );
    vi.setSystemTime(T0 + 60_000);
    t.assessor.retry("a", "task2");
    expect(t.task()).toMatchObject({ status: "pending", clientRef: "fresh-1", startedAt: T0 + 60_000 });
    expect(t.task()).not.toHaveProperty("error");
    await vi.advanceTimersByTimeAsync(100);
    expect(t.sent[0]?.idempotency).toBe("fresh-1");
    expect((t.sent[0]?.endpoint.body as { client_ref: string }).client_ref).toBe("fresh-1");
    expect(t.task()).toMatchObject({ status: "assessing", id: "as-2" });
  });

  it("does not retry a task that has not failed", async () => {
    const t = setup({ task2: pending({ status: "done", band: 6 }) }, () => accepted);
    t.assessor.retry("a", "task2");
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.sent).toHaveLength(0);
    expect(t.task()?.status).toBe("done");
  });
});
