import { describe, expect, it } from "vitest";
import type { Highlight, WorkChange, WorkRecord } from "./records";
import { EMPTY_WORK } from "./records";
import { deepFreeze } from "./testing";
import {
  addHighlight,
  editHighlight,
  markAudioStart,
  removeHighlight,
  setAnswer,
  setLetters,
  toggleFlag,
} from "./work";

function apply(work: WorkRecord, ...changes: WorkChange[]): WorkRecord {
  // Every record handed to a change is frozen, so a change made in place throws.
  return changes.reduce((record, change) => change(deepFreeze(record)), work);
}

function span(id: string, start: number, end: number, note?: string): Highlight {
  return note === undefined ? { id, start, end } : { id, start, end, note };
}

function withSpans(...list: Highlight[]): WorkRecord {
  return { ...EMPTY_WORK, highlights: { "r0:2": list } };
}

const spans = (work: WorkRecord, key = "r0:2") => (work.highlights[key] ?? []).map((h) => [h.id, h.start, h.end]);

describe("setAnswer", () => {
  it("stores the answer under the decimal question number and keeps the others", () => {
    const work = apply(EMPTY_WORK, setAnswer(3, "river"), setAnswer(12, ""), setAnswer(3, "the river"));
    expect(work.answers).toEqual({ "3": "the river", "12": "" });
    expect(EMPTY_WORK.answers).toEqual({});
  });
});

describe("setLetters", () => {
  it.each([
    { letters: ["E", "B"], stored: { "21": "B", "22": "E" } },
    { letters: ["C"], stored: { "21": "C", "22": "" } },
    { letters: [], stored: { "21": "", "22": "" } },
    { letters: ["D", "A", "C"], stored: { "21": "A", "22": "C" } },
  ])("choosing $letters for 21 and 22 stores $stored", ({ letters, stored }) => {
    const before: WorkRecord = { ...EMPTY_WORK, answers: { "20": "x", "21": "Z", "22": "Y" } };
    expect(apply(before, setLetters([21, 22], letters)).answers).toEqual({ "20": "x", ...stored });
  });
});

describe("toggleFlag", () => {
  it("keeps flags ascending without repeats", () => {
    const flagged = apply(EMPTY_WORK, toggleFlag(12), toggleFlag(3), toggleFlag(7));
    expect(flagged.flags).toEqual([3, 7, 12]);
    expect(apply(flagged, toggleFlag(7)).flags).toEqual([3, 12]);
    expect(apply(flagged, toggleFlag(10), toggleFlag(40), toggleFlag(1)).flags).toEqual([1, 3, 7, 10, 12, 40]);
  });

  it("sorts numerically, not as text", () => {
    expect(apply(EMPTY_WORK, toggleFlag(9), toggleFlag(10), toggleFlag(2)).flags).toEqual([2, 9, 10]);
  });
});

describe("addHighlight", () => {
  it.each([
    {
      name: "drops every highlight the new one overlaps",
      before: [span("a", 5, 12), span("b", 18, 25)],
      add: span("n", 10, 20),
      after: [["n", 10, 20]],
    },
    {
      name: "keeps a highlight that ends where the new one starts",
      before: [span("a", 5, 12)],
      add: span("n", 12, 18),
      after: [
        ["a", 5, 12],
        ["n", 12, 18],
      ],
    },
    {
      name: "keeps a highlight that starts where the new one ends",
      before: [span("a", 18, 25)],
      add: span("n", 12, 18),
      after: [
        ["n", 12, 18],
        ["a", 18, 25],
      ],
    },
    {
      name: "drops a highlight inside the new one",
      before: [span("a", 14, 15)],
      add: span("n", 10, 20),
      after: [["n", 10, 20]],
    },
    {
      name: "drops a highlight around the new one",
      before: [span("a", 0, 40)],
      add: span("n", 10, 20),
      after: [["n", 10, 20]],
    },
    { name: "drops an identical stretch", before: [span("a", 10, 20)], add: span("n", 10, 20), after: [["n", 10, 20]] },
    {
      name: "sorts by start",
      before: [span("a", 30, 35), span("b", 0, 3)],
      add: span("n", 10, 20),
      after: [
        ["b", 0, 3],
        ["n", 10, 20],
        ["a", 30, 35],
      ],
    },
  ])("$name", ({ before, add, after }) => {
    expect(spans(apply(withSpans(...before), addHighlight("r0:2", add)))).toEqual(after);
  });

  it("starts a list for a new paragraph and leaves other paragraphs alone", () => {
    const work = apply(withSpans(span("a", 0, 5)), addHighlight("r1:0", span("n", 0, 5)));
    expect(spans(work, "r1:0")).toEqual([["n", 0, 5]]);
    expect(spans(work)).toEqual([["a", 0, 5]]);
  });

  it.each([
    [7, 7],
    [9, 4],
  ])("ignores the empty or reversed stretch %i to %i, which would wipe out the highlight under it", (start, end) => {
    const before = withSpans(span("a", 5, 12));
    expect(apply(before, addHighlight("r0:2", span("n", start, end)))).toBe(before);
  });

  it("drops the note of a highlight it replaces", () => {
    const work = apply(withSpans(span("a", 5, 12, "remember")), addHighlight("r0:2", span("n", 8, 20)));
    expect(work.highlights["r0:2"]).toEqual([{ id: "n", start: 8, end: 20 }]);
  });
});

describe("editHighlight and removeHighlight", () => {
  it.each([
    { patch: { note: "key idea" }, note: "key idea" },
    { patch: { note: "" }, note: undefined },
    { patch: { note: null }, note: undefined },
    { patch: {}, note: undefined },
  ])("the patch $patch leaves the note $note", ({ patch, note }) => {
    const work = apply(withSpans(span("a", 0, 4, "old"), span("b", 6, 9)), editHighlight("r0:2", "a", patch));
    const [edited, other] = work.highlights["r0:2"] ?? [];
    expect(edited).toEqual(note === undefined ? { id: "a", start: 0, end: 4 } : { id: "a", start: 0, end: 4, note });
    expect(edited !== undefined && "note" in edited).toBe(note !== undefined);
    expect(other).toEqual({ id: "b", start: 6, end: 9 });
  });

  it("leaves the note out of the saved text once removed", () => {
    const work = apply(withSpans(span("a", 0, 4, "old")), editHighlight("r0:2", "a", { note: "" }));
    expect(JSON.stringify(work.highlights)).toBe('{"r0:2":[{"id":"a","start":0,"end":4}]}');
  });

  it("removes one highlight and keeps the rest", () => {
    const work = apply(withSpans(span("a", 0, 4), span("b", 6, 9)), removeHighlight("r0:2", "a"));
    expect(spans(work)).toEqual([["b", 6, 9]]);
  });

  it.each([
    ["edit", editHighlight("r0:2", "zz", { note: "x" })],
    ["remove", removeHighlight("r0:2", "zz")],
    ["edit in another paragraph", editHighlight("r3:3", "a", { note: "x" })],
    ["remove in another paragraph", removeHighlight("r3:3", "a")],
  ])("an %s of an unknown highlight changes nothing", (_name, change) => {
    const before = withSpans(span("a", 0, 4));
    expect(apply(before, change)).toBe(before);
  });
});

describe("markAudioStart", () => {
  it("records the first start only", () => {
    const work = apply(EMPTY_WORK, markAudioStart(1000), markAudioStart(5000));
    expect(work.audioStartedAt).toBe(1000);
  });
});
