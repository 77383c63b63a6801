import { afterEach, beforeAll, describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import ru from "../assets/i18n/ru.json";
import uz from "../assets/i18n/uz.json";
import { library } from "../library/library";
import { centreAttempt } from "../library/testing";
import type { CentreAttempt } from "../library/records";
import { installBridge } from "../shell/bridge";
import type { Messages } from "../shell/i18n";
import { startPrefs, updatePrefs } from "../shell/prefs";
import { resetClockOffset, serverClockOffset, updateClockOffset } from "./clock";
import { connectCentre, disconnectCentre } from "./link";
import {
  backspaceInCell,
  clearCell,
  joinRoom,
  lookupRoom,
  opensNote,
  pasteIntoCell,
  recentChip,
  roomDigits,
  shortTime,
  typeIntoCell,
} from "./roomJoin";
import { ME } from "./testing";
import { TestBridge, type SentCall } from "../shell/testing";

const CATALOGS = { en, ru, uz } as unknown as Record<"en" | "ru" | "uz", Messages>;

describe("the room code", () => {
  it.each([
    ["cv-48 27", "4827"],
    ["CV4827", "4827"],
    ["4827", "4827"],
    ["48", "48"],
    ["4 8 2 7 9 1", "4827"],
    ["48270", "4827"],
    ["cv-", ""],
    ["", ""],
  ])("%j gives %j", (text, digits) => {
    expect(roomDigits(text)).toBe(digits);
  });
});

describe("the code input's rules", () => {
  it.each([
    ["typing into the first empty cell", "", 0, "4", "", { value: "4", focus: 1 }],
    ["typing the fourth digit keeps the focus on the last cell", "482", 3, "7", "", { value: "4827", focus: 3 }],
    ["typing over a digit drops what followed it", "1234", 1, "29", "2", { value: "19", focus: 2 }],
    ["typing before the new digit in a cell", "1234", 1, "92", "2", { value: "19", focus: 2 }],
    ["typing several digits at once", "1", 1, "234", "", { value: "1234", focus: 3 }],
    ["typing into the empty cell after the last digit", "48", 2, "2", "", { value: "482", focus: 3 }],
    ["typing past four digits is cut", "12", 2, "3456", "", { value: "1234", focus: 3 }],
  ])("%s", (_name, value, position, content, previous, expected) => {
    expect(typeIntoCell(value, position, content, previous)).toEqual(expected);
  });

  it("ignores typing without digits", () => {
    expect(typeIntoCell("12", 2, "a", "")).toBeNull();
    expect(typeIntoCell("12", 1, "2x", "2")).toBeNull();
  });

  it.each([
    ["clearing a middle cell moves the later digits left", clearCell("4827", 1), { value: "427", focus: 1 }],
    ["backspace in a filled cell removes its digit", backspaceInCell("4827", 2), { value: "487", focus: 2 }],
    ["backspace in the empty third cell of 48 removes the 8", backspaceInCell("48", 2), { value: "4", focus: 1 }],
    ["backspace in the empty first cell changes nothing", backspaceInCell("", 0), { value: "", focus: 0 }],
    ["pasting a whole code fills every cell", pasteIntoCell("1", 2, "cv-4827"), { value: "4827", focus: 3 }],
    ["pasting part of a code types it into the cell", pasteIntoCell("1", 1, "x2-3"), { value: "123", focus: 3 }],
  ])("%s", (_name, edit, expected) => {
    expect(edit).toEqual(expected);
  });
});

describe("the short time form", () => {
  const now = new Date(2025, 2, 7, 9, 30).getTime();
  it.each([
    ["uz", new Date(2025, 2, 7, 14, 5), "14:05"],
    ["en", new Date(2025, 2, 7, 0, 0), "00:00"],
    ["uz", new Date(2025, 2, 5, 14, 5), "5.03, 14:05"],
    ["en", new Date(2025, 2, 8, 18, 0), "8 Mar, 18:00"],
    ["ru", new Date(2025, 2, 8, 18, 0), "8 мар., 18:00"],
  ] as const)("%s %s", (lang, at, expected) => {
    expect(shortTime(lang, at.getTime(), now)).toBe(expected);
  });

  it.each([
    ["en", new Date(2025, 2, 7, 14, 5), "This room opens at 14:05. Come back then — or ask your teacher."],
    ["en", new Date(2025, 2, 8, 18, 0), "This room opens on 8 Mar at 18:00. Come back then — or ask your teacher."],
    [
      "ru",
      new Date(2025, 2, 8, 18, 0),
      "Комната откроется 8 мар. в 18:00. Возвращайтесь к этому времени или спросите преподавателя.",
    ],
    [
      "uz",
      new Date(2025, 2, 5, 9, 0),
      "Bu xona 5.03 kuni soat 09:00 da ochiladi. O‘shanda qayting yoki o‘qituvchingizdan so‘rang.",
    ],
  ] as const)("the opening note in %s for %s", (lang, at, expected) => {
    resetClockOffset();
    expect(opensNote(CATALOGS[lang], lang, at.toISOString(), now)).toBe(expected);
  });
});

describe("the server clock offset", () => {
  afterEach(resetClockOffset);
  const withDeadline = (deadline: string, secondsLeft: number): CentreAttempt => ({
    ...centreAttempt("a", "2025-03-07T08:00:00Z"),
    sections: [
      {
        section: "listening",
        state: "submitted",
        minutes: 30,
        review_minutes: 2,
        answered: 40,
        started_at: null,
        deadline: "2025-01-01T00:00:00Z",
        seconds_left: 0,
        seq: 1,
      },
      {
        section: "reading",
        state: "in_progress",
        minutes: 60,
        review_minutes: null,
        answered: 0,
        started_at: null,
        deadline,
        seconds_left: secondsLeft,
        seq: null,
      },
    ],
  });
  const now = Date.parse("2025-03-07T09:00:00Z");

  it("stays at 0 for a clock in step and follows a clock 5 s behind", () => {
    updateClockOffset(withDeadline("2025-03-07T09:10:00Z", 600), now);
    expect(serverClockOffset.get()).toBe(0);
    updateClockOffset(withDeadline("2025-03-07T09:10:05Z", 600), now);
    expect(serverClockOffset.get()).toBe(4500);
    // A change of a second or less is not worth moving the deadline for.
    updateClockOffset(withDeadline("2025-03-07T09:10:06Z", 600), now);
    expect(serverClockOffset.get()).toBe(4500);
  });
});

describe("lookup and join", () => {
  const TOKEN = "token-1";
  let fake: TestBridge;
  const attempt = centreAttempt("att-1", "2025-03-07T08:00:00Z", "CV-4827");
  const room = attempt.room;

  beforeAll(() => {
    startPrefs({ storage: null, matchMedia: null, root: null });
  });

  async function linked(handler: (call: SentCall) => { status: number; body: unknown }) {
    fake = new TestBridge({ centre: (call) => (call.url.endsWith("diraz/me/") ? ME : handler(call)) });
    installBridge(fake);
    await connectCentre("127.0.0.1:8151", TOKEN);
  }

  afterEach(async () => {
    await disconnectCentre();
    installBridge(undefined);
  });

  it("fail at once without a centre link", async () => {
    fake = new TestBridge();
    installBridge(fake);
    expect(await lookupRoom("CV-4827")).toMatchObject({ ok: false, error: { code: "invalid_token", status: 401 } });
    expect(await joinRoom("CV-4827", "Ann")).toMatchObject({ ok: false, error: { code: "invalid_token" } });
    expect(fake.calls).toHaveLength(0);
  });

  it("a lookup that finds the student's attempt stores it as a room entry", async () => {
    await linked(() => ({
      status: 200,
      body: { success: true, data: { room, attempt, can_join: false, reason: null } },
    }));
    const result = await lookupRoom("CV-4827");
    expect(result).toMatchObject({ ok: true, data: { attempt: { id: "att-1" }, can_join: false } });
    expect(library.get().rooms.find((e) => e.attemptId === "att-1")).toMatchObject({
      base: "http://127.0.0.1:8151/api/v1/",
      code: "CV-4827",
    });
  });

  it("a lookup error passes the centre's code on", async () => {
    await linked(() => ({ status: 404, body: { success: false, code: "room_not_found", message: "No room" } }));
    expect(await lookupRoom("CV-0000")).toMatchObject({ ok: false, error: { code: "room_not_found", status: 404 } });
  });

  it("joining sends the feedback language in effect and the trimmed name, and stores the attempt", async () => {
    updatePrefs({ lang: "ru", feedbackLanguage: "auto" });
    const joined = { ...attempt, id: "att-2" };
    await linked(() => ({ status: 201, body: { success: true, data: { attempt: joined } } }));
    const result = await joinRoom("CV-4827", "  Ann Example ");
    expect(result).toMatchObject({ ok: true, data: { id: "att-2" } });
    const call = fake.calls.at(-1);
    expect(call?.url).toBe("http://127.0.0.1:8151/api/v1/public/apps/diraz/rooms/CV-4827/join/");
    expect(call?.options.body).toEqual({ feedback_language: "ru", name: "Ann Example" });
    expect(library.get().rooms[0]?.attemptId).toBe("att-2");
  });

  it("joining without a name sends no name, and a refused join stores nothing", async () => {
    updatePrefs({ lang: "en", feedbackLanguage: "uz" });
    await linked(() => ({ status: 403, body: { success: false, code: "not_invited" } }));
    const before = library.get();
    expect(await joinRoom("CV-7340", "  ")).toMatchObject({ ok: false, error: { code: "not_invited", status: 403 } });
    expect(fake.calls.at(-1)?.options.body).toEqual({ feedback_language: "uz" });
    expect(library.get()).toBe(before);
  });
});

describe("the chip of a recent room", () => {
  const entry = (status: string, results: Record<string, unknown> | null) => ({
    attemptId: "a",
    base: "b",
    code: "CV-1",
    joinedAt: 0,
    updatedAt: 0,
    work: {},
    attempt: { ...centreAttempt("a", null), status, results },
  });
  it.each([
    ["in progress", entry("in_progress", null), { kind: "inProgress" }],
    ["released with an overall band", entry("submitted", { overall: { band: 6.5 } }), { kind: "band", band: "6.5" }],
    ["handed in, not released", entry("submitted", null), { kind: "awaiting" }],
    ["released without an overall band", entry("closed", { overall: { band: null } }), { kind: "awaiting" }],
  ])("%s", (_name, e, chip) => {
    expect(recentChip(e)).toEqual(chip);
  });
});
