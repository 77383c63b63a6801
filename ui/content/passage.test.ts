import { describe, expect, it } from "vitest";
import { splitParagraphs } from "./passage";

describe("splitParagraphs", () => {
  it("splits at runs of two or more line feeds and keeps single line breaks", () => {
    const text = "First line\nstill first\n\nSecond\n\n\n\nThird";
    expect(splitParagraphs(text)).toEqual([
      { index: 0, text: "First line\nstill first", letter: null },
      { index: 1, text: "Second", letter: null },
      { index: 2, text: "Third", letter: null },
    ]);
  });

  it("does not count blank pieces at the ends as paragraphs", () => {
    expect(splitParagraphs("\n\nOnly\n\n").map((p) => p.text)).toEqual(["Only"]);
    expect(splitParagraphs("")).toEqual([]);
  });

  it.each([
    ["A  On a still summer evening", "A"],
    ["H  Last", "H"],
    ["C\t\tTabs count as whitespace", "C"],
    ["B \nline break", "B"],
    ["A On a still summer evening", null],
    ["I  Beyond H", null],
    ["a  lower case", null],
    ["Another paragraph", null],
  ])("%j is lettered %s", (text, letter) => {
    expect(splitParagraphs(text)[0]?.letter).toBe(letter);
  });

  it("keeps the text of a lettered paragraph whole for highlight offsets", () => {
    const [first] = splitParagraphs("A  One\ntwo\n\nB  Three");
    expect(first).toEqual({ index: 0, text: "A  One\ntwo", letter: "A" });
  });
});
