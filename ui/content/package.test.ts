import { describe, expect, it } from "vitest";
import type {
  ListeningContent,
  QuestionGroup,
  ReadingContent,
  SectionName,
  TestDocument,
  WritingContent,
} from "./package";
import {
  candidateContent,
  candidateDocument,
  isAnswered,
  isHeadingList,
  minWords,
  questionLookup,
  questionRange,
  questionSets,
  questionSlots,
  reviewMinutes,
  sectionMinutes,
  storedLetters,
} from "./package";

describe("section times", () => {
  it.each([
    ["listening", {}, 30, 2],
    ["listening", { minutes: 22, review_minutes: 2 }, 22, 2],
    ["listening", { minutes: 0, review_minutes: 0 }, 30, 0],
    ["listening", { minutes: 25, review_minutes: null }, 25, 2],
    ["listening", { minutes: "x", review_minutes: "x" }, 30, 2],
    ["listening", { minutes: Number.NaN, review_minutes: 5 }, 30, 5],
    ["reading", {}, 60, 0],
    ["reading", { minutes: 20, review_minutes: 9 }, 20, 0],
    ["writing", { minutes: 0 }, 60, 0],
    ["writing", null, 60, 0],
  ] as const)("%s %j runs %i + %i minutes", (section, content, minutes, review) => {
    const typed = content as unknown as ListeningContent | null;
    expect(sectionMinutes(section as SectionName, typed)).toBe(minutes);
    expect(reviewMinutes(section as SectionName, typed)).toBe(review);
  });

  it.each([
    [{ number: 1, kind: "task1", prompt: "" }, 150],
    [{ number: 2, kind: "task2", prompt: "" }, 250],
    [{ number: 2, kind: "task2", prompt: "", min_words: 180 }, 180],
  ] as const)("task %j needs %i words", (task, words) => {
    expect(minWords(task)).toBe(words);
  });
});

const unknownGroup = {
  type: "flow_chart",
  instructions: "Complete the flow chart.",
  questions: [{ number: 9 }, { number: 10 }],
} as QuestionGroup;

const listening: ListeningContent = {
  minutes: 22,
  parts: [
    {
      number: 1,
      title: "Hire",
      audio: "part1.ogg",
      groups: [
        {
          type: "completion",
          instructions: "Complete the form.",
          questions: [{ number: 3, prompt: "Day: ____" }, { number: 1 }, { number: 2 }],
        },
      ],
    },
    {
      number: 2,
      title: "Tour",
      audio: "part2.ogg",
      groups: [
        {
          type: "multi_choice",
          instructions: "Choose TWO letters.",
          questions: [
            {
              numbers: [4, 5],
              prompt: "Which two rooms?",
              options: [
                { key: "A", text: "hall" },
                { key: "B", text: "kitchen" },
              ],
              explanation: "Both are named.",
            },
          ],
        },
        {
          type: "single_choice",
          options: [{ key: "A", text: "shared" }],
          questions: [{ number: 6, prompt: "Choose one" }, { prompt: "no number" }],
        },
        unknownGroup,
      ],
    },
    { number: 3, title: "Empty", audio: "part3.ogg", groups: [] },
  ],
};

describe("questionSlots", () => {
  it("gives one slot per number, multi_choice per entry and unknown types too, sorted", () => {
    const slots = questionSlots(listening);
    expect(slots.map((slot) => [slot.number, slot.block])).toEqual([
      [1, 0],
      [2, 0],
      [3, 0],
      [4, 1],
      [5, 1],
      [6, 1],
      [9, 1],
      [10, 1],
    ]);
    expect(slots[3]?.question).toBe(slots[4]?.question);
    expect(slots[6]?.group).toBe(unknownGroup);
  });

  it("gives writing one slot per task in task order", () => {
    const writing: WritingContent = {
      tasks: [
        { number: 1, kind: "task1", prompt: "Chart" },
        { number: 2, kind: "task2", prompt: "Essay" },
      ],
    };
    expect(questionSlots(writing).map((slot) => [slot.number, slot.block, slot.task?.prompt])).toEqual([
      [1, 0, "Chart"],
      [2, 1, "Essay"],
    ]);
  });

  it("gives nothing for missing content", () => {
    expect(questionSlots(undefined)).toEqual([]);
  });
});

