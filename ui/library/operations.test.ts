import { describe, expect, it } from "vitest";
import type { ReadingContent, WritingContent } from "../content/package";
import * as ops from "./operations";
import type { Library, RoomEntry } from "./records";
import { EMPTY_LIBRARY } from "./records";
import { centreAttempt, deepFreeze, practiceAttempt } from "./testing";
import { setAnswer, toggleFlag } from "./work";

const BASE = "https://centre.example/api/v1/";
const NOW = 1_000_000;

function library(practice = [practiceAttempt("b", 200), practiceAttempt("a", 100)], rooms: RoomEntry[] = []): Library {
  return deepFreeze({ practice, rooms });
}

const ids = (lib: Library) => lib.practice.map((a) => a.id);
const roomIds = (lib: Library) => lib.rooms.map((r) => r.attemptId);

describe("putPractice", () => {
  it.each([
    { name: "a newer attempt goes first", put: practiceAttempt("n", 300), order: ["n", "b", "a"] },
    { name: "an older attempt goes to its place", put: practiceAttempt("n", 150), order: ["b", "n", "a"] },
    { name: "an attempt as old as another comes before it", put: practiceAttempt("n", 100), order: ["b", "n", "a"] },
    {
      name: "an attempt with a known id replaces it",
      put: practiceAttempt("a", 100, { status: "submitted" }),
      order: ["b", "a"],
    },
    { name: "a replaced attempt moves when its createdAt changed", put: practiceAttempt("a", 900), order: ["a", "b"] },
  ])("$name", ({ put, order }) => {
    const next = ops.putPractice(library(), put, NOW);
    expect(ids(next)).toEqual(order);
    expect(ops.findPractice(next, put.id)).toEqual({ ...put, updatedAt: NOW });
  });

  it("puts attempts without a usable createdAt last", () => {
    const odd = { ...practiceAttempt("odd", 0), createdAt: "never" as unknown as number };
    const next = ops.putPractice(library([odd, practiceAttempt("a", 100)]), practiceAttempt("n", 50), NOW);
    expect(ids(next)).toEqual(["a", "n", "odd"]);
  });
});

describe("updatePractice", () => {
  it("replaces the attempt in its place and stamps it, whatever the change says", () => {
    const next = ops.updatePractice(
      library(),
      "a",
      (a) => ({ ...a, createdAt: 999, updatedAt: 1, status: "submitted" }),
      NOW,
    );
    expect(ids(next)).toEqual(["b", "a"]);
    expect(ops.findPractice(next, "a")).toMatchObject({ status: "submitted", updatedAt: NOW, createdAt: 999 });
    expect(ops.findPractice(next, "b")?.updatedAt).toBe(200);
  });

  it("changes nothing for an unknown id", () => {
    const before = library();
    expect(ops.updatePractice(before, "zz", () => practiceAttempt("zz", 1), NOW)).toBe(before);
  });

  it("stores a work change as the section's work record", () => {
    const next = ops.updatePractice(
      library(),
      "a",
      (a) => ({ ...a, work: { ...a.work, reading: toggleFlag(4)({ answers: {}, flags: [], highlights: {} }) } }),
      NOW,
    );
    expect(ops.findPractice(next, "a")?.work.reading?.flags).toEqual([4]);
  });
});

describe("removePractice", () => {
  it("removes the attempt and hands it back", () => {
    const { library: next, removed } = ops.removePractice(library(), "b");
    expect(ids(next)).toEqual(["a"]);
    expect(removed?.id).toBe("b");
  });

  it("changes nothing for an unknown id", () => {
    const before = library();
    const outcome = ops.removePractice(before, "zz");
    expect(outcome.library).toBe(before);
    expect(outcome.removed).toBeUndefined();
  });
});

