import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClockOffset } from "../centre/clock";
import { connectCentre, disconnectCentre } from "../centre/link";
import { receiptCode } from "../centre/receipt";
import { ME } from "../centre/testing";
import { findRoom, putRoomAttempt, updateRoomWork } from "../library/library";
import type { CentreAttempt, CentreAttemptSection, WorkRecord } from "../library/records";
import { attemptSection, centreAttempt } from "../library/testing";
import { setAnswer } from "../library/work";
import { installBridge } from "../shell/bridge";
import { closeAnyway, forgetCloseFlushes } from "../shell/closing";
import type { NavState } from "../shell/navigation";
import { startPrefs } from "../shell/prefs";
import { createExamRuntime } from "./runtime";
import { createRoomSitting } from "./roomSitting";
import { TestBridge, type SentCall } from "../shell/testing";

const BASE = "http://127.0.0.1:8151/api/v1/";
const API = `${BASE}public/apps/diraz/attempts/`;
const NOW = Date.parse("2026-03-07T09:00:00Z");

const readingContent = { passages: [] };
const listeningContent = { parts: [] };

function section(name: CentreAttemptSection["section"], state: string, more: Partial<CentreAttemptSection> = {}) {
  return attemptSection(name, state, { minutes: 60, ...more });
}

function attempt(id: string, sections: CentreAttemptSection[], status = "in_progress"): CentreAttempt {
  return { ...centreAttempt(id, "2026-03-07T08:00:00Z"), status, sections };
}

/** The centre's reading section, running with an hour left on a clock `ahead` ms ahead of this one. */
function runningReading(more: Partial<CentreAttemptSection> = {}, ahead = 0) {
  return section("reading", "in_progress", {
    deadline: new Date(NOW + ahead + 3_600_000).toISOString(),
    seconds_left: 3600,
    ...more,
  });
}

const ok = (data: unknown) => ({ status: 200, body: { success: true, data } });
const refused = (status: number, code: string) => ({ status, body: { success: false, code } });
type Answer = { status: number; body: unknown };

let fake: TestBridge;
const sentOf = (method: string) => fake.calls.filter((call) => call.method === method);
const uploads = () => sentOf("PUT").map((call) => call.options.body);

async function centre(handler: (call: SentCall) => Answer | Promise<Answer>) {
  fake = new TestBridge({ centre: (call) => (call.url.endsWith("diraz/me/") ? ME : handler(call)) });
  installBridge(fake);
  await connectCentre("127.0.0.1:8151", "token-1");
  fake.calls.length = 0;
}

