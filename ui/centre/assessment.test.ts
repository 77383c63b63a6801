import { describe, expect, it } from "vitest";
import { bandUpOf, modelDisplayName, normaliseAssessment, recordBand } from "./assessment";

const NOW = Date.UTC(2026, 0, 2, 3, 4, 5);
const normalise = (raw: unknown) => normaliseAssessment(raw, () => NOW);

describe("normaliseAssessment", () => {
  it.each([null, undefined, 7, "done", [], [{ overall: {} }]])("gives no record for %j", (raw) => {
    expect(normalise(raw)).toBeNull();
  });

  it("fills every field of an empty object with its default", () => {
    expect(normalise({})).toEqual({
      exam: "diraz_academic",
      task: "task2",
      mode: "full",
      overall: { score: 0, scale: "diraz_band", band: null, level: null, label: "", summary: "" },
      criteria: [],
      word_count: { count: 0, minimum: 0, ok: true },
      issues: [],
      rewrites: [],
      next_steps: [],
      created_at: "2026-01-02T03:04:05.000Z",
    });
  });

  it.each([
    ["band 6.5", { band: 6.5 }, { score: 6.5, scale: "diraz_band", band: 6.5, level: null }],
    ["score-only 7 on the DIRAZ scale", { score: 7, scale: "diraz_band" }, { score: 7, band: 7 }],
    ["score-only 7 with no scale", { score: 7 }, { score: 7, scale: "diraz_band", band: 7 }],
    ["score as numeric text", { score: "6" }, { score: 6, band: 6 }],
    [
      "cefr with a level and a 0–100 score",
      { score: 68, level: "B2" },
      { score: 68, scale: "cefr", band: null, level: "B2" },
    ],
    ["explicit cefr scale", { scale: "cefr", score: 55, level: "B1" }, { scale: "cefr", band: null, level: "B1" }],
    ["another scale's score is not a band", { scale: "percent", score: 80 }, { score: 80, band: null }],
    ["band and score both", { band: 6, score: 6.2 }, { score: 6.2, band: 6 }],
    [
      "wrong types",
      { score: "lots", band: {}, scale: 3, level: 5, label: 1, summary: [] },
      { score: 0, scale: "diraz_band", band: null, level: null, label: "", summary: "" },
    ],
    ["not finite", { score: Infinity, band: NaN }, { score: 0, band: null }],
  ])("overall: %s", (_name, overall, expected) => {
    expect(normalise({ overall })?.overall).toMatchObject(expected);
  });

  it("keeps only usable criteria, issues, rewrites and steps, with their defaults", () => {
    const record = normalise({
      exam: 5,
      mode: "quick",
      model: "examiner-2-1",
      criteria: [
        "not an object",
        { key: "lexical_resource", score: 6, strengths: ["Good range", "", "  ", 3], improvements: "none" },
        { name: "Own name", score: "x", max: 4, summary: 2 },
      ],
      word_count: { count: "251", minimum: 250, ok: "false" },
      issues: [
        { quote: "go", type: "grammar", severity: "major", suggestion: "goes", explanation: "Agreement." },
        { quote: "", type: "grammar" },
        { quote: 3 },
        { quote: "alot", type: "typo", severity: "critical" },
      ],
      rewrites: [{ original: "a", improved: "b", why: 1 }, { original: "a" }, { original: "a", improved: 2 }],
      next_steps: ["Read more.", "", 4, "Plan first."],
      band_up: { target: 7, focus: "Linking words." },
      created_at: "2026-03-01T10:00:00Z",
    });
    expect(record).toMatchObject({
      exam: "diraz_academic",
      mode: "quick",
      model: "examiner-2-1",
      criteria: [
        {
          key: "lexical_resource",
          name: "lexical_resource",
          score: 6,
          max: 9,
          summary: "",
          strengths: ["Good range"],
          improvements: [],
        },
        { key: "", name: "Own name", score: 0, max: 4, summary: "", strengths: [], improvements: [] },
      ],
      word_count: { count: 251, minimum: 250, ok: true },
      issues: [
        { quote: "go", type: "grammar", severity: "major", suggestion: "goes", explanation: "Agreement." },
        { quote: "alot", type: "style", severity: "minor", suggestion: "", explanation: "" },
      ],
      rewrites: [{ original: "a", improved: "b", why: "" }],
      next_steps: ["Read more.", "Plan first."],
      band_up: { target: 7, focus: "Linking words." },
      created_at: "2026-03-01T10:00:00Z",
    });
  });

  it("reads word_count.ok as false only when the centre says false", () => {
    expect(normalise({ word_count: { ok: false } })?.word_count.ok).toBe(false);
    expect(normalise({ word_count: "short" })?.word_count).toEqual({ count: 0, minimum: 0, ok: true });
  });

  it("drops a model or band_up of the wrong type", () => {
    const record = normalise({ model: 2, band_up: "be better" });
    expect(record).not.toHaveProperty("model");
    expect(record).not.toHaveProperty("band_up");
  });
});

describe("recordBand", () => {
  it("takes the band, else the score", () => {
    expect(recordBand(normalise({ overall: { band: 6.5, score: 6.2 } })!)).toBe(6.5);
    expect(recordBand(normalise({ overall: { score: 70, scale: "percent" } })!)).toBe(70);
  });
});

describe("bandUpOf", () => {
  it.each([
    [
      { target: 7, focus: "Linking." },
      { target: 7, focus: "Linking." },
    ],
    [
      { target: "C1", focus: "Range." },
      { target: "C1", focus: "Range." },
    ],
    [
      { target: {}, focus: "Range." },
      { target: null, focus: "Range." },
    ],
    [{ target: 7 }, null],
    [{ target: 7, focus: "  " }, null],
  ])("%j", (bandUp, expected) => {
    expect(bandUpOf(normalise({ band_up: bandUp })!)).toEqual(expected);
  });
});

describe("modelDisplayName", () => {
  it.each([
    ["examiner-2-1", "Examiner 2.1"],
    ["examiner_2_1", "Examiner 2.1"],
    ["2-examiner-1", "Examiner 2.1"],
    ["deep  reader--v2", "Deep Reader V2"],
    ["corvantel-mark-3", "Corvantel Mark 3"],
    ["examiner", "Examiner"],
    ["", ""],
    ["--", ""],
  ])("%j reads %j", (identifier, expected) => {
    expect(modelDisplayName(identifier)).toBe(expected);
  });
});
