import { describe, expect, it } from "vitest";
import type { SectionScore } from "../content/marking";
import type { CentreAttempt, Library, PracticeAttempt, WritingTaskRecord } from "../library/records";
import { centreAttempt, deepFreeze, practiceAttempt, roomEntry } from "../library/testing";
import { allSummaries, findSummary, isFinished, lowestSection, practiceSummary, roomSummary } from "./summary";

function score(raw: number, band: number, total = 40): SectionScore {
  return { raw, total, band, questions: [{ number: 1, answer: "a", correct: true, accepted: ["a"] }] };
}

function task(
  status: WritingTaskRecord["status"],
  band: number | null,
  extra: Partial<WritingTaskRecord> = {},
): WritingTaskRecord {
  return { words: 200, prompt: "Write.", text: "Some text", status, band, ...extra };
}

const FULL = ["listening", "reading", "writing"] as const;

describe("practice summary", () => {
  const cases: {
    name: string;
    attempt: Partial<PracticeAttempt>;
    state: string;
    bands: (number | null)[];
    overall: number | null;
    statuses?: string[];
  }[] = [
    {
      name: "Listening only: the overall band is the Listening band",
      attempt: { sections: ["listening"], status: "submitted", scores: { listening: score(25, 6) } },
      state: "done",
      bands: [6],
      overall: 6,
    },
    {
      name: "an unfinished attempt has no overall band, even with a marked section",
      attempt: { sections: [...FULL], status: "in_progress", scores: { listening: score(30, 7) } },
      state: "in_progress",
      bands: [7, null, null],
      overall: null,
    },
    {
      name: "Writing still being assessed: partial, no Writing band, no overall",
      attempt: {
        sections: [...FULL],
        status: "submitted",
        scores: { listening: score(30, 7), reading: score(27, 6.5) },
        writing: { task1: task("done", 6), task2: task("assessing", null) },
      },
      state: "partial",
      bands: [7, 6.5, null],
      overall: null,
      statuses: ["done", "assessing"],
    },
    {
      name: "a failed task leaves Writing and the overall empty, yet the attempt is done",
      attempt: {
        sections: [...FULL],
        status: "submitted",
        scores: { listening: score(30, 7), reading: score(27, 6.5) },
        writing: { task1: task("failed", null, { error: "assessment_failed" }), task2: task("done", 7) },
      },
      state: "done",
      bands: [7, 6.5, null],
      overall: null,
      statuses: ["failed", "done"],
    },
    {
      name: "an empty Task 1 and a too-short Task 2 give Writing 0.5",
      attempt: {
        sections: ["writing"],
        status: "submitted",
        writing: { task1: task("empty", 0, { words: 0, text: "" }), task2: task("too_short", 1, { words: 12 }) },
      },
      state: "done",
      bands: [0.5],
      overall: 0.5,
      statuses: ["empty", "too_short"],
    },
    {
      name: "Task 1 alone counts on its own (a missing task is absent, not zero)",
      attempt: { sections: ["writing"], status: "submitted", writing: { task1: task("done", 5.5) } },
      state: "done",
      bands: [5.5],
      overall: 5.5,
      statuses: ["done"],
    },
    {
      name: "weighted Writing and the overall to the nearest half",
      attempt: {
        sections: [...FULL],
        status: "submitted",
        scores: { listening: score(30, 7), reading: score(27, 6.5) },
        writing: { task1: task("done", 5), task2: task("done", 6.5) },
      },
      state: "done",
      bands: [7, 6.5, 6],
      overall: 6.5,
      statuses: ["done", "done"],
    },
    {
      name: "not assessed tasks keep the Writing band undetermined",
      attempt: { sections: ["writing"], status: "submitted", writing: { task2: task("not_assessed", null) } },
      state: "done",
      bands: [null],
      overall: null,
      statuses: ["not_assessed"],
    },
  ];

  it.each(cases)("$name", ({ attempt, state, bands, overall, statuses }) => {
    const summary = practiceSummary(deepFreeze(practiceAttempt("p1", 1000, attempt)));
    expect(summary.state).toBe(state);
    expect(summary.sections.map((view) => view.band)).toEqual(bands);
    expect(summary.overall).toBe(overall);
    expect(summary.writing.map((view) => view.status)).toEqual(statuses ?? []);
  });

  it("copies the writing task records into views, Task 1 first", () => {
    const summary = practiceSummary(
      practiceAttempt("p1", 1000, {
        sections: ["writing"],
        status: "submitted",
        writing: {
          task2: task("failed", null, { error: "rate_limited", words: 260, prompt: "Essay", text: "Essay text" }),
          task1: task("too_short", 1, { words: 12, prompt: "Chart", text: "Short text" }),
        },
      }),
    );
    expect(summary.writing).toEqual([
      {
        number: 1,
        status: "too_short",
        band: 1,
        result: null,
        text: "Short text",
        prompt: "Chart",
        words: 12,
        error: null,
      },
      {
        number: 2,
        status: "failed",
        band: null,
        result: null,
        text: "Essay text",
        prompt: "Essay",
        words: 260,
        error: "rate_limited",
      },
    ]);
  });

  it("takes raw, total and questions from the stored score and none for an unmarked section", () => {
    const summary = practiceSummary(
      practiceAttempt("p1", 5, { sections: ["listening", "reading"], scores: { listening: score(13, 4.5, 16) } }),
    );
    expect(summary).toMatchObject({
      kind: "practice",
      id: "p1",
      title: "Academic Practice Test 1",
      date: 5,
      conditions: "exam",
    });
    expect(summary.sections[0]).toMatchObject({ raw: 13, total: 16, band: 4.5 });
    expect(summary.sections[0]?.questions).toHaveLength(1);
    expect(summary.sections[1]).toEqual({ section: "reading", band: null, raw: null, total: null });
  });
});

