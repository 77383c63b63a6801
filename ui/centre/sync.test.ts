import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { findRoom, library, putRoomAttempt } from "../library/library";
import type { CentreAttempt, CentreAttemptSection, WorkRecord } from "../library/records";
import { attemptSection, centreAttempt } from "../library/testing";
import { installBridge } from "../shell/bridge";
import { startPrefs } from "../shell/prefs";
import { resetClockOffset, serverClockOffset } from "./clock";
import { connectCentre, disconnectCentre } from "./link";
import {
  enterRoomSection,
  handInRoomSection,
  nextRoomSection,
  reconcileWork,
  refreshAttempt,
  submitRoomAttempt,
} from "./sync";
import { ME } from "./testing";
import { TestBridge, type SentCall } from "../shell/testing";

const LINK_BASE = "http://127.0.0.1:8151/api/v1/";
// The centre the entry was joined at; requests for the attempt go there.
const ENTRY_BASE = "http://127.0.0.1:9000/api/v1/";

const section = (name: CentreAttemptSection["section"], state: string, more: Partial<CentreAttemptSection> = {}) =>
  attemptSection(name, state, { review_minutes: 2, ...more });

function attemptWith(id: string, sections: CentreAttemptSection[], status = "in_progress"): CentreAttempt {
  return { ...centreAttempt(id, "2025-03-07T08:00:00Z"), status, sections };
}

const ok = (data: unknown) => ({ status: 200, body: { success: true, data } });
const refused = (status: number, code: string) => ({ status, body: { success: false, code } });

let fake: TestBridge;
type Answer = { status: number; body: unknown };

async function linked(handler: (call: SentCall) => Answer) {
  fake = new TestBridge({ centre: (call) => (call.url.endsWith("diraz/me/") ? ME : handler(call)) });
  installBridge(fake);
  await connectCentre("127.0.0.1:8151", "token-1");
  fake.calls.length = 0;
}

const sent = () => fake.calls.map((call) => `${call.method} ${call.url}`);

beforeAll(() => {
  startPrefs({ storage: null, matchMedia: null, root: null });
});

afterEach(async () => {
  resetClockOffset();
  await disconnectCentre();
  installBridge(undefined);
});

describe("the next room section", () => {
  it.each([
    ["the first not started", ["submitted", "not_started", "not_started"], "reading"],
    ["one in progress", ["submitted", "in_progress", "not_started"], "reading"],
    ["the first when nothing is started", ["not_started", "not_started", "not_started"], "listening"],
    ["none when all are handed in", ["submitted", "submitted", "submitted"], null],
  ])("is %s", (_name, states, expected) => {
    const names = ["listening", "reading", "writing"] as const;
    const attempt = attemptWith(
      "n",
      names.map((name, i) => section(name, states[i] ?? "")),
    );
    expect(nextRoomSection(attempt)).toBe(expected);
  });
});

