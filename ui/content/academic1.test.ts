// Keeps the built-in practice test consistent: its shape, its answer keys
// against the recordings' transcript and the passages, its explanations, its
// chart and its catalogue entry. An edit to any of them that breaks a key or
// the shape fails here.

import { existsSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { catalogue, catalogueEntry, SOUNDCHECK_PATH } from "./catalogue";
import { parseContext } from "./context";
import { acceptedForms, buildKey, normaliseCompletion, scoreSection, type KeyEntry } from "./marking";
import {
  questionBlocks,
  questionSlots,
  reviewMinutes,
  sectionMinutes,
  storedLetters,
  type ListeningContent,
  type QuestionBlock,
  type QuestionGroup,
  type ReadingContent,
  type WritingContent,
} from "./package";
import { splitParagraphs } from "./passage";

const here = dirname(fileURLToPath(import.meta.url));
const assets = resolve(here, "../assets");

function required<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new Error(`${what} is missing`);
  return value;
}

interface ChartData {
  title: string;
  subtitle: string;
  unit: string;
  years: number[];
  series: { name: string; values: number[] }[];
}

const builtIn = required(catalogueEntry("academic-1"), "catalogue entry");
const academic1 = await builtIn.load();
const transcript = await builtIn.transcript();
const task1Chart = JSON.parse(
  readFileSync(resolve(assets, "practice/academic-1/task1-chart.json"), "utf8"),
) as ChartData;

const listening: ListeningContent = required(academic1.listening, "Listening");
const reading: ReadingContent = required(academic1.reading, "Reading");
const writing: WritingContent = required(academic1.writing, "Writing");

// The shape of each block: one row per group with its type, first and last
// question number, option keys (group options, or a multi_choice question's
// own), word limit and whether it opens a set with instructions.
interface GroupShape {
  type: string;
  first: number;
  last: number;
  options?: string;
  wordLimit?: number;
  instructions: boolean;
}

const ABC = "A B C";
const ABCD = "A B C D";
const one = (type: string, n: number, options: string, instructions: boolean): GroupShape => ({
  type,
  first: n,
  last: n,
  options,
  instructions,
});

const LISTENING_SHAPE: GroupShape[][] = [
  [
    { type: "completion", first: 1, last: 6, wordLimit: 2, instructions: true },
    { type: "completion", first: 7, last: 10, wordLimit: 2, instructions: true },
  ],
  [
    one("single_choice", 11, ABC, true),
    one("single_choice", 12, ABC, false),
    one("single_choice", 13, ABC, false),
    one("single_choice", 14, ABC, false),
    { type: "matching", first: 15, last: 20, options: "A B C D E F G H", instructions: true },
  ],
  [
    { type: "multi_choice", first: 21, last: 22, options: "A B C D E", instructions: true },
    one("single_choice", 23, ABC, true),
    one("single_choice", 24, ABC, false),
    one("single_choice", 25, ABC, false),
    one("single_choice", 26, ABC, false),
    { type: "matching", first: 27, last: 30, options: "A B C D E F", instructions: true },
  ],
  [{ type: "completion", first: 31, last: 40, wordLimit: 1, instructions: true }],
];

const READING_SHAPE: GroupShape[][] = [
  [
    { type: "tfng", first: 1, last: 7, instructions: true },
    { type: "completion", first: 8, last: 13, wordLimit: 1, instructions: true },
  ],
  [
    { type: "matching", first: 14, last: 20, options: "i ii iii iv v vi vii viii ix", instructions: true },
    { type: "completion", first: 21, last: 23, wordLimit: 2, instructions: true },
    one("single_choice", 24, ABC, true),
    one("single_choice", 25, ABC, false),
    one("single_choice", 26, ABC, false),
  ],
  [
    { type: "ynng", first: 27, last: 31, instructions: true },
    one("single_choice", 32, ABCD, true),
    one("single_choice", 33, ABCD, false),
    one("single_choice", 34, ABCD, false),
    one("single_choice", 35, ABCD, false),
    { type: "matching", first: 36, last: 40, options: "A B C D E F G", instructions: true },
  ],
];

function groupNumbers(group: QuestionGroup): number[] {
  return group.questions.flatMap(
    (question) => question.numbers ?? (question.number === undefined ? [] : [question.number]),
  );
}

function shapeOf(group: QuestionGroup): GroupShape {
  const numbers = groupNumbers(group);
  const shape: GroupShape = {
    type: group.type,
    first: Math.min(...numbers),
    last: Math.max(...numbers),
    instructions: group.instructions !== undefined,
  };
  const options = group.options ?? (group.type === "multi_choice" ? group.questions[0]?.options : undefined);
  if (options) shape.options = options.map((option) => option.key).join(" ");
  if (group.word_limit !== undefined) shape.wordLimit = group.word_limit;
  return shape;
}

