import { describe, expect, it } from "vitest";
import { rewriteDifference, type Run } from "./rewrite";

/** Runs as text with "-[…]" for deletions and "+[…]" for insertions. */
const show = (runs: readonly Run[]): string =>
  runs.map((run) => (run.mark === "same" ? run.text : `${run.mark === "del" ? "-" : "+"}[${run.text}]`)).join("");

describe("rewriteDifference", () => {
  it.each([
    [
      "one word and the last token changed",
      "She go to school every days.",
      "She goes to school every day.",
      "She -[go] to school every -[days.]",
      "She +[goes] to school every +[day.]",
    ],
    ["identical sentences", "All is well.", "All is well.", "All is well.", "All is well."],
    [
      "a space between two changed words takes their mark",
      "I has went home",
      "I had gone home",
      "I -[has went] home",
      "I +[had gone] home",
    ],
    ["a space between a change and a kept word stays plain", "a b c", "a x c", "a -[b] c", "a +[x] c"],
    ["words only added", "I like it.", "I really like it.", "I like it.", "I +[really] like it."],
    ["words only removed", "It is very very good.", "It is very good.", "It is very -[very] good.", "It is very good."],
    ["on a tie the original's word is dropped first", "cat dog", "dog cat", "-[cat] dog", "dog +[cat]"],
    ["everything replaced", "foo bar", "baz qux", "-[foo bar]", "+[baz qux]"],
    ["an empty side", "", "New sentence.", "", "+[New sentence.]"],
    ["a changed whitespace run between kept words stays plain", "a  b", "a b", "a  b", "a b"],
  ])("%s", (_name, before, after, shownBefore, shownAfter) => {
    const difference = rewriteDifference(before, after);
    expect(show(difference.before)).toBe(shownBefore);
    expect(show(difference.after)).toBe(shownAfter);
  });

  it("merges neighbouring tokens of the same mark into one run", () => {
    expect(rewriteDifference("She go to school every days.", "She goes to school every day.").before).toEqual([
      { text: "She ", mark: "same" },
      { text: "go", mark: "del" },
      { text: " to school every ", mark: "same" },
      { text: "days.", mark: "del" },
    ]);
  });
});