const ROOM_SECTIONS = FULL.map((section) => ({ section, minutes: 30, review_minutes: null, questions: 40 }));

function roomAttempt(status: string, results: Record<string, unknown> | null): CentreAttempt {
  const base = centreAttempt("a1", "2025-03-07T09:00:00Z");
  return { ...base, status, room: { ...base.room, sections: ROOM_SECTIONS, release: "after_close" }, results };
}

const released = (writing: Record<string, unknown>, overall: number | null = 6.5) => ({
  overall: { band: overall },
  listening: { band: 7, raw: 30, total: 40, questions: [{ number: 1, answer: null, correct: false, accepted: ["x"] }] },
  reading: { band: 6, raw: 24, total: 40, questions: [] },
  writing,
});

describe("room summary", () => {
  it.each([
    { name: "in progress", status: "in_progress", results: null, state: "in_progress", bands: [null, null, null] },
    {
      name: "handed in, results not released: waiting",
      status: "submitted",
      results: null,
      state: "waiting",
      bands: [null, null, null],
    },
    {
      name: "released while the attempt is still submitted: partial",
      status: "submitted",
      results: released({ band: 6, pending: false }),
      state: "partial",
      bands: [7, 6, 6],
    },
    {
      name: "released with Writing still pending: partial",
      status: "graded",
      results: released({ band: null, pending: true }, null),
      state: "partial",
      bands: [7, 6, null],
    },
    {
      name: "released and final: done",
      status: "graded",
      results: released({ band: 6, pending: false }),
      state: "done",
      bands: [7, 6, 6],
    },
  ])("$name", ({ status, results, state, bands }) => {
    const summary = roomSummary(roomEntry(roomAttempt(status, results)));
    expect(summary.state).toBe(state);
    expect(summary.sections.map((view) => view.section)).toEqual(["listening", "reading", "writing"]);
    expect(summary.sections.map((view) => view.band)).toEqual(bands);
  });

  it("reads the room's fields, the overall band and the marked questions from the results", () => {
    const summary = roomSummary(roomEntry(roomAttempt("graded", released({ band: 6 }))));
    expect(summary).toMatchObject({
      kind: "room",
      id: "a1",
      title: "Mock test",
      candidate: "Ann Example",
      date: Date.parse("2025-03-07T09:00:00Z"),
      overall: 6.5,
      code: "CV-4827",
      release: "after_close",
      closesAt: "2025-03-07T12:00:00Z",
    });
    expect(summary.conditions).toBeUndefined();
    expect(summary.sections[0]).toMatchObject({ raw: 30, total: 40 });
    expect(summary.sections[0]?.questions).toEqual([{ number: 1, answer: null, correct: false, accepted: ["x"] }]);
  });

  it("falls back to the entry's join time when the start time is unreadable", () => {
    const attempt = { ...roomAttempt("submitted", null), started_at: "not a time" };
    expect(roomSummary(roomEntry(attempt)).date).toBe(77);
  });

  it("skips absent and missing tasks and takes the text from the local Writing work", () => {
    const result = {
      overall: { score: 6, scale: "diraz_band", band: 6 },
      word_count: { count: 212, minimum: 250, ok: false },
      issues: [{ quote: "" }, { quote: "goed", type: "slang" }],
    };
    const writing = {
      band: 6,
      pending: false,
      task1: { status: "absent", band: null },
      task2: { status: "done", band: 6, result, error_code: null },
    };
    const entry = roomEntry(roomAttempt("graded", released(writing)), {
      work: { writing: { answers: { "1": "ignored", "2": "my essay text here" }, flags: [], highlights: {} } },
    });
    const views = roomSummary(entry).writing;
    expect(views).toHaveLength(1);
    expect(views[0]).toMatchObject({
      number: 2,
      status: "done",
      band: 6,
      text: "my essay text here",
      prompt: "",
      words: 212,
    });
    expect(views[0]?.result).not.toBeNull();
    // The room's result went through the normaliser: the empty quote is gone, the unknown type is "style".
    expect(views[0]?.result?.issues).toEqual([
      { quote: "goed", type: "style", severity: "minor", suggestion: "", explanation: "" },
    ]);
  });

  it("counts whitespace words when the result is unreadable, and keeps the error code", () => {
    const writing = {
      band: null,
      task1: { status: "failed", band: null, result: "garbage", error_code: "assessment_failed" },
    };
    const entry = roomEntry(roomAttempt("graded", released(writing, null)), {
      work: { writing: { answers: { "1": " three  short words " }, flags: [], highlights: {} } },
    });
    expect(roomSummary(entry).writing).toEqual([
      {
        number: 1,
        status: "failed",
        band: null,
        result: null,
        text: " three  short words ",
        prompt: "",
        words: 3,
        error: "assessment_failed",
      },
    ]);
  });
});

