import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import type { Messages } from "../shell/i18n";
import { bandCellFills, criterionLabel, readingPrompt } from "./feedback";

const m = en as unknown as Messages;

describe("band cells", () => {
  it.each([
    { score: 6.5, max: 9, fills: [1, 1, 1, 1, 1, 1, 0.5, 0, 0] },
    { score: 3, max: 4, fills: [1, 1, 1, 0] },
    { score: 50, max: 100, fills: [1, 1, 1, 1, 1, 0, 0, 0, 0, 0] },
    { score: 12, max: 9, fills: [1, 1, 1, 1, 1, 1, 1, 1, 1] },
    { score: -1, max: 2, fills: [0, 0] },
    { score: 5, max: 0, fills: [] },
  ])("$score of $max", ({ score, max, fills }) => {
    expect(bandCellFills(score, max)).toEqual(fills);
  });
});

describe("criterion labels", () => {
  it("takes the catalog's label for a known key and the criterion's own name otherwise", () => {
    expect(criterionLabel(m, { key: "coherence_cohesion", name: "x" })).toBe("Coherence & cohesion");
    expect(criterionLabel(m, { key: "toString", name: "Register" })).toBe("Register");
  });
});

describe("the prompt for reading", () => {
  it("drops the instruction paragraphs whatever their case and joins the rest", () => {
    const prompt = [
      "You should spend about 20 minutes on this task.",
      "The chart below shows\nsales in 2020.",
      "WRITE AT LEAST 150 words.",
      "Summarise the main features.",
      "[The chart, described for the examiner: …]",
    ].join("\n\n");
    expect(readingPrompt(prompt)).toBe("The chart below shows\nsales in 2020. Summarise the main features.");
    expect(readingPrompt("")).toBe("");
  });
});
