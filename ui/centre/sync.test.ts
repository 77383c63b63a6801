import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { findRoom, library, putRoomAttempt } from "../library/library";
import type { CentreAttempt, CentreAttemptSection } from "../library/records";
import { centreAttempt } from "../library/testing";
import { installBridge } from "../shell/bridge";
import { startPrefs } from "../shell/prefs";
import { resetClockOffset, serverClockOffset } from "./clock";
import { connectCentre, disconnectCentre } from "./link";
import { nextRoomSection, refreshAttempt, startRoomSection, submitRoomAttempt } from "./sync";
import { CentreBridge, ME, type SentCall } from "./testing";

const LINK_BASE = "http://127.0.0.1:8151/api/v1/";
// The centre the entry was joined at; requests for the attempt go there.
const ENTRY_BASE = "http://127.0.0.1:9000/api/v1/";

const section = (name: CentreAttemptSection["section"], state: string, more: Partial<CentreAttemptSection> = {}) => ({
  section: name,
  state,
  minutes: 30,
  review_minutes: 2,
  answered: 0,
  started_at: null,
  deadline: null,
  seconds_left: null,
  seq: null,
  ...more,
});

function attemptWith(id: string, sections: CentreAttemptSection[], status = "in_progress"): CentreAttempt {
  return { ...centreAttempt(id, "2025-03-07T08:00:00Z"), status, sections };
}

const ok = (data: unknown) => ({ status: 200, body: { success: true, data } });
const refused = (status: number, code: string) => ({ status, body: { success: false, code } });

let fake: CentreBridge;
type Answer = { status: number; body: unknown };

async function linked(handler: (call: SentCall) => Answer) {
  fake = new CentreBridge((call) => (call.url.endsWith("diraz/me/") ? ME : handler(call)));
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
    fake = new CentreBridge();
    installBridge(fake);
    expect(await refreshAttempt("r1")).toMatchObject({ ok: false, error: { code: "invalid_token", status: 401 } });
    expect(fake.calls).toHaveLength(0);
  });
});

describe("starting a room section", () => {
  const content = { parts: [] };

  it("starts a section not yet started on the entry's centre and keeps the attempt and the content", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("s1", [section("listening", "not_started")]));
    const started = attemptWith("s1", [section("listening", "in_progress")]);
    await linked(() => ok({ attempt: started, package: { section: "listening", content, media: {} } }));
    const result = await startRoomSection("s1", "listening");
    expect(result).toEqual({ ok: true, notice: "exam_unavailable" });
    expect(sent()).toEqual([`POST ${ENTRY_BASE}public/apps/diraz/attempts/s1/sections/listening/start/`]);
    expect(fake.calls[0]?.options.body).toEqual({});
    expect(findRoom("s1")).toMatchObject({
      attempt: { sections: [{ state: "in_progress" }] },
      content: { listening: content },
    });
  });

  it("resumes a section in progress from the package", async () => {
    putRoomAttempt(
      ENTRY_BASE,
      attemptWith("s2", [section("listening", "submitted"), section("reading", "in_progress")]),
    );
    const current = attemptWith("s2", [
      section("listening", "submitted"),
      section("reading", "in_progress", { answered: 3 }),
    ]);
    await linked(() =>
      ok({
        attempt: current,
        sections: [{ section: "reading", content, media: {} }],
        answers: { reading: { "1": "A" } },
      }),
    );
    expect(await startRoomSection("s2", "reading")).toEqual({ ok: true, notice: "exam_unavailable" });
    expect(sent()).toEqual([`GET ${ENTRY_BASE}public/apps/diraz/attempts/s2/package/`]);
    expect(findRoom("s2")).toMatchObject({
      attempt: { sections: [{}, { answered: 3 }] },
      content: { reading: content },
    });
  });

  it("stays on the sitting screen with the refreshed attempt when the package lacks the section", async () => {
    putRoomAttempt(ENTRY_BASE, attemptWith("s3", [section("reading", "in_progress")]));
    const closed = attemptWith("s3", [section("reading", "submitted")]);
    await linked(() => ok({ attempt: closed, sections: [], answers: {} }));
    expect(await startRoomSection("s3", "reading")).toEqual({ ok: true });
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
    expect(await startRoomSection("s4", "writing")).toEqual({ ok: false, code });
    expect(library.get()).toBe(before);
  });

  it("fails with invalid_token for an attempt without a room entry, sending nothing", async () => {
    await linked(() => ok({}));
    expect(await startRoomSection("missing", "listening")).toEqual({ ok: false, code: "invalid_token" });
    expect(fake.calls).toHaveLength(0);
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
});