function setup() {
  const places: NavState[] = [];
  const runtime = createExamRuntime({ navigate: (next) => places.push(next), now: () => Date.now() });
  const prepared: unknown[] = [];
  const repairs: unknown[][] = [];
  const sitting = createRoomSitting({
    runtime,
    navigate: (next) => places.push(next),
    media: {
      prepare: async (...args) => {
        prepared.push(args);
        return { "part1.ogg": "blob:part1" };
      },
      repair: async (...args) => {
        repairs.push(args);
        return "blob:again";
      },
    },
    now: () => Date.now(),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
  return { runtime, sitting, places, prepared, repairs };
}

beforeAll(() => {
  startPrefs({ storage: null, matchMedia: null, root: null });
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(NOW);
});

afterEach(async () => {
  forgetCloseFlushes();
  vi.useRealTimers();
  resetClockOffset();
  await disconnectCentre();
  installBridge(undefined);
});

describe("starting a room section", () => {
  it("opens the exam screen on the centre's section, deadline and media", async () => {
    putRoomAttempt(BASE, attempt("r1", [section("listening", "not_started"), section("reading", "not_started")]));
    // The centre's clock runs 5 s ahead of this computer's.
    const started = attempt("r1", [
      section("listening", "in_progress", {
        deadline: new Date(NOW + 5_000 + 1_920_000).toISOString(),
        seconds_left: 1920,
      }),
      section("reading", "not_started"),
    ]);
    const pkg = {
      section: "listening",
      content: listeningContent,
      media: { "part1.ogg": { url: "http://127.0.0.1:8151/media/part1.ogg", content_type: "audio/ogg" } },
      media_expires_in: 300,
      listening_policy: { pause_allowed: true, replay_allowed: false },
    };
    await centre(() => ok({ attempt: started, package: pkg }));
    const { runtime, sitting, places, prepared, repairs } = setup();

    expect(await sitting.startRoomSection("r1", "listening")).toEqual({ ok: true });
    const live = runtime.liveSection.get();
    expect(live).toMatchObject({
      kind: "room",
      id: "r1",
      section: "listening",
      order: ["listening", "reading"],
      title: "Mock test",
      candidate: "Ann Example",
      content: listeningContent,
      media: { "part1.ogg": "blob:part1" },
      policy: { pause: true, replay: false },
      proctored: true,
      code: "CV-4827",
    });
    // About 4.5 s earlier than the centre's deadline read on this clock.
    expect(live?.deadline).toBe(NOW + 1_920_000 + 500);
    expect(prepared).toEqual([["r1", "listening", pkg, NOW]]);
    expect(await live?.repair("part1.ogg", "blob:part1")).toBe("blob:again");
    expect(repairs).toEqual([["r1", "listening", "part1.ogg", "blob:part1"]]);
    expect(places).toEqual([{ screen: "exam" }]);
    expect(runtime.syncState.get().state).toBe("saved");
    expect(runtime.canLeave()).toBe(false);
  });

  it("takes the room's listening policy when the package has none", async () => {
    putRoomAttempt(BASE, attempt("r2", [section("reading", "not_started")]));
    const room = { ...centreAttempt("r2", null).room, listening_policy: { pause_allowed: true, replay_allowed: true } };
    const started = { ...attempt("r2", [runningReading()]), room };
    await centre(() => ok({ attempt: started, package: { section: "reading", content: readingContent, media: {} } }));
    const { runtime, sitting } = setup();
    await sitting.startRoomSection("r2", "reading");
    expect(runtime.liveSection.get()?.policy).toEqual({ pause: true, replay: true });
  });

  it("sends the student back to the sitting screen when the package no longer has the section", async () => {
    putRoomAttempt(BASE, attempt("r3", [section("reading", "in_progress")]));
    await centre(() => ok({ attempt: attempt("r3", [section("reading", "submitted")]), sections: [], answers: {} }));
    const { runtime, sitting, places, prepared } = setup();
    expect(await sitting.startRoomSection("r3", "reading")).toEqual({ ok: true });
    expect(runtime.liveSection.get()).toBeNull();
    expect(prepared).toEqual([]);
    expect(places).toEqual([{ screen: "sitting", kind: "room", id: "r3" }]);
    expect(findRoom("r3")?.attempt.sections[0]?.state).toBe("submitted");
  });

  it("passes a refusal on without opening anything", async () => {
    putRoomAttempt(BASE, attempt("r4", [section("reading", "not_started")]));
    await centre(() => refused(409, "section_order"));
    const { runtime, sitting, places } = setup();
    expect(await sitting.startRoomSection("r4", "reading")).toEqual({ ok: false, code: "section_order" });
    expect(runtime.liveSection.get()).toBeNull();
    expect(places).toEqual([]);
  });
});

describe("resuming a room section", () => {
  function resume(id: string, local: WorkRecord, centreSeq: number, saved: Record<string, string>) {
    putRoomAttempt(BASE, attempt(id, [runningReading()]));
    updateRoomWork(id, "reading", () => local);
    return centre((call) =>
      call.method === "PUT"
        ? ok({ accepted: true })
        : ok({
            attempt: attempt(id, [runningReading({ seq: centreSeq })]),
            sections: [{ section: "reading", content: readingContent, media: {} }],
            answers: { reading: saved },
          }),
    );
  }

  it("keeps a newer local record untouched and uploads it 200 ms after the screen opens", async () => {
    const local: WorkRecord = { answers: { "1": "local" }, flags: [2], highlights: {}, seq: 12, savedSeq: 8 };
    await resume("u1", local, 9, { "1": "centre" });
    const { runtime, sitting } = setup();
    await sitting.startRoomSection("u1", "reading");
    expect(runtime.currentWork.get()).toEqual(local);
    await vi.advanceTimersByTimeAsync(199);
    expect(uploads()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(uploads()).toEqual([{ section: "reading", answers: { "1": "local" }, seq: 12 }]);
    expect(sentOf("PUT")[0]?.url).toBe(`${API}u1/answers/`);
    expect(findRoom("u1")?.work.reading).toMatchObject({ seq: 12, savedSeq: 12, savedAt: NOW + 200 });
  });

  it("takes the centre's answers over older local ones and uploads nothing", async () => {
    const local: WorkRecord = { answers: { "1": "local", "2": "mine" }, flags: [], highlights: {}, seq: 5 };
    await resume("u2", local, 9, { "1": "centre" });
    const { runtime, sitting } = setup();
    await sitting.startRoomSection("u2", "reading");
    const expected = {
      answers: { "1": "centre", "2": "mine" },
      flags: [],
      highlights: {},
      seq: 9,
      savedSeq: 9,
      savedAnswers: { "1": "centre" },
    };
    expect(runtime.currentWork.get()).toEqual(expected);
    expect(findRoom("u2")?.work.reading).toEqual(expected);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(uploads()).toEqual([]);
  });
});

describe("working in a room section", () => {
  async function started(id: string, more: (call: SentCall) => Answer | undefined = () => undefined) {
    putRoomAttempt(BASE, attempt(id, [section("reading", "not_started"), section("writing", "not_started")]));
    await centre(
      (call) =>
        more(call) ??
        (call.method === "PUT"
          ? ok({ accepted: true })
          : ok({
              attempt: attempt(id, [runningReading(), section("writing", "not_started")]),
              package: { section: "reading", content: readingContent, media: {} },
            })),
    );
    const t = setup();
    await t.sitting.startRoomSection(id, "reading");
    return t;
  }

  it("numbers and stores each change and uploads all answers 700 ms after the last", async () => {
    const { runtime } = await started("w1");
    runtime.updateWork(setAnswer(1, "A"));
    await vi.advanceTimersByTimeAsync(300);
    runtime.updateWork(setAnswer(2, "TRUE"));
    expect(findRoom("w1")?.work.reading).toMatchObject({ answers: { "1": "A", "2": "TRUE" }, seq: 1 });
    await vi.advanceTimersByTimeAsync(699);
    expect(uploads()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(uploads()).toEqual([{ section: "reading", answers: { "1": "A", "2": "TRUE" }, seq: 1 }]);
    expect(runtime.syncState.get().state).toBe("saved");
  });

  it("shows the offline state while the centre cannot be reached, and the closed state once it closes the section", async () => {
    let reply: Answer = { status: 503, body: null };
    const { runtime } = await started("w2", (call) => (call.method === "PUT" ? reply : undefined));
    runtime.updateWork(setAnswer(1, "A"));
    await vi.advanceTimersByTimeAsync(700);
    expect(runtime.syncState.get().state).toBe("offline");
    reply = refused(409, "section_closed");
    await vi.advanceTimersByTimeAsync(3000);
    expect(runtime.syncState.get().state).toBe("closed");
    runtime.updateWork(setAnswer(2, "B"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(uploads()).toHaveLength(2);
  });

  it("flushes the last answers, hands the section in and returns to the sitting screen", async () => {
    const { runtime, places } = await started("w3", (call) =>
      call.url.endsWith("/submit/")
        ? ok({ attempt: attempt("w3", [section("reading", "submitted"), section("writing", "not_started")]) })
        : undefined,
    );
    runtime.updateWork(setAnswer(1, "A"));
    await runtime.handIn("student");
    expect(fake.calls.map((call) => `${call.method} ${call.url}`)).toEqual([
      `POST ${API}w3/sections/reading/start/`,
      `PUT ${API}w3/answers/`,
      `POST ${API}w3/sections/reading/submit/`,
    ]);
    expect(runtime.liveSection.get()).toBeNull();
    expect(places.at(-1)).toEqual({ screen: "sitting", kind: "room", id: "w3" });
    expect(findRoom("w3")?.attempt.sections[0]?.state).toBe("submitted");
    // The receipt says what the centre acknowledged: the one answer under the first change number.
    expect(findRoom("w3")?.work.reading?.receipt).toEqual({
      answers: 1,
      seq: 0,
      at: Date.now(),
      code: await receiptCode({ "1": "A" }, 0),
    });
    // The upload timer of the last change went with the section.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(uploads()).toHaveLength(1);
  });

  it("closing the window sends the answers still waiting for their upload timer, then lets it go", async () => {
    const { runtime } = await started("close-1");
    fake.shell = vi.fn(async () => null);
    runtime.updateWork(setAnswer(1, "A"));
    runtime.updateWork(setAnswer(2, "B"));
    expect(uploads()).toEqual([]);
    const saveNow = vi.fn(async () => undefined);
    await closeAnyway({ saveNow });
    expect(uploads()).toEqual([{ section: "reading", answers: { "1": "A", "2": "B" }, seq: 1 }]);
    expect(findRoom("close-1")?.work.reading).toMatchObject({ seq: 1, savedSeq: 1 });
    // The library is saved again after the upload, so the file knows the centre has them.
    expect(saveNow).toHaveBeenCalledTimes(2);
    expect(fake.shell).toHaveBeenLastCalledWith("window.destroy", {});
  });

  it("a section handed in no longer holds up a close", async () => {
    const { runtime } = await started("close-2", (call) =>
      call.url.endsWith("/submit/")
        ? ok({ attempt: attempt("close-2", [section("reading", "submitted"), section("writing", "not_started")]) })
        : undefined,
    );
    await runtime.handIn("student");
    fake.shell = vi.fn(async () => null);
    const before = fake.calls.length;
    const saveNow = vi.fn(async () => undefined);
    await closeAnyway({ saveNow });
    expect(fake.calls.length).toBe(before);
    expect(saveNow).toHaveBeenCalledTimes(1);
  });

  it("moves on to the results once the last section is handed in", async () => {
    const { runtime, places } = await started("w4", (call) =>
      call.url.endsWith("/submit/")
        ? ok({
            attempt: attempt("w4", [section("reading", "submitted"), section("writing", "submitted")], "submitted"),
          })
        : undefined,
    );
    await runtime.handIn("student");
    expect(places.at(-1)).toEqual({ screen: "results", kind: "room", id: "w4" });
  });

  it.each([
    { failedUploads: Infinity, uploads: 7, handIns: 0, state: "in_progress" },
    { failedUploads: 4, uploads: 5, handIns: 1, state: "submitted" },
  ])(
    "hands a student's section in only once the centre holds the last answers ($failedUploads uploads fail)",
    async ({ failedUploads, uploads: expectedUploads, handIns, state }) => {
      let puts = 0;
      const { runtime, places } = await started("w6", (call) => {
        if (call.method === "PUT") return (puts += 1) <= failedUploads ? { status: 503, body: null } : undefined;
        if (call.url.endsWith("/submit/"))
          return ok({ attempt: attempt("w6", [section("reading", "submitted"), section("writing", "not_started")]) });
        // The attempt as it stands on the centre: the reading section still open.
        if (call.method === "GET") return ok(attempt("w6", [runningReading(), section("writing", "not_started")]));
        return undefined;
      });
      runtime.updateWork(setAnswer(1, "A"));
      const handing = runtime.handIn("student");
      await vi.advanceTimersByTimeAsync(30_000);
      await handing;
      const sent = fake.calls.filter((call) => call.method === "PUT" || call.url.endsWith("/submit/"));
      expect(sent.filter((call) => call.method === "PUT")).toHaveLength(expectedUploads);
      // No hand-in goes out before the last upload was accepted.
      expect(sent.slice(expectedUploads).map((call) => call.method)).toEqual(Array(handIns).fill("POST"));
      expect(runtime.liveSection.get()).toBeNull();
      expect(places.at(-1)).toEqual({ screen: "sitting", kind: "room", id: "w6" });
      expect(findRoom("w6")?.attempt.sections[0]?.state).toBe(state);
      expect(findRoom("w6")?.work.reading?.answers).toEqual({ "1": "A" });
    },
  );

  it("at time-up with the centre unreachable tries three uploads and four hand-ins, then shows the last known state", async () => {
    let down = false;
    const { runtime, places } = await started("w5", () => (down ? { status: 503, body: null } : undefined));
    down = true;
    runtime.updateWork(setAnswer(1, "A"));
    const handing = runtime.handIn("time_up");
    await vi.advanceTimersByTimeAsync(30_000);
    await handing;
    expect(sentOf("PUT")).toHaveLength(3);
    expect(sentOf("POST").filter((call) => call.url.endsWith("/submit/"))).toHaveLength(4);
    expect(runtime.liveSection.get()).toBeNull();
    expect(places.at(-1)).toEqual({ screen: "sitting", kind: "room", id: "w5" });
    // The answers stay on this computer.
    expect(findRoom("w5")?.work.reading?.answers).toEqual({ "1": "A" });
    expect(findRoom("w5")?.attempt.sections[0]?.state).toBe("in_progress");
  });
});
