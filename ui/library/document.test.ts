import { describe, expect, it } from "vitest";
import { parseLibrary, serialiseLibrary } from "./document";
import { EMPTY_LIBRARY } from "./records";
import { centreAttempt, practiceAttempt } from "./testing";

const room = {
  attemptId: "r1",
  base: "https://c.example/api/v1/",
  code: "CV-1",
  joinedAt: 1,
  updatedAt: 1,
  attempt: { id: "r1" },
  work: {},
};

describe("parseLibrary", () => {
  it.each([null, ""])("gives the empty library for %j", (text) => {
    expect(parseLibrary(text)).toEqual(EMPTY_LIBRARY);
  });

  it.each(["{", "not json", "{} x", " "])("throws for %j, which is not JSON", (text) => {
    expect(() => parseLibrary(text)).toThrow(SyntaxError);
  });

  it.each([
    {
      name: "practice that is not an array loads with no attempts but keeps the rooms",
      doc: { practice: { id: "a" }, rooms: [room] },
      practice: [],
      rooms: ["r1"],
    },
    {
      name: "rooms that are not an array load as none",
      doc: { practice: [{ id: "a" }], rooms: "r1" },
      practice: ["a"],
      rooms: [],
    },
    {
      name: "practice elements without a string id are dropped",
      doc: { practice: [{ id: "a" }, { id: 7 }, {}, null, "b", ["c"], { id: "d" }], rooms: [] },
      practice: ["a", "d"],
      rooms: [],
    },
    {
      name: "room elements without a string attemptId or an attempt object are dropped",
      doc: {
        practice: [],
        rooms: [
          room,
          { ...room, attemptId: 5 },
          { attemptId: "x", work: {} },
          { attemptId: "y", attempt: null },
          { attemptId: "z", attempt: "s" },
        ],
      },
      practice: [],
      rooms: ["r1"],
    },
    {
      name: "another format and version still load",
      doc: { format: "other", version: 9, practice: [{ id: "a" }], rooms: [room] },
      practice: ["a"],
      rooms: ["r1"],
    },
    { name: "a JSON value that is not an object is an empty library", doc: [1, 2], practice: [], rooms: [] },
    { name: "null is an empty library", doc: null, practice: [], rooms: [] },
  ])("$name", ({ doc, practice, rooms }) => {
    const library = parseLibrary(JSON.stringify(doc));
    expect(library.practice.map((a) => a.id)).toEqual(practice);
    expect(library.rooms.map((r) => r.attemptId)).toEqual(rooms);
  });

  it("keeps entries exactly as stored, unknown members and order included", () => {
    const stored = { zeta: 1, id: "a", createdAt: "soon", nested: { b: [1, { c: 2 }] } };
    const library = parseLibrary(JSON.stringify({ practice: [stored], rooms: [] }));
    expect(JSON.stringify(library.practice[0])).toBe(JSON.stringify(stored));
  });

  it("carries kept unreadable texts and drops malformed ones", () => {
    const library = parseLibrary(
      JSON.stringify({ practice: [], rooms: [], unreadable: [{ at: 1, error: "e", text: "{" }, { at: 2 }, "x"] }),
    );
    expect(library.unreadable).toEqual([{ at: 1, error: "e", text: "{" }]);
  });
});

describe("serialiseLibrary", () => {
  it("writes compact JSON with the members in their fixed order", () => {
    const text = serialiseLibrary({ rooms: [], practice: [] });
    expect(text).toBe('{"format":"diraz.library","version":1,"practice":[],"rooms":[]}');
  });

  it("writes what a load gives back unchanged", () => {
    const library = {
      practice: [practiceAttempt("p2", 20), practiceAttempt("p1", 10)],
      rooms: [{ ...room, attempt: centreAttempt("r1", "2025-03-07T09:00:00Z") }],
    };
    const text = serialiseLibrary(library);
    expect(text).not.toMatch(/\n| {2}/);
    expect(serialiseLibrary(parseLibrary(text))).toBe(text);
  });

  it("drops the dropped entries and leaves out members absent from memory", () => {
    const loaded = parseLibrary(
      '{"format":"diraz.library","version":1,"practice":[{"id":"a","x":1},{"x":2}],"rooms":[{"attemptId":"b"}],"extra":true}',
    );
    const library = { ...loaded, practice: loaded.practice.map((a) => ({ ...a, note: undefined })) };
    expect(serialiseLibrary(library)).toBe(
      '{"format":"diraz.library","version":1,"practice":[{"id":"a","x":1}],"rooms":[]}',
    );
  });

  it("writes kept unreadable texts after the rooms, and nothing when there are none", () => {
    const kept = { at: 5, error: "bad", text: "{oops" };
    expect(serialiseLibrary({ practice: [], rooms: [], unreadable: [kept] })).toBe(
      '{"format":"diraz.library","version":1,"practice":[],"rooms":[],"unreadable":[{"at":5,"error":"bad","text":"{oops"}]}',
    );
    expect(serialiseLibrary({ practice: [], rooms: [], unreadable: [] })).not.toContain("unreadable");
  });

  it("gives the text JSON.stringify gives, the changed records written anew", () => {
    const document = (library: { practice: unknown[]; rooms: unknown[] }) =>
      JSON.stringify({ format: "diraz.library", version: 1, practice: library.practice, rooms: library.rooms });
    const first = practiceAttempt("p1", 10);
    const library = {
      practice: [first, { ...practiceAttempt("p2", 20), candidate: 'Ra\u2019no "Q" \\ \u{1F600}\n' }],
      rooms: [{ ...room, attempt: centreAttempt("r1", "2025-03-07T09:00:00Z") }],
    };
    expect(serialiseLibrary(library)).toBe(document(library));
    // Written again after one attempt became a new record: the new text, the others as before.
    const changed = { ...library, practice: [{ ...first, candidate: "Aziza" }, library.practice[1]!] };
    expect(serialiseLibrary(changed)).toBe(document(changed));
    expect(serialiseLibrary(changed)).toContain('"candidate":"Aziza"');
    expect(serialiseLibrary(library)).toBe(document(library));
  });
});