describe("re-reading an attempt", () => {
  it("asks the entry's centre, moves the clock offset and stores what came back", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("r1", [section("listening", "not_started")]));
    const now = Date.now();
    // A centre clock 10 s ahead of this computer's.
    const deadline = new Date(now + 600_000 + 10_000).toISOString();
    const fresh = attemptWith("r1", [
      section("listening", "in_progress", { deadline, seconds_left: 600, answered: 7 }),
    ]);
    await linked(() => ok(fresh));
    const result = await refreshAttempt("r1");
    expect(result).toMatchObject({ ok: true, data: { id: "r1" } });
    expect(sent()).toEqual([`GET ${ENTRY_BASE}public/apps/diraz/attempts/r1/`]);
    expect(fake.calls[0]?.options).toMatchObject({ token: "token-1", idempotency: null });
    expect(findRoom("r1")).toMatchObject({
      base: ENTRY_BASE,
      attempt: { sections: [{ state: "in_progress", answered: 7 }] },
    });
    expect(Math.abs(serverClockOffset.get() - 9_500)).toBeLessThan(1_000);
  });

  it("without a room entry asks the link's centre and makes the entry", async () => {
    await linked(() => ok(attemptWith("r2", [])));
    expect(await refreshAttempt("r2")).toMatchObject({ ok: true });
    expect(sent()).toEqual([`GET ${LINK_BASE}public/apps/diraz/attempts/r2/`]);
    expect(findRoom("r2")?.base).toBe(LINK_BASE);
  });

  it.each([
    ["an error of the centre", refused(404, "not_found"), "not_found"],
    ["a reply that is not an attempt", ok({ attempt: "no" }), "unknown"],
  ])("passes %s on and keeps the stored attempt", async (_name, answer, code) => {
    putRoomAttempt(ENTRY_BASE, attemptWith("r3", [section("reading", "not_started")]));
    const before = findRoom("r3");
    await linked(() => answer);
    expect(await refreshAttempt("r3")).toMatchObject({ ok: false, error: { code } });
    expect(findRoom("r3")).toBe(before);
  });

  it("fails at once without a centre link", async () => {
    fake = new TestBridge();
    installBridge(fake);
    expect(await refreshAttempt("r1")).toMatchObject({ ok: false, error: { code: "invalid_token", status: 401 } });
    expect(fake.calls).toHaveLength(0);
  });
});

describe("starting a room section", () => {
  const content = { parts: [] };

  it("starts a section not yet started on the entry's centre and keeps the attempt, content and work", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("s1", [section("listening", "not_started")]));
    const deadline = new Date(Date.now() + 1_920_000).toISOString();
    const started = attemptWith("s1", [section("listening", "in_progress", { deadline, seconds_left: 1920 })]);
    await linked(() => ok({ attempt: started, package: { section: "listening", content, media: {} } }));
    const result = await enterRoomSection("s1", "listening");
    expect(result).toMatchObject({
      ok: true,
      section: { content, package: { section: "listening" }, work: { answers: {}, seq: -1, savedSeq: -1 } },
    });
    expect(sent()).toEqual([`POST ${ENTRY_BASE}public/apps/diraz/attempts/s1/sections/listening/start/`]);
    expect(fake.calls[0]?.options.body).toEqual({});
    expect(findRoom("s1")).toMatchObject({
      attempt: { sections: [{ state: "in_progress" }] },
      content: { listening: content },
      work: { listening: { seq: -1, savedSeq: -1 } },
    });
    // The centre's deadline in local time: this clock is in step, so it is the deadline itself.
    const local = result.ok ? result.section?.deadline : undefined;
    expect(local).toBe(Date.parse(deadline));
  });

  it("resumes a section in progress from the package with the centre's saved answers", async () => {
    putRoomAttempt(
      ENTRY_BASE,
      attemptWith("s2", [section("listening", "submitted"), section("reading", "in_progress")]),
    );
    const current = attemptWith("s2", [
      section("listening", "submitted"),
      section("reading", "in_progress", { answered: 3, seq: 4 }),
    ]);
    await linked(() =>
      ok({
        attempt: current,
        sections: [{ section: "reading", content, media: {} }],
        answers: { reading: { "1": "A", "2": 7 }, listening: { "1": "x" } },
      }),
    );
    expect(await enterRoomSection("s2", "reading")).toMatchObject({ ok: true, section: { deadline: null } });
    expect(sent()).toEqual([`GET ${ENTRY_BASE}public/apps/diraz/attempts/s2/package/`]);
    expect(findRoom("s2")).toMatchObject({
      attempt: { sections: [{}, { answered: 3 }] },
      content: { reading: content },
      // Only text answers of this section are taken.
      work: { reading: { answers: { "1": "A" }, seq: 4, savedSeq: 4 } },
    });
  });

  it("gives no section, with the refreshed attempt stored, when the package lacks it", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("s3", [section("reading", "in_progress")]));
    const closed = attemptWith("s3", [section("reading", "submitted")]);
    await linked(() => ok({ attempt: closed, sections: [], answers: {} }));
    expect(await enterRoomSection("s3", "reading")).toEqual({ ok: true, section: null });
    expect(findRoom("s3")?.attempt.sections[0]?.state).toBe("submitted");
    expect(findRoom("s3")?.content).toBeUndefined();
  });

  it.each([
    ["section_order", refused(409, "section_order")],
    ["section_closed", refused(409, "section_closed")],
    ["server_error", { status: 503, body: null }],
    ["unknown", ok({ package: {} })],
  ])("returns the code %s and changes nothing locally", async (code, answer) => {
    putRoomAttempt(
      ENTRY_BASE,
      attemptWith("s4", [section("listening", "submitted"), section("writing", "not_started")]),
    );
    await linked(() => answer);
    const before = library.get();
    expect(await enterRoomSection("s4", "writing")).toEqual({ ok: false, code });
    expect(library.get()).toBe(before);
  });

  it("fails with invalid_token for an attempt without a room entry, sending nothing", async () => {
    await linked(() => ok({}));
    expect(await enterRoomSection("missing", "listening")).toEqual({ ok: false, code: "invalid_token" });
    expect(fake.calls).toHaveLength(0);
  });
});

