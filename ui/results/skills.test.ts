import { describe, expect, it } from "vitest";
import type { AssessmentRecord } from "../centre/assessment";
import type { MarkedQuestion } from "../content/marking";
import type { QuestionGroup, ReadingContent, SectionName, TestDocument } from "../content/package";
import { assessmentCriterion, assessmentRecord } from "../library/fixtures";
import type { CentreAttempt, Library, RoomEntry } from "../library/records";
import { centreAttempt, roomEntry } from "../library/testing";
import type { ResultSummary, SectionView, WritingTaskView } from "./summary";
import {
  prepareSource,
  questionKinds,
  skillsReport,
  skillsSources,
  slipOf,
  slipsPrepared,
  windows,
  type SkillsSource,
} from "./skills";

// A small section: True/False/Not Given 1–5 and a gap fill 6–10 in one passage,
// single choice 11–12 in a second.
function group(type: string, first: number, last: number): QuestionGroup {
  const questions = [];
  for (let number = first; number <= last; number += 1) questions.push({ number });
  return { type, questions };
}

const READING: ReadingContent = {
  passages: [
    { number: 1, title: "Pencils", text: "", groups: [group("tfng", 1, 5), group("completion", 6, 10)] },
    { number: 2, title: "Cities", text: "", groups: [group("single_choice", 11, 12)] },
  ],
};

const LISTENING = {
  parts: [
    { number: 1, title: "Bikes", audio: "a.ogg", groups: [group("single_choice", 1, 5), group("completion", 6, 10)] },
  ],
};

const BUILT_IN: TestDocument = { title: "Built-in", variant: "academic", description: "", reading: READING };

/** Marked questions: `right` numbers correct, the others wrong with the answer given (or blank). */
function marked(numbers: number[], right: number[], answers: Record<number, string> = {}, key = "x"): MarkedQuestion[] {
  return numbers.map((number) => ({
    number,
    answer: answers[number] ?? (right.includes(number) ? key : ""),
    correct: right.includes(number),
    accepted: [key],
  }));
}

function range(first: number, last: number): number[] {
  return Array.from({ length: last - first + 1 }, (_, k) => first + k);
}

function section(name: SectionName, band: number | null, questions?: MarkedQuestion[]): SectionView {
  const raw = questions ? questions.filter((q) => q.correct).length : null;
  return { section: name, band, raw, total: questions ? questions.length : null, ...(questions ? { questions } : {}) };
}

function summary(id: string, date: number, sections: SectionView[], extra: Partial<ResultSummary> = {}): ResultSummary {
  return {
    kind: "practice",
    id,
    title: "Test",
    variant: "academic",
    candidate: "",
    date,
    state: "done",
    sections,
    overall: null,
    writing: [],
    ...extra,
  };
}

const CONTENT = { reading: READING, listening: LISTENING } as SkillsSource["content"];

function record(scores: Record<string, number>, issues: AssessmentRecord["issues"] = []): AssessmentRecord {
  return assessmentRecord({
    criteria: Object.entries(scores).map(([key, score]) => assessmentCriterion(key, { score })),
    issues,
  });
}

function task2(band: number, result: AssessmentRecord): WritingTaskView {
  return { number: 2, status: "done", band, result, text: "", prompt: "", words: 260, error: null };
}

describe("the last and the earlier attempts", () => {
  const cases: [n: number, recent: number, earlier: number][] = [
    [0, 0, 0],
    [1, 1, 0],
    [2, 1, 1],
    [3, 2, 1],
    [4, 2, 2],
    [5, 3, 2],
    [6, 3, 3],
    [200, 3, 3],
  ];
  it.each(cases)("%i attempts: %i last, %i earlier", (n, recent, earlier) => {
    expect(windows(n)).toEqual({ recent, earlier });
  });
});

