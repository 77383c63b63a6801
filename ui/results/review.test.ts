import { describe, expect, it } from "vitest";
import type { MarkedQuestion } from "../content/marking";
import type { QuestionInfo } from "../content/package";
import { formatBand, sectionBand } from "../content/bands";
import { bandTableRows, filterCounts, filterQuestions, reviewRows, withOptionText } from "./review";

const q = (number: number, answer: string | null, correct: boolean, accepted = ["x"]): MarkedQuestion => ({
  number,
  answer,
  correct,
  accepted,
});

describe("answer review filters", () => {
  const questions = [
    q(1, "a", true),
    q(2, "b", false),
    q(3, null, false),
    q(4, "  ", false),
    q(5, "", false),
    q(6, "c", true),
  ];

  it("counts every filter, blanks among the wrong answers", () => {
    expect(filterCounts(questions)).toEqual({ all: 6, wrong: 4, blank: 3 });
  });

  it.each([
    ["all", [1, 2, 3, 4, 5, 6]],
    ["wrong", [2, 3, 4, 5]],
    ["blank", [3, 4, 5]],
  ] as const)("%s shows questions %j", (filter, numbers) => {
    expect(filterQuestions(questions, filter).map((question) => question.number)).toEqual(numbers);
  });
});

describe("option texts beside keys", () => {
  const options = [
    { key: "A", text: "a car" },
    { key: "B", text: "a bus" },
    { key: "iv", text: "A new start" },
  ];
  it.each([
    ["B", "B — a bus"],
    [" b ", "B — a bus"],
    ["iv", "iv — A new start"],
    ["IV", "iv — A new start"],
    ["river", "river"],
    ["", ""],
  ])("%j shows as %j", (value, shown) => {
    expect(withOptionText(value, options)).toBe(shown);
  });

  it("builds rows with prompts, joined keys and explanations for practice only", () => {
    const lookup = new Map<number, QuestionInfo>([
      [1, { prompt: "How did she travel?", options: options.slice(0, 2), explanation: "She says bus." }],
    ]);
    const questions = [q(1, "A", false, ["B"]), q(2, " ", false, ["(the) river", "stream"])];
    expect(reviewRows(questions, lookup, "shown")).toEqual([
      {
        number: 1,
        correct: false,
        prompt: "How did she travel?",
        answer: "A — a car",
        key: "B — a bus",
        explanation: "She says bus.",
      },
      { number: 2, correct: false, prompt: "", answer: null, key: "(the) river / stream", explanation: null },
    ]);
    expect(reviewRows(questions, lookup, "hidden")[0]?.explanation).toBeNull();
  });
});

describe("band table rows", () => {
  it("lists every Listening score from 39–40 with 9.0 down to 0 and highlights the band's row", () => {
    const rows = bandTableRows("listening", "academic", 6.5);
    expect(rows[0]).toEqual({ raw: "39–40", band: "9.0", highlighted: false });
    expect(rows.slice(-3)).toEqual([
      { raw: "2–3", band: "2.0", highlighted: false },
      { raw: "1", band: "1.0", highlighted: false },
      { raw: "0", band: "0.0", highlighted: false },
    ]);
    expect(rows.filter((row) => row.highlighted)).toEqual([{ raw: "26–29", band: "6.5", highlighted: true }]);
  });

  it.each([
    ["listening", "academic"],
    ["reading", "academic"],
    ["reading", "general"],
  ] as const)("every score out of 40 finds exactly one %s (%s) row, the one of its band", (section, variant) => {
    for (let raw = 0; raw <= 40; raw += 1) {
      const band = sectionBand(section, variant, raw, 40);
      const rows = bandTableRows(section, variant, band).filter((row) => {
        const [low = "", high = low] = row.raw.split("–");
        return raw >= Number(low) && raw <= Number(high);
      });
      expect(rows, `${raw} of 40`).toEqual([expect.objectContaining({ band: formatBand(band), highlighted: true })]);
    }
  });

  it("highlights no row for a section without a band", () => {
    expect(bandTableRows("listening", "academic", null).some((row) => row.highlighted)).toBe(false);
  });

  it("uses the General Training table for General Training Reading", () => {
    expect(bandTableRows("reading", "general", 9)[0]).toEqual({ raw: "40", band: "9.0", highlighted: true });
    expect(bandTableRows("reading", "academic", 9)[0]?.raw).toBe("39–40");
  });
});