describe("reconciling a section's work with the centre", () => {
  const work = (answers: Record<string, string>, more: Partial<WorkRecord> = {}): WorkRecord => ({
    answers,
    flags: [3],
    highlights: {},
    ...more,
  });

  it("keeps a local record newer than the centre's exactly as it is", () => {
    const local = work({ "1": "local" }, { seq: 12, savedSeq: 8 });
    expect(reconcileWork(local, 9, { "1": "centre" })).toBe(local);
  });

  it.each([
    [
      "an older local record",
      work({ "1": "local", "2": "mine" }, { seq: 5 }),
      9,
      { seq: 9, savedSeq: 9, savedAnswers: { "1": "centre" } },
    ],
    [
      "a record as new as the centre's",
      work({ "1": "local", "2": "mine" }, { seq: 9 }),
      9,
      { seq: 9, savedSeq: 9, savedAnswers: { "1": "centre" } },
    ],
    [
      "no local change number",
      work({ "1": "local", "2": "mine" }),
      9,
      { seq: 9, savedSeq: 9, savedAnswers: { "1": "centre" } },
    ],
  ])("lets the centre's answers win over %s", (_name, local, seq, numbers) => {
    expect(reconcileWork(local, seq, { "1": "centre" })).toEqual({
      answers: { "1": "centre", "2": "mine" },
      flags: [3],
      highlights: {},
      ...numbers,
    });
  });

  it("starts an empty record when neither side has anything", () => {
    expect(reconcileWork(undefined, null, {})).toEqual({
      answers: {},
      flags: [],
      highlights: {},
      seq: -1,
      savedSeq: -1,
    });
  });
});