describe("grouping by kind", () => {
  it("gives each question number its group's type, an unknown type counting as a gap fill", () => {
    const content: ReadingContent = {
      passages: [
        {
          number: 1,
          title: "",
          text: "",
          groups: [
            group("tfng", 1, 2),
            { type: "multi_choice", questions: [{ numbers: [3, 4] }] },
            group("diagram_label", 5, 5),
          ],
        },
      ],
    };
    expect([...questionKinds(content)]).toEqual([
      [1, "tfng"],
      [2, "tfng"],
      [3, "multi_choice"],
      [4, "multi_choice"],
      [5, "completion"],
    ]);
  });

  const cases: {
    name: string;
    questions: MarkedQuestion[];
    kind: string;
    figures: { seen: number; attempted: number; right: number; slips: number; wrongWords: number };
  }[] = [
    {
      name: "True/False/Not Given: blanks are seen but not attempted",
      questions: marked(range(1, 12), [1, 2, 6, 7, 8, 9, 10, 11, 12], { 3: "TRUE" }),
      kind: "tfng",
      figures: { seen: 5, attempted: 3, right: 2, slips: 0, wrongWords: 0 },
    },
    {
      name: "gap fill: a wrong answer a letter off the key is a slip, another word is not",
      questions: marked(range(1, 12), [1, 2, 3, 4, 5, 6, 11, 12], { 7: "libary", 8: "river", 9: "16" }, "library"),
      kind: "completion",
      figures: { seen: 5, attempted: 4, right: 1, slips: 1, wrongWords: 2 },
    },
    {
      name: "single choice in the second passage",
      questions: marked(range(1, 12), range(1, 11), { 12: "B" }),
      kind: "single_choice",
      figures: { seen: 2, attempted: 2, right: 1, slips: 0, wrongWords: 0 },
    },
  ];
  it.each(cases)("$name", ({ questions, kind, figures }) => {
    const report = skillsReport(
      [{ summary: summary("a", 1, [section("reading", 6, questions)]), content: CONTENT }],
      null,
    );
    const found = report.sections[0]?.kinds.find((item) => item.kind === kind);
    expect(found).toMatchObject(figures);
  });

  it("orders kinds weakest first, those with fewer than 5 questions last, and compares with earlier attempts", () => {
    // Newest first: the last attempts are the newer two of four.
    const attempts = [
      marked(range(1, 12), [1, 2, 3, 6, 7, 8, 9, 10]), // tfng 3/5, completion 5/5, choice 0/2
      marked(range(1, 12), [1, 6, 7, 8, 11, 12]), // tfng 1/5, completion 3/5, choice 2/2
      marked(range(1, 12), [1, 2, 3, 4, 5, 6]), // tfng 5/5, completion 1/5
      marked(range(1, 12), [1, 2, 3, 4, 6]), // tfng 4/5, completion 1/5
    ];
    const sources = attempts.map((questions, k) => ({
      summary: summary(`a${k}`, 100 - k, [section("reading", 6, questions)]),
      content: CONTENT,
    }));
    const reading = skillsReport(sources, null).sections[0];
    expect(reading?.recent).toBe(2);
    expect(reading?.kinds.map((item) => [item.kind, item.right, item.seen, item.enough])).toEqual([
      ["tfng", 4, 10, true],
      ["completion", 8, 10, true],
      ["single_choice", 2, 4, false],
    ]);
    expect(reading?.kinds[0]?.change).toBeCloseTo(0.4 - 0.9);
    expect(reading?.kinds[1]?.change).toBeCloseTo(0.8 - 0.2);
    expect(reading?.kinds[2]?.change).toBeNull();
  });
});

