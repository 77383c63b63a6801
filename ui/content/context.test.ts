import { describe, expect, it } from "vitest";
import { parseContext, parseLine, promptGap, questionsOutsideContext } from "./context";
import type { QuestionGroup } from "./package";

describe("parseLine", () => {
  it.each([
    [
      "Name: {{2}}",
      [
        { kind: "text", text: "Name: " },
        { kind: "gap", number: 2 },
      ],
    ],
    [
      "{{1}} and {{12}}.",
      [
        { kind: "gap", number: 1 },
        { kind: "text", text: " and " },
        { kind: "gap", number: 12 },
        { kind: "text", text: "." },
      ],
    ],
    ["{{x}} {2} {{ 3 }}", [{ kind: "text", text: "{{x}} {2} {{ 3 }}" }]],
    ["", []],
  ])("%j", (line, pieces) => {
    expect(parseLine(line)).toEqual(pieces);
  });
});

describe("parseContext", () => {
  it("reads titles, sub-headings, lists and plain lines", () => {
    const context = [
      "# Booking form   ",
      "Name: {{1}}",
      "",
      "## Equipment",
      "- helmet",
      "- lock: {{2}}",
      "",
      "- after blank {{3}}",
      "## Split",
      "- one",
      "#not a title",
      "   ",
    ].join("\n");
    const parsed = parseContext(context);
    expect(parsed.blocks).toEqual([
      { kind: "title", pieces: [{ kind: "text", text: "Booking form" }] },
      {
        kind: "line",
        pieces: [
          { kind: "text", text: "Name: " },
          { kind: "gap", number: 1 },
        ],
      },
      { kind: "heading", pieces: [{ kind: "text", text: "Equipment" }] },
      {
        kind: "list",
        items: [
          [{ kind: "text", text: "helmet" }],
          [
            { kind: "text", text: "lock: " },
            { kind: "gap", number: 2 },
          ],
        ],
      },
      {
        kind: "list",
        items: [
          [
            { kind: "text", text: "after blank " },
            { kind: "gap", number: 3 },
          ],
        ],
      },
      { kind: "heading", pieces: [{ kind: "text", text: "Split" }] },
      { kind: "list", items: [[{ kind: "text", text: "one" }]] },
      { kind: "line", pieces: [{ kind: "text", text: "#not a title" }] },
    ]);
    expect(parsed.gaps).toEqual([1, 2, 3]);
  });

  it("leaves a context without gaps as shown text", () => {
    expect(parseContext("Notes\n- only text").gaps).toEqual([]);
  });
});

describe("questionsOutsideContext", () => {
  const group: QuestionGroup = {
    type: "completion",
    context: "{{1}} {{2}} {{3}}\n- {{4}}\n## {{5}}\n# {{6}}",
    questions: [1, 2, 3, 4, 5, 6].map((number) => ({ number })),
  };

  it("lists no question whose gap is in the context", () => {
    expect(questionsOutsideContext(group, parseContext(group.context!))).toEqual([]);
  });

  it("lists a question without a gap under the context", () => {
    const withSeven = { ...group, questions: [...group.questions, { number: 7, prompt: "Colour: ____" }] };
    expect(questionsOutsideContext(withSeven, parseContext(group.context!))).toEqual([
      { number: 7, prompt: "Colour: ____" },
    ]);
  });

  it("lists every question when the context has no gaps or there is none", () => {
    expect(questionsOutsideContext(group, parseContext("Just notes"))).toHaveLength(6);
    expect(questionsOutsideContext(group, null)).toHaveLength(6);
  });
});

describe("promptGap", () => {
  it.each([
    ["Type of bicycle: a ____ bike", { before: "Type of bicycle: a ", after: " bike" }],
    ["Cost per day", { before: "Cost per day", after: "" }],
    ["Only __ two", { before: "Only __ two", after: "" }],
    ["From ___ to _____ daily", { before: "From ", after: " to  daily" }],
    ["______", { before: "", after: "" }],
  ])("%j", (prompt, gap) => {
    expect(promptGap(prompt)).toEqual(gap);
  });
});
