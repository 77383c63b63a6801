import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import { normaliseAssessment } from "../centre/assessment";
import type { Messages } from "../shell/i18n";
import {
  bandCells,
  bandUpText,
  criterionLabel,
  criterionScore,
  readingPrompt,
  reportHeadline,
  typeCounts,
  wordCountChip,
} from "./report";

const m = en as unknown as Messages;
const record = (raw: Record<string, unknown>) => normaliseAssessment(raw, () => 0)!;

describe("bandCells", () => {
  it.each([
    [6.5, 9, [1, 1, 1, 1, 1, 1, 0.5, 0, 0]],
    [3, 4, [1, 1, 1, 0]],
    [0, 9, [0, 0, 0, 0, 0, 0, 0, 0, 0]],
    [9, 9, [1, 1, 1, 1, 1, 1, 1, 1, 1]],
    [12, 9, [1, 1, 1, 1, 1, 1, 1, 1, 1]],
    [-2, 4, [0, 0, 0, 0]],
    [50, 100, [1, 1, 1, 1, 1, 0, 0, 0, 0, 0]],
    [5, 0, []],
  ])("score %s of %s fills %j", (score, max, cells) => {
    expect(bandCells(score, max)).toEqual(cells);
  });
});

describe("criterion texts", () => {
  it.each([
    [{ score: 6.5, max: 9 }, "6.5"],
    [{ score: 6, max: 9 }, "6.0"],
    [{ score: 3, max: 4 }, "3"],
  ])("%j shows %j", (criterion, text) => expect(criterionScore(criterion)).toBe(text));

  it("names known criteria from the catalog and others by their own name", () => {
    expect(criterionLabel(m, { key: "lexical_resource", name: "lr" })).toBe("Lexical resource");
    expect(criterionLabel(m, { key: "toString", name: "Own" })).toBe("Own");
    expect(criterionLabel(m, { key: "", name: "Idea" })).toBe("Idea");
  });
});

describe("hero texts", () => {
  it.each([
    [{ overall: { band: 6.5, label: "Solid" } }, "Solid"],
    [{ overall: { band: 6.5 } }, "Competent user"],
    [{ overall: { score: 7 } }, "Good user"],
  ])("headline of %j", (raw, headline) => expect(reportHeadline(m, record(raw))).toBe(headline));

  it.each([
    [{ count: 260, minimum: 250, ok: true }, "260 words", true],
    [{ count: 212, minimum: 250, ok: false }, "212 words — under 250", false],
    [{ count: 212, ok: false }, "212 words", false],
  ])("word count %j", (wordCount, text, ok) => {
    expect(wordCountChip(m, record({ word_count: wordCount }))).toEqual({ text, ok });
  });

  it.each([
    [
      { target: 7, focus: "Link ideas." },
      { pill: "To reach 7.0", focus: "Link ideas." },
    ],
    [
      { target: "C1", focus: "Range." },
      { pill: "To reach C1", focus: "Range." },
    ],
    [{ target: 7 }, null],
  ])("band-up %j", (bandUp, expected) => expect(bandUpText(m, record({ band_up: bandUp }))).toEqual(expected));
});

describe("typeCounts", () => {
  it("counts in the fixed type order and leaves out types without issues", () => {
    const issues = [{ type: "task" }, { type: "grammar" }, { type: "spelling" }, { type: "grammar" }] as const;
    expect(typeCounts(issues)).toEqual([
      { type: "grammar", count: 2 },
      { type: "spelling", count: 1 },
      { type: "task", count: 1 },
    ]);
  });
});

describe("readingPrompt", () => {
  it("drops the standing instructions and joins the rest with spaces", () => {
    const prompt = [
      "You should spend about 20 minutes on this task.",
      "The chart below shows rainfall.\nSummarise the information.",
      "WRITE AT LEAST 150 words.",
      "Write about the following topic:",
      "Some people think…",
      "[The chart, described for the examiner: x]",
    ].join("\n\n");
    expect(readingPrompt(prompt)).toBe(
      "The chart below shows rainfall.\nSummarise the information. Some people think…",
    );
    expect(readingPrompt("")).toBe("");
  });

  it("reads a letter task: its points after bullets, without the letter's standing instructions", () => {
    const prompt = [
      "You should spend about 20 minutes on this task.",
      "You went on a course.",
      "Write a letter to the company. In your letter",
      "- describe the course",
      "- say what you want",
      "You do NOT need to write any addresses.",
      "Begin your letter as follows: Dear Sir or Madam,",
      "Write at least 150 words.",
    ].join("\n\n");
    expect(readingPrompt(prompt)).toBe(
      "You went on a course. Write a letter to the company. In your letter • describe the course • say what you want",
    );
  });
});
