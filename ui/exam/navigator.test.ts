import { describe, expect, it } from "vitest";
import { catalogueEntry } from "../content/catalogue";
import { candidateContent, questionSets, questionSlots, type QuestionGroup } from "../content/package";
import {
  badgeText,
  blockCounts,
  blockOf,
  blockRange,
  chosenLetters,
  gapValue,
  setHeading,
  shortcutOf,
  slotLabel,
  slotStates,
  stepQuestion,
  tileLabel,
  tilePreview,
  toggleLetter,
  unansweredCount,
  type KeyPress,
} from "./navigator";

const academic1 = await catalogueEntry("academic-1")!.load();

const listening = questionSlots(candidateContent(academic1.listening!));
const reading = questionSlots(candidateContent(academic1.reading!));
const writing = questionSlots(academic1.writing!);

describe("previous and next question", () => {
  it.each([
    {
      name: "next without a current question in Part 2 opens its first question",
      current: null,
      block: 1,
      step: 1,
      to: { number: 11, block: 1 },
    },
    {
      name: "previous without a current question in Part 2 goes to the last of Part 1",
      current: null,
      block: 1,
      step: -1,
      to: { number: 10, block: 0 },
    },
    { name: "next on question 40 stays on 40", current: 40, block: 3, step: 1, to: { number: 40, block: 3 } },
    { name: "previous on question 1 stays on 1", current: 1, block: 0, step: -1, to: { number: 1, block: 0 } },
    { name: "next crosses into the following part", current: 20, block: 1, step: 1, to: { number: 21, block: 2 } },
    {
      name: "the current question decides even when another part is shown",
      current: 5,
      block: 3,
      step: 1,
      to: { number: 6, block: 0 },
    },
    {
      name: "next without a current question in Part 1 opens question 1",
      current: null,
      block: 0,
      step: 1,
      to: { number: 1, block: 0 },
    },
    {
      name: "a current number that is no slot counts as none",
      current: 99,
      block: 2,
      step: 1,
      to: { number: 21, block: 2 },
    },
  ] as const)("$name", ({ current, block, step, to }) => {
    expect(stepQuestion(listening, current, block, step)).toEqual(to);
  });

  it("moves between the two numbers of a multi-choice question one at a time", () => {
    expect(stepQuestion(listening, 21, 2, 1)).toEqual({ number: 22, block: 2 });
    expect(stepQuestion(listening, 22, 2, -1)).toEqual({ number: 21, block: 2 });
  });

  it("does nothing without slots", () => {
    expect(stepQuestion([], null, 0, 1)).toBeNull();
  });

  it("skips a part without questions", () => {
    const parts = structuredClone(academic1.listening!);
    parts.parts[1]!.groups = [];
    const slots = questionSlots(parts);
    expect(stepQuestion(slots, 10, 0, 1)).toEqual({ number: 21, block: 2 });
    expect(stepQuestion(slots, null, 1, 1)).toEqual({ number: 1, block: 0 });
  });

  it("steps through the writing tasks", () => {
    expect(stepQuestion(writing, null, 1, 1)).toEqual({ number: 2, block: 1 });
    expect(stepQuestion(writing, 2, 1, -1)).toEqual({ number: 1, block: 0 });
  });
});

describe("navigator counts and states", () => {
  const answers = { "1": "Farrant", "2": "  ", "11": "B", "21": "A", "22": "", "40": "wax" };

  it("counts answered slots per block, blank answers not counting", () => {
    expect(blockCounts(listening, answers, 4)).toEqual([
      { answered: 1, total: 10 },
      { answered: 1, total: 10 },
      { answered: 1, total: 10 },
      { answered: 1, total: 10 },
    ]);
    expect(unansweredCount(listening, answers)).toBe(36);
  });

  it("gives a block without slots 0 of 0 and ignores slots of blocks beyond the count", () => {
    expect(blockCounts(listening, answers, 5)[4]).toEqual({ answered: 0, total: 0 });
    expect(blockCounts(listening, answers, 1)).toHaveLength(1);
  });

  it("reports 3 unanswered of 40 and none when all are answered", () => {
    const all = Object.fromEntries(reading.map((slot) => [String(slot.number), "x"]));
    expect(unansweredCount(reading, all)).toBe(0);
    expect(unansweredCount(reading, { ...all, "3": "", "17": " ", "40": "" })).toBe(3);
  });

  it("marks answered, flagged and current slots and names them for assistive technology", () => {
    const states = slotStates(listening, answers, [2, 11], 11);
    const eleven = states.find((state) => state.number === 11)!;
    expect(eleven).toEqual({ number: 11, block: 1, answered: true, flagged: true, current: true });
    expect(states.map(slotLabel).slice(0, 3)).toEqual(["1 ✓", "2 ⚑", "3"]);
    expect(slotLabel(eleven)).toBe("11 ✓ ⚑");
  });

  it.each([
    [{ number: 8, answered: true, flagged: true }, "graphite powde", "8 graphite powde ✓ ⚑"],
    [{ number: 27, answered: true, flagged: false }, "NO", "27 NO ✓"],
    [{ number: 3, answered: false, flagged: true }, "", "3 ⚑"],
  ])("names review tile %# by what it shows first, then its marks", (state, preview, name) => {
    expect(tileLabel(state, preview)).toBe(name);
  });

  it("finds the block of a question and the range of a block", () => {
    expect(blockOf(reading, 14)).toBe(1);
    expect(blockOf(reading, 41)).toBeNull();
    expect(blockRange(reading, 2)).toEqual({ first: 27, last: 40 });
    expect(blockRange(reading, 5)).toBeNull();
  });
});