describe("lowest section", () => {
  const view = (section: "listening" | "reading" | "writing", band: number | null) => ({
    section,
    band,
    raw: null,
    total: null,
  });
  it.each([
    { name: "a single lowest section", bands: [6.5, 6.5, 5.5], lowest: "writing" },
    { name: "a tie for the lowest gives none", bands: [6, 6, 7], lowest: null },
    { name: "a missing band gives none", bands: [6, null, 7], lowest: null },
    { name: "fewer than two sections gives none", bands: [4], lowest: null },
    { name: "a tie above the lowest does not matter", bands: [5, 7, 7], lowest: "listening" },
  ])("$name", ({ bands, lowest }) => {
    const sections = bands.map((band, i) => view((["listening", "reading", "writing"] as const)[i] ?? "writing", band));
    expect(lowestSection({ sections })).toBe(lowest);
  });
});

describe("library lookups", () => {
  const library: Library = deepFreeze({
    practice: [
      practiceAttempt("new", 3000, {
        status: "submitted",
        sections: ["listening"],
        scores: { listening: score(30, 7) },
      }),
      practiceAttempt("old", 1000),
    ],
    rooms: [roomEntry({ ...roomAttempt("submitted", null), started_at: new Date(2000).toISOString() })],
  });

  it("lists practice and rooms together, newest first", () => {
    expect(allSummaries(library).map((s) => `${s.kind}:${s.id}`)).toEqual(["practice:new", "room:a1", "practice:old"]);
    expect(
      allSummaries(library)
        .filter(isFinished)
        .map((s) => s.id),
    ).toEqual(["new"]);
  });

  it("finds by kind and id, and nothing for a removed attempt", () => {
    expect(findSummary(library, "room", "a1")?.state).toBe("waiting");
    expect(findSummary(library, "practice", "a1")).toBeNull();
    expect(findSummary(library, "practice", "gone")).toBeNull();
  });

  it("summarises a record once and a replaced record again", () => {
    const first = findSummary(library, "practice", "new");
    expect(findSummary(library, "practice", "new")).toBe(first);
    const changed: Library = {
      ...library,
      practice: [{ ...library.practice[0]!, status: "in_progress" }, library.practice[1]!],
    };
    expect(findSummary(changed, "practice", "new")?.state).toBe("in_progress");
    expect(allSummaries(changed)[2]).toBe(allSummaries(library)[2]);
  });
});