describe("which attempts count", () => {
  const questions = marked(range(1, 12), [1]);
  it("leaves out unreleased and unfinished attempts, and counts those whose package is missing", () => {
    const report = skillsReport(
      [
        { summary: summary("done", 5, [section("reading", 5, questions)]), content: CONTENT },
        { summary: summary("gone", 4, [section("reading", 5, questions)], { kind: "room" }), content: null },
        { summary: summary("wait", 3, [section("reading", null)], { kind: "room", state: "waiting" }), content: null },
        { summary: summary("open", 2, [section("reading", null)], { state: "in_progress" }), content: CONTENT },
        { summary: summary("part", 1, [section("reading", 5, questions)], { kind: "room" }), content: {} },
      ],
      null,
    );
    expect(report.attempts).toBe(1);
    expect(report.skipped).toBe(2);
    expect(report.sections[0]?.attempts).toBe(1);
    expect(report.sections[0]?.kinds.every((item) => item.change === null)).toBe(true);
  });

  it("counts a room attempt from the library once its results are released, with the content kept", () => {
    const room = (id: string, status: string, results: CentreAttempt["results"]): RoomEntry => {
      const base = centreAttempt(id, "2025-03-07T09:00:00Z");
      const sections = [{ section: "reading" as const, minutes: 60, review_minutes: null, questions: 12 }];
      return roomEntry({ ...base, status, room: { ...base.room, sections }, results }, { content: CONTENT ?? {} });
    };
    const reading = { band: 5, raw: 1, total: 12, questions };
    const library: Library = {
      practice: [],
      rooms: [room("released", "graded", { overall: { band: 5 }, reading }), room("held", "submitted", null)],
    };
    const report = skillsReport(skillsSources(library, new Map()), null);
    expect(report).toMatchObject({ attempts: 1, skipped: 0 });
    expect(report.sections.map((item) => [item.section, item.attempts])).toEqual([["reading", 1]]);
    const seen = report.sections[0]?.kinds.reduce((total, item) => total + item.seen, 0);
    expect(seen).toBe(12);
  });
});

describe("the recommendation", () => {
  // Worked by hand, Academic tables, 10 questions a section (raw × 4 is the scaled score):
  // Listening 8/10 → 32 → 7.5 (completion 3/5); Reading 6/10 → 24 → 6.0 (tfng 2/5,
  // completion 4/5); Writing Task 2 criteria 7, 6, 6, 5 → 6.0. Overall (7.5 + 6 + 6) / 3 → 6.5.
  //   Reading tfng +3 right: 36 → 8.0; overall 7.17 → 7.0 (+0.5; Reading +2.0)
  //   Listening completion +2: 40 → 9.0; overall 7.0 (+0.5; Listening +1.5)
  //   Reading completion +1: 28 → 6.5; overall 6.67 → 6.5 (0)
  //   any criterion +1: mean 6.25 → 6.5; overall 6.67 → 6.5 (0)
  // So: Reading's True/False/Not Given, the tie on the overall band broken by the section's rise.
  const listening = marked(range(1, 10), [1, 2, 3, 4, 5, 6, 7, 8]);
  const reading = marked(range(1, 10), [1, 2, 6, 7, 8, 9]);
  const essay = record({ task_response: 7, coherence_cohesion: 6, lexical_resource: 6, grammatical_range_accuracy: 5 });
  const full = summary(
    "full",
    10,
    [section("listening", 7.5, listening), section("reading", 6, reading), section("writing", 6)],
    {
      writing: [task2(6, essay)],
    },
  );

  it("names the kind whose right answers raise the overall band most, with where to practise it", () => {
    const { recommendation } = skillsReport([{ summary: full, content: CONTENT }], BUILT_IN);
    expect(recommendation).toEqual({
      type: "questions",
      section: "reading",
      kind: "tfng",
      missed: 3,
      sectionFrom: 6,
      sectionTo: 8,
      overallFrom: 6.5,
      overallTo: 7,
      places: [{ block: 1, title: "Pencils", ranges: [{ first: 1, last: 5 }] }],
    });
  });

  it("names the weakest criterion when only Writing can raise the band", () => {
    const writingOnly = summary("w", 10, [section("writing", 6)], { writing: [task2(6, essay)] });
    const { recommendation } = skillsReport([{ summary: writingOnly, content: null }], BUILT_IN);
    expect(recommendation).toEqual({
      type: "criterion",
      key: "grammatical_range_accuracy",
      name: "grammatical_range_accuracy",
      from: 5,
      to: 6,
      sectionFrom: 6,
      sectionTo: 6.5,
      overallFrom: 6,
      overallTo: 6.5,
      tasks: [2],
    });
  });

  it("gives none when every answer was right", () => {
    const perfect = summary("p", 1, [section("reading", 9, marked(range(1, 10), range(1, 10)))]);
    expect(skillsReport([{ summary: perfect, content: CONTENT }], BUILT_IN).recommendation).toBeNull();
  });
});