describe("questionRange and questionSets", () => {
  const part2 = listening.parts[1]!.groups;

  it.each([
    [[listening.parts[0]!.groups[0]!], { first: 1, last: 3 }],
    [part2, { first: 4, last: 10 }],
    [part2.slice(0, 1), { first: 4, last: 5 }],
    [[], null],
    [[{ type: "completion", questions: [{ prompt: "none" }] }], null],
  ] as const)("range of %# is %j", (groups, range) => {
    expect(questionRange(groups as QuestionGroup[])).toEqual(range);
  });

  it("joins a group without instructions to the set before it", () => {
    const sets = questionSets(part2);
    expect(sets.map((set) => [set.instructions, set.groups.length, set.range])).toEqual([
      ["Choose TWO letters.", 2, { first: 4, last: 6 }],
      ["Complete the flow chart.", 1, { first: 9, last: 10 }],
    ]);
  });

  it("takes null instructions for none: the group joins the set before it", () => {
    // A room package's JSON may carry null where a built-in test leaves the field out.
    const groups = JSON.parse(
      '[{"type":"tfng","instructions":null,"questions":[{"number":1}]},' +
        '{"type":"tfng","instructions":null,"questions":[{"number":2}]}]',
    ) as QuestionGroup[];
    const sets = questionSets(groups);
    expect(sets.map((set) => [set.instructions, set.groups.length, set.range])).toEqual([
      [undefined, 2, { first: 1, last: 2 }],
    ]);
  });

  it("opens a set at the first group even without instructions", () => {
    const sets = questionSets([{ type: "tfng", questions: [{ number: 1 }] }]);
    expect(sets).toEqual([{ groups: [{ type: "tfng", questions: [{ number: 1 }] }], range: { first: 1, last: 1 } }]);
  });
});

describe("questionLookup", () => {
  it("gives the prompt, the question's or else the group's options, and the explanation", () => {
    const lookup = questionLookup(listening);
    expect(lookup.get(5)).toEqual({
      prompt: "Which two rooms?",
      options: [
        { key: "A", text: "hall" },
        { key: "B", text: "kitchen" },
      ],
      explanation: "Both are named.",
    });
    expect(lookup.get(6)).toEqual({ prompt: "Choose one", options: [{ key: "A", text: "shared" }] });
    expect(lookup.get(9)).toEqual({ prompt: "", options: [] });
    expect(lookup.has(7)).toBe(false);
  });
});

describe("answers", () => {
  it.each([
    ["a", true],
    [" x ", true],
    ["", false],
    [" \n\t", false],
    [null, false],
    [undefined, false],
    [3, false],
  ])("%j answered: %s", (answer, answered) => {
    expect(isAnswered(answer)).toBe(answered);
  });

  it.each([
    [["D", "A"], { "21": "A", "22": "D" }],
    [["C"], { "21": "C", "22": "" }],
    [[], { "21": "", "22": "" }],
  ])("choosing %j stores %j", (chosen, stored) => {
    expect(storedLetters([21, 22], chosen)).toEqual(stored);
  });

  it.each([
    [["i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"], true],
    [["A", "B", "C", "D", "E", "F", "G", "H"], false],
    [["I", "V"], false],
  ])("keys %j form a heading list: %s", (keys, headings) => {
    expect(isHeadingList(keys.map((key) => ({ key, text: "" })))).toBe(headings);
  });
});

describe("candidate copy", () => {
  const reading: ReadingContent = {
    passages: [
      {
        number: 1,
        title: "Rivers",
        text: "A  text",
        groups: [
          {
            type: "multi_choice",
            questions: [
              { numbers: [1, 2], answer: ["A", "B"], explanation: "why", options: [{ key: "A", text: "a" }] },
            ],
          },
          { type: "tfng", questions: [{ number: 3, prompt: "p", answer: "T", explanation: "e" }] },
        ],
      },
    ],
  };
  const document: TestDocument = {
    title: "T",
    variant: "academic",
    description: "",
    listening: {
      parts: [
        {
          number: 1,
          title: "",
          audio: "a.ogg",
          groups: [{ type: "completion", questions: [{ number: 1, answer: "x" }] }],
        },
      ],
    },
    reading,
    writing: { tasks: [{ number: 1, kind: "task1", prompt: "p", chart_data: "data" }] },
  };

  it("drops every answer and explanation and leaves the original alone", () => {
    const before = JSON.stringify(document);
    const copy = candidateDocument(document);
    expect(JSON.stringify(copy)).not.toMatch(/"answer"|"explanation"/);
    expect(copy.reading?.passages[0]?.groups[1]?.questions[0]).toEqual({ number: 3, prompt: "p" });
    expect(copy.writing).toEqual(document.writing);
    expect(JSON.stringify(document)).toBe(before);
  });

  it("copies section content deeply", () => {
    const copy = candidateContent(reading);
    expect(copy.passages[0]?.groups[0]?.questions[0]).toEqual({ numbers: [1, 2], options: [{ key: "A", text: "a" }] });
    copy.passages[0]!.groups[0]!.questions[0]!.options![0]!.text = "changed";
    expect(reading.passages[0]?.groups[0]?.questions[0]?.options?.[0]?.text).toBe("a");
  });
});