const range = (first: number, last: number): number[] =>
  Array.from({ length: last - first + 1 }, (_, index) => first + index);

// Where a phrase first stands in a text as whole words (-1 when it does not),
// both compared after the completion normalisation that marking applies.
function phraseIndex(text: string, phrase: string): number {
  const escaped = normaliseCompletion(phrase).replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return normaliseCompletion(text).search(new RegExp(`(?<![\\p{L}\\p{N}])${escaped}(?![\\p{L}\\p{N}])`, "u"));
}

const containsPhrase = (text: string, phrase: string): boolean => phraseIndex(text, phrase) >= 0;

function completionEntries(block: QuestionBlock, key: readonly KeyEntry[]): KeyEntry[] {
  const numbers = new Set(block.groups.filter((group) => group.type === "completion").flatMap(groupNumbers));
  return key.filter((entry) => numbers.has(entry.number));
}

describe("Academic Practice Test 1: shape", () => {
  it("has the title, variant and section times of the catalogue", () => {
    expect(academic1.title).toBe("Academic Practice Test 1");
    expect(academic1.variant).toBe("academic");
    expect(sectionMinutes("listening", listening)).toBe(22);
    expect(reviewMinutes("listening", listening)).toBe(2);
    expect(sectionMinutes("reading", reading)).toBe(60);
    expect(sectionMinutes("writing", writing)).toBe(60);
  });

  it.each([
    ["listening", listening, LISTENING_SHAPE],
    ["reading", reading, READING_SHAPE],
  ] as const)("%s blocks have the expected groups", (_, content, expected) => {
    const blocks = questionBlocks(content);
    expect(blocks.map((block) => block.number)).toEqual(range(1, expected.length));
    expect(blocks.map((block) => block.groups.map(shapeOf))).toEqual(expected);
  });

  it.each([
    ["listening", listening],
    ["reading", reading],
  ] as const)("%s numbers its questions 1 to 40 without gaps or repeats", (_, content) => {
    expect(questionSlots(content).map((slot) => slot.number)).toEqual(range(1, 40));
  });

  it("single-question choice groups hold exactly one question", () => {
    for (const block of [...listening.parts, ...reading.passages]) {
      for (const group of block.groups.filter((g) => g.type === "single_choice")) {
        expect(group.questions).toHaveLength(1);
      }
    }
  });

  it("answers every completion question in a gap of its group's context", () => {
    for (const block of [...listening.parts, ...reading.passages]) {
      for (const group of block.groups.filter((g) => g.type === "completion")) {
        const context = required(group.context, `context of questions ${groupNumbers(group).join(", ")}`);
        expect(parseContext(context).gaps).toEqual(groupNumbers(group));
      }
    }
  });

  it("lays the passages out as 7 plain, 7 lettered (A–G) and 8 plain paragraphs", () => {
    const layout = reading.passages.map((passage) => splitParagraphs(passage.text).map((p) => p.letter));
    expect(layout).toEqual([Array<null>(7).fill(null), ["A", "B", "C", "D", "E", "F", "G"], Array<null>(8).fill(null)]);
  });

  it("has Task 1 with the chart and 150 words and Task 2 with 250 words", () => {
    expect(writing.tasks.map((task) => [task.number, task.kind, task.min_words, task.image])).toEqual([
      [1, "task1", 150, "task1-chart.svg"],
      [2, "task2", 250, undefined],
    ]);
    for (const task of writing.tasks) {
      const paragraphs = splitParagraphs(task.prompt).map((p) => p.text);
      expect(paragraphs[0]).toMatch(/^You should spend about \d+ minutes on this task\.$/);
      expect(paragraphs.at(-1)).toBe(`Write at least ${task.min_words} words.`);
    }
  });
});