describe("writing over attempts", () => {
  const spelling = (quote: string, suggestion: string) =>
    ({ quote, type: "spelling", severity: "minor", suggestion, explanation: "" }) as const;
  const doubled = {
    quote: "is the the best",
    type: "grammar",
    severity: "minor",
    suggestion: "is the best",
    explanation: "",
  } as const;
  const older = summary("old", 1, [section("writing", 5.5)], {
    writing: [
      task2(5.5, record({ task_response: 5, grammatical_range_accuracy: 5 }, [spelling("I recieve", "I receive")])),
    ],
  });
  const newer = summary("new", 2, [section("writing", 6.5)], {
    writing: [
      task2(
        6.5,
        record({ task_response: 7, grammatical_range_accuracy: 6 }, [
          spelling("we recieve it", "we receive it"),
          doubled,
          spelling("goverment", "government"),
        ]),
      ),
    ],
  });

  it("gives each criterion's bands oldest first, the change, the issue counts and the slips that come back", () => {
    const writing = skillsReport(
      [
        { summary: newer, content: null },
        { summary: older, content: null },
      ],
      null,
    ).writing;
    expect(writing?.criteria.map((item) => [item.key, item.points.map((point) => point.band), item.change])).toEqual([
      ["task_response", [5, 7], 2],
      ["grammatical_range_accuracy", [5, 6], 1],
    ]);
    expect(writing?.issues).toEqual([
      { type: "spelling", count: 3, attempts: 2 },
      { type: "grammar", count: 1, attempts: 1 },
    ]);
    expect(writing?.slips).toEqual([{ type: "spelling", text: "recieve", fix: "receive", count: 2 }]);
  });

  it("leaves only the slips out when asked to, every other figure as in the whole report", () => {
    const sources = [
      { summary: newer, content: null },
      { summary: older, content: null },
    ];
    const whole = skillsReport(sources, null);
    const first = skillsReport(sources, null, { withSlips: false });
    expect(first.writing?.slips).toBeNull();
    expect({ ...first, writing: { ...first.writing, slips: whole.writing?.slips } }).toEqual(whole);
  });

  it("tells when every essay's slips have been worked out", () => {
    const essay = (id: string) =>
      summary(id, 3, [section("writing", 6)], {
        writing: [task2(6, record({ task_response: 6 }, [spelling("goverment", "government")]))],
      });
    const sources = [essay("a"), essay("b")].map((item) => ({ summary: item, content: null }));
    expect(slipsPrepared(sources)).toBe(false);
    prepareSource(sources[0]!);
    expect(slipsPrepared(sources)).toBe(false);
    prepareSource(sources[1]!);
    expect(slipsPrepared(sources)).toBe(true);
  });

  const slips: [quote: string, suggestion: string, slip: { text: string; fix: string } | null][] = [
    ["I recieve it", "I receive it", { text: "recieve", fix: "receive" }],
    ["is the the best", "is the best", { text: "the the", fix: "the" }],
    ["people goes", "people go", { text: "goes", fix: "go" }],
    ["in city", "in the city", null],
    ["same", "same", null],
    ["This is a very long sentence that goes on", "Short.", null],
  ];
  it.each(slips)("the slip of %j → %j", (quote, suggestion, slip) => {
    expect(slipOf(quote, suggestion)).toEqual(slip);
  });
});
