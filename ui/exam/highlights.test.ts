import { describe, expect, it } from "vitest";
import { EMPTY_WORK, type Highlight, type WorkRecord } from "../library/records";
import { editHighlight } from "../library/work";
import {
  findHighlight,
  highlightSpans,
  paragraphRuns,
  selectionSpans,
  wordStretch,
  type TouchedParagraph,
} from "./highlights";

const SHARP = "The pencil was sharp.";

/** Offsets of the first `piece` in `text`, as a selection of exactly that piece would give. */
function around(text: string, piece: string): { start: number; end: number } {
  const start = text.indexOf(piece);
  if (start < 0) throw new Error(`${piece} is not in ${text}`);
  return { start, end: start + piece.length };
}

describe("wordStretch", () => {
  it.each([
    ["‘ncil’ widens to the whole word", SHARP, "ncil", "pencil"],
    ["‘pen’ widens forward", SHARP, "pen", "pencil"],
    ["‘ pencil ’ loses the spaces around it", SHARP, " pencil ", "pencil"],
    ["‘cil was sh’ widens at both ends", SHARP, "cil was sh", "pencil was sharp"],
    ["a curly apostrophe stops the widening", "I don’t know", "don", "don"],
    ["a straight apostrophe stops it too", "I don't know", "on", "don"],
    ["a hyphen stops it", "a well-known fact", "kno", "known"],
    ["an accented letter stops it", "the café opened", "af", "caf"],
    ["digits and the underscore are word characters", "in 1998_a we", "99", "1998_a"],
    ["line breaks are trimmed like spaces", "end.\n  Next", ".\n  ", "."],
  ])("%s", (_, text, piece, expected) => {
    const { start, end } = around(text, piece);
    const stretch = wordStretch(text, start, end);
    expect(stretch && text.slice(stretch.start, stretch.end)).toBe(expected);
  });

  it.each([
    ["only spaces", "a   b", 1, 4],
    ["an empty stretch between spaces", "a  b", 2, 2],
  ])("gives nothing for %s", (_, text, start, end) => {
    expect(wordStretch(text, start, end)).toBeNull();
  });

  it("keeps offsets inside the text", () => {
    expect(wordStretch("word", -3, 40)).toEqual({ start: 0, end: 4 });
  });
});

describe("selectionSpans", () => {
  const first = "Graphite was found in Borrowdale.";
  const second = "Shepherds marked their sheep with it.";

  it.each<[string, TouchedParagraph[], { key: string; text: string }[]]>([
    [
      "a piece of one paragraph",
      [{ index: 2, text: SHARP, ...around(SHARP, "ncil") }],
      [{ key: "r1:2", text: "pencil" }],
    ],
    [
      "the middle of one paragraph to the middle of the next, one span each",
      [
        { index: 3, text: second, end: around(second, "Shep").end },
        { index: 2, text: first, start: around(first, "found").start + 2 },
      ],
      [
        { key: "r1:2", text: "found in Borrowdale." },
        { key: "r1:3", text: "Shepherds" },
      ],
    ],
    [
      "a selection from the title into the text starts at the paragraph's start",
      [{ index: 0, text: first, end: around(first, "Graph").end }],
      [{ key: "r1:0", text: "Graphite" }],
    ],
    [
      "a paragraph passed through whole",
      [
        { index: 0, text: first, start: first.length - 1 },
        { index: 1, text: second },
        { index: 2, text: SHARP, end: 0 },
      ],
      [
        { key: "r1:0", text: "." },
        { key: "r1:1", text: second },
      ],
    ],
  ])("%s", (_, touched, expected) => {
    const spans = selectionSpans(1, touched);
    const shown = spans.map((span) => {
      const paragraph = touched.find((item) => `r1:${item.index}` === span.key);
      return { key: span.key, text: paragraph?.text.slice(span.start, span.end) };
    });
    expect(shown).toEqual(expected);
  });

  it("gives nothing when no paragraph is touched", () => {
    expect(selectionSpans(0, [])).toEqual([]);
  });
});

describe("highlightSpans", () => {
  const noted: Highlight = { id: "old", start: 5, end: 12, note: "check this" };
  const work: WorkRecord = { ...EMPTY_WORK, highlights: { "r0:0": [noted, { id: "later", start: 18, end: 25 }] } };

  function ids(): () => string {
    let n = 0;
    return () => `id-${++n}`;
  }

  it("replaces the highlights it overlaps, notes included, and keeps the new one without a note", () => {
    const { change, first } = highlightSpans([{ key: "r0:0", start: 10, end: 20 }], ids());
    expect(change(work).highlights["r0:0"]).toEqual([{ id: "id-1", start: 10, end: 20 }]);
    expect(first).toEqual({ key: "r0:0", id: "id-1" });
  });

  it("keeps a highlight the new one only touches", () => {
    const { change } = highlightSpans([{ key: "r0:0", start: 12, end: 18 }], ids());
    expect(change(work).highlights["r0:0"]?.map((h) => h.id)).toEqual(["old", "id-1", "later"]);
  });

  it("makes one highlight per paragraph; the note goes to the first", () => {
    const { change, first } = highlightSpans(
      [
        { key: "r0:1", start: 4, end: 9 },
        { key: "r0:2", start: 0, end: 3 },
      ],
      ids(),
    );
    expect(first).toEqual({ key: "r0:1", id: "id-1" });
    const highlighted = change(work);
    const withNote = editHighlight(first?.key ?? "", first?.id ?? "", { note: "both" })(highlighted);
    expect(findHighlight(withNote, "r0:1", "id-1")?.note).toBe("both");
    expect(findHighlight(withNote, "r0:2", "id-2")).toEqual({ id: "id-2", start: 0, end: 3 });
    expect(withNote.highlights["r0:0"]).toBe(work.highlights["r0:0"]);
  });

  it("changes nothing and names no highlight without spans", () => {
    const { change, first } = highlightSpans([], ids());
    expect(change(work)).toBe(work);
    expect(first).toBeNull();
  });
});

describe("paragraphRuns", () => {
  const text = "Pencils were once made of graphite.";
  const mark = (id: string, start: number, end: number, note?: string): Highlight => ({
    id,
    start,
    end,
    ...(note ? { note } : {}),
  });

  it.each<[string, Highlight[], [string, string | null][]]>([
    ["no highlights: one plain run", [], [[text, null]]],
    [
      "marked runs between plain ones, in order whatever the list's order",
      [mark("b", 26, 34, "mineral"), mark("a", 0, 7)],
      [
        ["Pencils", "a"],
        [" were once made of ", null],
        ["graphite", "b"],
        [".", null],
      ],
    ],
    [
      "a highlight reaching past the text is cut at its end",
      [mark("a", 26, 99)],
      [
        ["Pencils were once made of ", null],
        ["graphite.", "a"],
      ],
    ],
    [
      "an overlapping or empty highlight marks nothing",
      [mark("a", 0, 12), mark("b", 8, 16), mark("c", 20, 20)],
      [
        ["Pencils were", "a"],
        [" once made of graphite.", null],
      ],
    ],
  ])("%s", (_, highlights, expected) => {
    const runs = paragraphRuns(text, highlights);
    expect(runs.map((run) => [run.text, run.highlight?.id ?? null])).toEqual(expected);
    expect(runs.map((run) => run.text).join("")).toBe(text);
    for (const run of runs) expect(text.slice(run.start, run.end)).toBe(run.text);
  });
});