describe("Academic Practice Test 1: answer keys", () => {
  const partsWithCompletion = listening.parts.filter((part) => part.groups.some((g) => g.type === "completion"));
  const listeningKey = buildKey("listening", listening);
  const readingKey = buildKey("reading", reading);

  it("gives every slot at least one accepted answer", () => {
    for (const entry of [...listeningKey, ...readingKey]) {
      expect(entry.accepted.length, `question ${entry.number}`).toBeGreaterThan(0);
    }
  });

  it.each(partsWithCompletion.map((part) => [part.number, part] as const))(
    "Listening Part %i: every completion key is said in the recording",
    (number, part) => {
      const said = required(
        transcript.parts.find((p) => p.number === number),
        `transcript part ${number}`,
      )
        .lines.map((line) => line.text)
        .join("\n");
      for (const entry of completionEntries(part, listeningKey)) {
        for (const form of entry.accepted.flatMap(acceptedForms)) {
          expect(containsPhrase(said, form), `question ${entry.number}: "${form}"`).toBe(true);
        }
      }
    },
  );

  it.each(reading.passages.map((passage) => [passage.number, passage] as const))(
    "Reading Passage %i: every completion key stands in the passage",
    (_, passage) => {
      for (const entry of completionEntries(passage, readingKey)) {
        for (const form of entry.accepted.flatMap(acceptedForms)) {
          expect(containsPhrase(passage.text, form), `question ${entry.number}: "${form}"`).toBe(true);
        }
      }
    },
  );

  it.each(partsWithCompletion.map((part) => [part.number, part] as const))(
    "Listening Part %i: the completion keys are heard in question order",
    (number, part) => {
      const said = required(
        transcript.parts.find((p) => p.number === number),
        `transcript part ${number}`,
      )
        .lines.map((line) => line.text)
        .join("\n");
      const places = completionEntries(part, listeningKey).map((entry) =>
        phraseIndex(said, required(entry.accepted[0], `key of question ${entry.number}`)),
      );
      expect(places).toEqual([...places].sort((a, b) => a - b));
    },
  );

  it.each([
    ["listening", listening, listeningKey],
    ["reading", reading, readingKey],
  ] as const)("marks %s answered with its own keys 40 out of 40", (section, content, key) => {
    const answers: Record<string, string> = {};
    for (const entry of key) {
      if (entry.kind === "letters") Object.assign(answers, storedLetters(entry.groupNumbers ?? [], entry.accepted));
      else answers[String(entry.number)] = required(entry.accepted[0], `key of question ${entry.number}`);
    }
    const score = scoreSection(section, academic1.variant, content, answers);
    expect([score.raw, score.total, score.band]).toEqual([40, 40, 9]);
  });

  it("keeps every completion key within its word limit", () => {
    const completion = [...listeningKey, ...readingKey].filter((entry) => entry.kind === "completion");
    expect(completion.length).toBe(29);
    for (const entry of completion) {
      const limit = required(entry.wordLimit, `word limit of question ${entry.number}`);
      for (const form of entry.accepted.flatMap(acceptedForms)) {
        expect(form.split(" ").length, `question ${entry.number}: "${form}"`).toBeLessThanOrEqual(limit);
      }
    }
  });

  it("takes every single_choice and matching key from its options", () => {
    for (const block of [...listening.parts, ...reading.passages]) {
      for (const group of block.groups.filter((g) => g.type === "single_choice" || g.type === "matching")) {
        const keys = (group.options ?? []).map((option) => option.key);
        for (const question of group.questions) {
          expect(typeof question.answer, `question ${question.number}`).toBe("string");
          expect(keys, `question ${question.number}`).toContain(question.answer);
        }
      }
    }
  });

  it("gives a multi_choice question as many different keys, from its options, as it has numbers", () => {
    const groups = listening.parts.flatMap((part) => part.groups).filter((g) => g.type === "multi_choice");
    expect(groups).toHaveLength(1);
    for (const question of groups.flatMap((group) => group.questions)) {
      const keys = (question.options ?? []).map((option) => option.key);
      const answer = Array.isArray(question.answer) ? question.answer : [question.answer];
      expect(new Set(answer).size).toBe(required(question.numbers, "numbers").length);
      for (const letter of answer) expect(keys).toContain(letter);
    }
  });

  it.each([
    ["tfng", ["TRUE", "FALSE", "NOT GIVEN"]],
    ["ynng", ["YES", "NO", "NOT GIVEN"]],
  ] as const)("uses only %s verdicts, each of them at least once", (type, verdicts) => {
    const answers = reading.passages
      .flatMap((passage) => passage.groups)
      .filter((group) => group.type === type)
      .flatMap((group) => group.questions.map((question) => question.answer));
    expect(new Set(answers)).toEqual(new Set(verdicts));
  });

  it("uses each option at most once in the heading and sentence-ending boxes", () => {
    for (const block of [...listening.parts, ...reading.passages]) {
      for (const group of block.groups.filter((g) => g.type === "matching")) {
        const answers = group.questions.map((question) => question.answer);
        expect(new Set(answers).size, `matching ${groupNumbers(group).join(", ")}`).toBe(answers.length);
      }
    }
  });

  it("explains every Reading question except 14–20 and no Listening question", () => {
    const explained = (content: ListeningContent | ReadingContent): number[] =>
      questionSlots(content)
        .filter((slot) => (slot.question?.explanation ?? "").trim() !== "")
        .map((slot) => slot.number);
    const unexplainedReading = questionSlots(reading)
      .filter((slot) => slot.question?.explanation === undefined)
      .map((slot) => slot.number);
    expect(explained(listening)).toEqual([]);
    expect(explained(reading)).toEqual([...range(1, 13), ...range(21, 40)]);
    expect(unexplainedReading).toEqual(range(14, 20));
  });
});

