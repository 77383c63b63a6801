import { describe, expect, it } from "vitest";
import { locateIssues, markText, type MarkedText } from "./locator";

/** Paragraphs as "plain[marked#issue]plain", joined by " ¶ ": one line shows the whole layout. */
function layout(marked: MarkedText): string {
  return marked.paragraphs
    .map((pieces) => pieces.map((p) => (p.issue === null ? p.text : `[${p.text}#${p.issue}]`)).join(""))
    .join(" ¶ ");
}

const q = (...quotes: string[]) => quotes.map((quote) => ({ quote }));

describe("markText", () => {
  it.each([
    ["no issues", "One. Two.", q(), "One. Two."],
    ["one issue", "She go home.", q("go"), "She [go#0] home."],
    [
      "the second occurrence when the first is claimed",
      "a cat and a cat",
      q("a cat", "a cat"),
      "[a cat#0] and [a cat#1]",
    ],
    ["a later issue on an occurrence claimed earlier is left out", "a cat sat", q("cat", "cat"), "a [cat#0] sat"],
    ["a quote not in the text is left out", "She go home.", q("She goes"), "She go home."],
    ["matching is case-sensitive", "The cat saw the dog", q("the"), "The cat saw [the#0] dog"],
    [
      "an overlapping quote moves to its next free occurrence",
      "big dog ran, big dog ran",
      q("big dog", "dog ran"),
      "[big dog#0] ran, big [dog ran#1]",
    ],
    [
      "an overlapping quote with no free occurrence is left out",
      "the big dog ran",
      q("big dog", "dog ran"),
      "the [big dog#0] ran",
    ],
    ["passages that touch do not overlap", "goed wented", q("goed", " wented"), "[goed#0][ wented#1]"],
    ["the next occurrence is sought from just after the rejected one's start", "aaa", q("a", "aa"), "[a#0][aa#1]"],
    [
      "a quote across a blank line marks a piece in each paragraph",
      "End of one.\n\nStart of two.",
      q("one.\n\nStart"),
      "End of [one.#0] ¶ [Start#0] of two.",
    ],
    ["a blank line holding spaces is a paragraph break too", "A b.\n  \nC d.", q("b.\n  \nC"), "A [b.#0] ¶ [C#0] d."],
    ["paragraphs with nothing visible are dropped", "One.\n\n \n\n\nTwo.", q(), "One. ¶ Two."],
    ["an empty text has no paragraphs", "", q("go", "days"), ""],
    ["Windows line breaks split paragraphs", "One.\r\n\r\nTwo.", q("Two"), "One. ¶ [Two#0]."],
  ])("%s", (_name, text, issues, expected) => {
    expect(layout(markText(text, issues))).toBe(expected);
  });

  it("keeps single line breaks or makes them spaces", () => {
    const text = "first line\nsecond line";
    expect(layout(markText(text, q("line\nsecond")))).toBe("first [line\nsecond#0] line");
    expect(layout(markText(text, q("line\nsecond"), { singleBreaks: "space" }))).toBe("first [line second#0] line");
  });

  it("numbers passages in text order and flags the last piece of each", () => {
    const marked = markText("alpha beta.\n\ngamma delta", q("delta", "beta.\n\ngamma", "nowhere", "alpha"));
    expect(marked.passages.map((p) => [p.issue, p.number])).toEqual([
      [3, 1],
      [1, 2],
      [0, 3],
    ]);
    const pieces = marked.paragraphs.flat().filter((piece) => piece.issue !== null);
    expect(pieces.map((p) => [p.text, p.number, p.last])).toEqual([
      ["alpha", 1, true],
      ["beta.", 2, false],
      ["gamma", 2, true],
      ["delta", 3, true],
    ]);
  });
});

describe("locateIssues", () => {
  it("ignores empty quotes instead of claiming nothing forever", () => {
    expect(locateIssues("text", q("", "text"))).toEqual([{ issue: 1, start: 0, end: 4, number: 1 }]);
  });
});