describe("putRoomAttempt", () => {
  it("makes a new entry from the attempt, its members in their fixed order", () => {
    const attempt = centreAttempt("r1", "2025-03-07T09:00:00.250Z", "CV-4827");
    const next = ops.putRoomAttempt(EMPTY_LIBRARY, BASE, attempt, NOW);
    const entry = ops.findRoom(next, "r1");
    expect(entry).toEqual({
      attemptId: "r1",
      base: BASE,
      code: "CV-4827",
      joinedAt: Date.UTC(2025, 2, 7, 9, 0, 0, 250),
      updatedAt: NOW,
      attempt,
      work: {},
    });
    expect(Object.keys(entry ?? {})).toEqual(["attemptId", "base", "code", "joinedAt", "updatedAt", "attempt", "work"]);
  });

  it.each([null, "", "yesterday-ish"])("joins at the local time when started_at is %j", (started) => {
    const next = ops.putRoomAttempt(EMPTY_LIBRARY, BASE, centreAttempt("r1", started), NOW);
    expect(ops.findRoom(next, "r1")?.joinedAt).toBe(NOW);
  });

  it("refreshes a known entry: only the attempt and updatedAt change", () => {
    const first = ops.putRoomAttempt(EMPTY_LIBRARY, BASE, centreAttempt("r1", "2025-03-07T09:00:00Z", "CV-1111"), 5);
    const withWork = ops.updateRoomWork(first, "r1", "reading", setAnswer(1, "A"), 6);
    const refreshed = { ...centreAttempt("r1", "2025-04-01T00:00:00Z", "CV-2222"), status: "submitted" };
    const next = ops.putRoomAttempt(deepFreeze(withWork), "https://other.example/api/v1/", refreshed, NOW);
    const entry = ops.findRoom(next, "r1");
    expect(entry).toMatchObject({
      base: BASE,
      code: "CV-1111",
      joinedAt: Date.parse("2025-03-07T09:00:00Z"),
      updatedAt: NOW,
    });
    expect(entry?.attempt).toBe(refreshed);
    expect(entry?.work.reading?.answers).toEqual({ "1": "A" });
  });

  it("orders entries by joinedAt, newest first, the one just put first among equals", () => {
    let lib: Library = EMPTY_LIBRARY;
    lib = ops.putRoomAttempt(lib, BASE, centreAttempt("mid", "2025-03-02T00:00:00Z"), NOW);
    lib = ops.putRoomAttempt(lib, BASE, centreAttempt("old", "2025-03-01T00:00:00Z"), NOW);
    lib = ops.putRoomAttempt(lib, BASE, centreAttempt("new", "2025-03-03T00:00:00Z"), NOW);
    lib = ops.putRoomAttempt(lib, BASE, centreAttempt("twin", "2025-03-02T00:00:00Z"), NOW);
    expect(roomIds(lib)).toEqual(["new", "twin", "mid", "old"]);
    lib = ops.putRoomAttempt(lib, BASE, centreAttempt("mid", "2025-03-02T00:00:00Z"), NOW + 1);
    expect(roomIds(lib)).toEqual(["new", "mid", "twin", "old"]);
  });
});

describe("room content and work", () => {
  const reading: ReadingContent = { minutes: 60, passages: [] };
  const writing: WritingContent = { tasks: [] };
  const start = () => deepFreeze(ops.putRoomAttempt(EMPTY_LIBRARY, BASE, centreAttempt("r1", null), 5));

  it("setRoomContent keeps the other sections' content and does not stamp the entry", () => {
    let lib = ops.setRoomContent(start(), "r1", "reading", reading);
    lib = ops.setRoomContent(deepFreeze(lib), "r1", "writing", writing);
    const entry = ops.findRoom(lib, "r1");
    expect(entry?.content).toEqual({ reading, writing });
    expect(entry?.updatedAt).toBe(5);
    expect(Object.keys(entry ?? {}).at(-1)).toBe("content");
  });

  it("updateRoomWork starts from the empty record and stamps the entry", () => {
    const lib = ops.updateRoomWork(start(), "r1", "listening", (w) => ({ ...setAnswer(2, "7")(w), seq: 1 }), NOW);
    const entry = ops.findRoom(lib, "r1");
    expect(entry?.work.listening).toEqual({ answers: { "2": "7" }, flags: [], highlights: {}, seq: 1 });
    expect(entry?.updatedAt).toBe(NOW);
  });

  it.each([
    ["setRoomContent", (lib: Library) => ops.setRoomContent(lib, "zz", "reading", reading)],
    ["updateRoomWork", (lib: Library) => ops.updateRoomWork(lib, "zz", "reading", toggleFlag(1), NOW)],
  ])("%s on an unknown attempt changes nothing", (_name, operation) => {
    const before = start();
    expect(operation(before)).toBe(before);
  });
});