describe("Academic Practice Test 1: transcript", () => {
  const expected = [
    { seconds: 286.7, speakers: 3, lines: 36 },
    { seconds: 278.7, speakers: 2, lines: 17 },
    { seconds: 339, speakers: 4, lines: 39 },
    { seconds: 321.5, speakers: 2, lines: 13 },
  ];

  it("has one part per recording, titled like the Listening parts", () => {
    expect(transcript.parts.map((part) => [part.number, part.title])).toEqual(
      listening.parts.map((part) => [part.number, part.title]),
    );
  });

  it.each(transcript.parts.map((part, index) => [part.number, part, required(expected[index], "row")] as const))(
    "Part %i has its length, speakers and lines",
    (_, part, row) => {
      expect(part.seconds).toBe(row.seconds);
      const labels = part.speakers.map((speaker) => speaker.name);
      expect(labels).toHaveLength(row.speakers);
      expect(part.lines).toHaveLength(row.lines);
      // Every label is used and every line has a known speaker.
      expect(new Set(part.lines.map((line) => line.speaker))).toEqual(new Set(labels));
      expect(part.lines[0]).toMatchObject({ speaker: "Narrator", at: 0.4 });
      for (const line of part.lines) expect(line.text.trim()).not.toBe("");
    },
  );

  it.each(transcript.parts.map((part) => [part.number, part] as const))(
    "Part %i starts its lines at strictly increasing times within the recording",
    (_, part) => {
      const times = part.lines.map((line) => line.at);
      times.forEach((at, index) => {
        expect(at).toBeGreaterThanOrEqual(0);
        expect(at).toBeLessThan(part.seconds);
        if (index > 0) expect(at).toBeGreaterThan(required(times[index - 1], "previous time"));
      });
    },
  );
});

describe("practice catalogue", () => {
  const entry = required(catalogueEntry("academic-1"), "catalogue entry");

  it("finds the built-in test by id and nothing for an unknown id", () => {
    expect(catalogue[0]).toBe(entry);
    expect(catalogueEntry("academic-9")).toBeUndefined();
    expect(catalogueEntry("")).toBeUndefined();
  });

  it("agrees with the package: title, variant, outline and topics", () => {
    expect([entry.title, entry.variant]).toEqual([academic1.title, academic1.variant]);
    expect(entry.outline).toEqual({
      listening: {
        minutes: sectionMinutes("listening", listening),
        questions: questionSlots(listening).length,
        parts: listening.parts.length,
      },
      reading: {
        minutes: sectionMinutes("reading", reading),
        questions: questionSlots(reading).length,
        parts: reading.passages.length,
      },
      writing: {
        minutes: sectionMinutes("writing", writing),
        questions: questionSlots(writing).length,
        parts: writing.tasks.length,
      },
    });
    expect(entry.topics.listening).toEqual(listening.parts.map((part) => part.title));
    expect(entry.topics.reading).toEqual(reading.passages.map((passage) => passage.title));
    expect(entry.topics.writing).toEqual([task1Chart.title, "Working from home"]);
  });

  it("loads the package and the transcript once and keeps them", async () => {
    const first = await entry.load();
    expect(first).toBe(academic1);
    expect(await entry.load()).toBe(first);
    const words = await entry.transcript();
    expect(words).toBe(transcript);
    expect(await entry.transcript()).toBe(words);
    // The package is the one the centre's data set holds.
    const centre = resolve(here, "../../reference-centre/data/academic-1.json");
    expect(first).toEqual(JSON.parse(readFileSync(centre, "utf8")));
  });

  it("resolves every media name of the package to a file among the assets", () => {
    const names = [
      ...listening.parts.map((part) => part.audio),
      ...writing.tasks.flatMap((task) => (task.image ? [task.image] : [])),
    ];
    expect(names).toEqual(["part1.ogg", "part2.ogg", "part3.ogg", "part4.ogg", "task1-chart.svg"]);
    for (const name of names) {
      const path = entry.media(name);
      expect(path).toBe(`./practice/academic-1/${name}`);
      expect(existsSync(resolve(assets, path)), path).toBe(true);
    }
    expect(existsSync(resolve(assets, SOUNDCHECK_PATH))).toBe(true);
  });
});