describe("handing a section in", () => {
  const noWait = vi.fn(async () => undefined);

  function submitting(answers: Answer[], afterwards: Answer = refused(503, "server_error")) {
    const queue = [...answers];
    return (call: SentCall) => (call.url.endsWith("/submit/") ? (queue.shift() ?? afterwards) : afterwards);
  }

  it("stores the attempt of the first accepted request, retrying while the centre is unreachable", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("h3", [section("reading", "in_progress")]));
    const done = attemptWith("h3", [section("reading", "submitted")], "submitted");
    await linked(submitting([refused(503, "server_error"), refused(429, "rate_limited"), ok({ attempt: done })]));
    noWait.mockClear();
    expect(await handInRoomSection("h3", "reading", "student", noWait)).toMatchObject({ status: "submitted" });
    expect(sent()).toEqual(Array(3).fill(`POST ${ENTRY_BASE}public/apps/diraz/attempts/h3/sections/reading/submit/`));
    // One hand-in: every request carries the same idempotency key.
    expect(new Set(fake.calls.map((call) => call.options.idempotency)).size).toBe(1);
    expect(noWait.mock.calls).toEqual([[1200], [2400]]);
    expect(findRoom("h3")?.attempt.status).toBe("submitted");
  });

  const DOWN = { status: 0, body: null };

  it.each([
    ["a refusal of the student's hand-in", "student", refused(409, "section_closed"), 1],
    ["section_not_started", "time_up", refused(409, "section_not_started"), 1],
    ["a missing attempt", "time_up", refused(404, "not_found"), 1],
    ["four refusals at time-up", "time_up", refused(409, "section_closed"), 4],
    ["four failures to reach the centre", "student", DOWN, 4],
  ] as const)("stops after %s and reads the attempt again", async (_name, reason, answer, requests) => {
    putRoomAttempt(ENTRY_BASE, attemptWith("h4", [section("reading", "in_progress")]));
    const read = attemptWith("h4", [section("reading", "submitted")]);
    await linked((call) => {
      if (call.method === "GET") return ok(read);
      if (answer === DOWN) throw new Error("no connection");
      return answer;
    });
    expect(await handInRoomSection("h4", "reading", reason, noWait)).toMatchObject({
      sections: [{ state: "submitted" }],
    });
    expect(fake.calls.filter((call) => call.method === "POST")).toHaveLength(requests);
    expect(sent().at(-1)).toBe(`GET ${ENTRY_BASE}public/apps/diraz/attempts/h4/`);
    expect(findRoom("h4")?.attempt.sections[0]?.state).toBe("submitted");
  });

  it("gives nothing and keeps the stored attempt when the centre cannot be reached at all", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("h5", [section("reading", "in_progress")]));
    await linked(() => refused(503, "server_error"));
    expect(await handInRoomSection("h5", "reading", "time_up", noWait)).toBeNull();
    expect(fake.calls).toHaveLength(5);
    expect(findRoom("h5")?.attempt.sections[0]?.state).toBe("in_progress");
  });
});

describe("handing in the whole test", () => {
  it("stores the attempt the centre returns", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("h1", [section("listening", "in_progress")]));
    await linked(() => ok({ attempt: attemptWith("h1", [section("listening", "submitted")], "submitted") }));
    expect(await submitRoomAttempt("h1")).toMatchObject({ ok: true, data: { status: "submitted" } });
    expect(sent()).toEqual([`POST ${ENTRY_BASE}public/apps/diraz/attempts/h1/submit/`]);
    expect(findRoom("h1")?.attempt.status).toBe("submitted");
  });

  it("passes a refusal on and keeps the attempt in progress", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("h2", []));
    await linked(() => refused(409, "attempt_submitted"));
    expect(await submitRoomAttempt("h2")).toMatchObject({ ok: false, error: { code: "attempt_submitted" } });
    expect(findRoom("h2")?.attempt.status).toBe("in_progress");
  });

  const LOST = "lost";
  const handedIn = attemptWith("h3", [section("listening", "submitted")], "submitted");
  const stillOpen = attemptWith("h3", [section("listening", "in_progress")]);
  it.each([
    [
      "the bare attempt instead of {attempt}",
      () => ok(handedIn),
      handedIn,
      { ok: true, data: { status: "submitted" } },
    ],
    ["a lost reply", LOST, handedIn, { ok: true, data: { status: "submitted" } }],
    ["a reply in another shape", () => ok({ done: true }), stillOpen, { ok: false, error: { code: "unknown" } }],
    ["a lost reply", LOST, stillOpen, { ok: false, error: { code: "network" } }],
  ] as const)("re-reads the attempt after %s and shows what is true", async (_name, answer, read, expected) => {
    putRoomAttempt(ENTRY_BASE, attemptWith("h3", [section("listening", "in_progress")]));
    await linked((call) => {
      if (call.method === "GET") return ok(read);
      if (answer === LOST) throw new Error("no connection");
      return answer();
    });
    expect(await submitRoomAttempt("h3")).toMatchObject(expected);
    expect(sent().at(-1)).toBe(`GET ${ENTRY_BASE}public/apps/diraz/attempts/h3/`);
    expect(findRoom("h3")?.attempt.status).toBe(read.status);
  });
});