describe("question set headings", () => {
  it("covers a group without instructions under the heading of the group before it", () => {
    const part2 = academic1.listening!.parts[1]!;
    const sets = questionSets(part2.groups).map((set) => setHeading(set.range));
    expect(sets).toEqual([
      { key: "questionsRange", values: { a: 11, b: 14 } },
      { key: "questionsRange", values: { a: 15, b: 20 } },
    ]);
  });

  it("reads 'Question {a}' for one number and nothing for a set without numbers", () => {
    expect(setHeading({ first: 7, last: 7 })).toEqual({ key: "questionOne", values: { a: 7 } });
    const empty: QuestionGroup = { type: "completion", instructions: "x", questions: [{ prompt: "no number" }] };
    expect(setHeading(questionSets([empty])[0]!.range)).toBeNull();
  });

  it("joins a multi-choice badge with an en dash", () => {
    expect(badgeText([21, 22])).toBe("21–22");
    expect(badgeText([7])).toBe("7");
  });
});

describe("answer rules", () => {
  it.each([
    { chosen: [], key: "A", count: 2, result: ["A"] },
    { chosen: ["A"], key: "C", count: 2, result: ["A", "C"] },
    { chosen: ["A", "C"], key: "B", count: 2, result: null },
    { chosen: ["A", "C"], key: "C", count: 2, result: ["A"] },
    { chosen: ["B"], key: "B", count: 1, result: [] },
  ])("toggling $key with $chosen chosen of $count gives $result", ({ chosen, key, count, result }) => {
    expect(toggleLetter(chosen, key, count)).toEqual(result);
  });

  it("reads the chosen letters from the answers of the question's numbers", () => {
    expect(chosenLetters([21, 22], { "21": "A", "22": "" })).toEqual(["A"]);
    expect(chosenLetters([21, 22], {})).toEqual([]);
  });

  it("cuts a gap's text at 120 characters", () => {
    expect(gapValue("a".repeat(130))).toHaveLength(120);
    expect(gapValue("chain")).toBe("chain");
  });

  it("previews the first 14 characters of an answer on a review tile", () => {
    expect(tilePreview("  a very long answer indeed")).toBe("a very long an");
  });
});

describe("keyboard shortcuts", () => {
  const press = (over: Partial<KeyPress>): KeyPress => ({
    key: "",
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...over,
  });

  it.each([
    { keys: press({ key: "ArrowRight", altKey: true }), section: "listening", action: "next" },
    { keys: press({ key: "ArrowLeft", altKey: true }), section: "reading", action: "previous" },
    { keys: press({ key: "f", altKey: true }), section: "reading", action: "flag" },
    { keys: press({ key: "ƒ", code: "KeyF", altKey: true }), section: "listening", action: "flag" },
    { keys: press({ key: "R", altKey: true, shiftKey: true }), section: "writing", action: "review" },
    { keys: press({ key: "h", ctrlKey: true }), section: "reading", action: "highlight" },
    { keys: press({ key: "h", metaKey: true }), section: "reading", action: "highlight" },
    { keys: press({ key: "h", ctrlKey: true }), section: "listening", action: null },
    { keys: press({ key: "ArrowRight" }), section: "reading", action: null },
    { keys: press({ key: "f" }), section: "reading", action: null },
    { keys: press({ key: "f", altKey: true, ctrlKey: true }), section: "reading", action: null },
  ] as const)("$keys.key in $section gives $action", ({ keys, section, action }) => {
    expect(shortcutOf(keys, section)).toBe(action);
  });
});
