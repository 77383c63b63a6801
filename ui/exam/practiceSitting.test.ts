import { describe, expect, it } from "vitest";
import { catalogueEntry } from "../content/catalogue";
import { createLibraryStore } from "../library/library";
import { practiceAttempt } from "../library/testing";
import { setAnswer, toggleFlag } from "../library/work";
import type { PracticeAttempt } from "../library/records";
import type { NavState } from "../shell/navigation";
import { createExamRuntime } from "./runtime";
import { createPracticeSitting, nextPracticeSection, practiceSteps } from "./practiceSitting";

const academic1 = await catalogueEntry("academic-1")!.load();

const START = 1_700_000_000_000;
const MIN = 60_000;
const entry = catalogueEntry("academic-1");

function setup(attempt: PracticeAttempt) {
  let time = START;
  const moves: NavState[] = [];
  const store = createLibraryStore({ now: () => time, log: () => undefined });
  const runtime = createExamRuntime({ now: () => time, navigate: (next) => moves.push(next), log: () => undefined });
  const assessed: string[] = [];
  const sitting = createPracticeSitting({
    findPractice: store.findPractice,
    updatePractice: store.updatePractice,
    catalogueEntry,
    runtime,
    navigate: (next) => moves.push(next),
    now: () => time,
    assessment: () => "unavailable",
    assessWriting: (id) => assessed.push(id),
    log: () => undefined,
  });
  store.putPractice(attempt);
  return {
    store,
    runtime,
    sitting,
    moves,
    assessed,
    find: () => store.findPractice(attempt.id)!,
    advance: (ms: number) => (time += ms),
  };
}

describe("steps and the next section", () => {
  it("shows Listening handed in with its count, Reading next, and the minutes with review time", () => {
    const attempt = practiceAttempt("a", START, {
      clocks: { listening: { startedAt: START, deadline: null, pausedMs: 0, pausedAt: null, submittedAt: START + 1 } },
      work: { listening: { answers: { "1": "x", "2": " ", "3": "y" }, flags: [], highlights: {} } },
    });
    expect(practiceSteps(attempt, entry)).toEqual([
      { section: "listening", state: "submitted", minutes: 24, answered: 2 },
      { section: "reading", state: "not_started", minutes: 60, answered: 0 },
      { section: "writing", state: "not_started", minutes: 60, answered: 0 },
    ]);
    expect(nextPracticeSection(attempt)).toBe("reading");
  });
});

describe("startPracticeSection", () => {
  it.each([
    ["exam", START + 24 * MIN],
    ["relaxed", null],
  ] as const)(
    "under %s conditions makes a clock with deadline %s and opens the live section",
    async (conditions, deadline) => {
      const t = setup(practiceAttempt("a", START, { conditions }));
      await t.sitting.startPracticeSection("a", "listening");
      expect(t.find().clocks.listening).toEqual({ startedAt: START, deadline, pausedMs: 0, pausedAt: null });
      const live = t.runtime.liveSection.get();
      expect(live).toMatchObject({ kind: "practice", id: "a", section: "listening", deadline, proctored: false });
      expect(live?.policy).toEqual({ pause: conditions === "relaxed", replay: conditions === "relaxed" });
      expect(live?.media["part1.ogg"]).toBe("./practice/academic-1/part1.ogg");
      expect(JSON.stringify(live?.content)).not.toContain('"answer"');
      expect(t.moves).toEqual([{ screen: "exam" }]);
    },
  );

  it("keeps the first clock when a section is continued, so time away counts", async () => {
    const t = setup(practiceAttempt("a", START));
    await t.sitting.startPracticeSection("a", "reading");
    t.runtime.closeExam();
    t.advance(10 * MIN);
    await t.sitting.startPracticeSection("a", "reading");
    expect(t.find().clocks.reading?.startedAt).toBe(START);
    expect(t.runtime.liveSection.get()?.deadline).toBe(START + 60 * MIN);
  });

  it("a relaxed section left and continued shows the same answers, flags and highlights", async () => {
    const t = setup(practiceAttempt("a", START, { conditions: "relaxed" }));
    await t.sitting.startPracticeSection("a", "reading");
    t.runtime.updateWork(setAnswer(1, "TRUE"));
    t.runtime.updateWork(toggleFlag(5));
    const kept = t.runtime.currentWork.get();
    t.runtime.leaveExam();
    expect(t.runtime.liveSection.get()).toBeNull();
    expect(t.moves.at(-1)).toEqual({ screen: "sitting", kind: "practice", id: "a" });
    await t.sitting.startPracticeSection("a", "reading");
    expect(t.runtime.currentWork.get()).toEqual(kept);
    expect(t.find().status).toBe("in_progress");
  });

  it("does nothing for an unknown attempt or a test the catalogue does not hold", async () => {
    const t = setup(practiceAttempt("a", START, { testId: "missing" }));
    await t.sitting.startPracticeSection("a", "listening");
    await t.sitting.startPracticeSection("nope", "listening");
    expect(t.find().clocks).toEqual({});
    expect(t.runtime.liveSection.get()).toBeNull();
  });
});

describe("handInPracticeSection", () => {
  it("marks Reading, stores its score with the clock in one change and returns to the sitting screen", async () => {
    const t = setup(practiceAttempt("a", START));
    await t.sitting.startPracticeSection("a", "reading");
    const key = academic1.reading!.passages[0]!.groups[0]!.questions[0]!;
    const correct = Array.isArray(key.answer) ? key.answer[0]! : key.answer!;
    t.runtime.updateWork(setAnswer(key.number!, correct));
    t.advance(5 * MIN);
    let changes = 0;
    const stop = t.store.library.subscribe(() => (changes += 1));
    changes = 0;
    await t.runtime.handIn("student");
    stop();
    expect(changes).toBe(1);
    const attempt = t.find();
    expect(attempt.clocks.reading?.submittedAt).toBe(START + 5 * MIN);
    expect(attempt.scores.reading).toMatchObject({ raw: 1, total: 40 });
    expect(attempt.scores.reading?.questions).toHaveLength(40);
    expect(attempt.status).toBe("in_progress");
    expect(t.runtime.liveSection.get()).toBeNull();
    expect(t.moves.at(-1)).toEqual({ screen: "sitting", kind: "practice", id: "a" });
  });

  it("makes a one-section attempt submitted and opens its results; Writing tasks are classed by words", async () => {
    const t = setup(practiceAttempt("a", START, { sections: ["writing"] }));
    await t.sitting.startPracticeSection("a", "writing");
    t.runtime.updateWork(setAnswer(1, "  word ".repeat(40)));
    t.runtime.updateWork(setAnswer(2, "too short"));
    await t.runtime.handIn("time_up");
    const attempt = t.find();
    expect(attempt.status).toBe("submitted");
    expect(attempt.scores).toEqual({});
    expect(attempt.writing.task1).toMatchObject({ words: 40, status: "not_assessed", band: null });
    expect(attempt.writing.task1?.text.startsWith("word")).toBe(true);
    expect(attempt.writing.task2).toMatchObject({ words: 2, status: "too_short", band: 1, text: "too short" });
    expect(attempt.writing.task2?.prompt).toBe(academic1.writing!.tasks[1]!.prompt);
    expect(t.assessed).toEqual(["a"]);
    expect(t.moves.at(-1)).toEqual({ screen: "results", kind: "practice", id: "a" });
  });
});

describe("a hand-in whose test cannot be found", () => {
  it("still closes the live section and leaves the exam screen, storing nothing", async () => {
    const t = setup(practiceAttempt("a", START));
    await t.sitting.startPracticeSection("a", "reading");
    t.store.updatePractice("a", (attempt) => ({ ...attempt, testId: "withdrawn" }));
    await t.runtime.handIn("student");
    expect(t.runtime.liveSection.get()).toBeNull();
    expect(t.find().clocks.reading?.submittedAt).toBeUndefined();
    expect(t.moves.at(-1)).toEqual({ screen: "sitting", kind: "practice", id: "a" });
  });
});

describe("handInWholePractice", () => {
  it("hands in never-started sections empty: Reading raw 0 band 0, Writing tasks empty band 0", async () => {
    const t = setup(
      practiceAttempt("a", START, {
        clocks: {
          listening: { startedAt: START, deadline: null, pausedMs: 0, pausedAt: null, submittedAt: START + 1 },
        },
        scores: { listening: { raw: 31, total: 40, band: 7, questions: [] } },
      }),
    );
    t.advance(MIN);
    await t.sitting.handInWholePractice("a");
    const attempt = t.find();
    expect(attempt.status).toBe("submitted");
    expect(attempt.scores.listening).toEqual({ raw: 31, total: 40, band: 7, questions: [] });
    expect(attempt.clocks.listening?.submittedAt).toBe(START + 1);
    expect(attempt.scores.reading).toMatchObject({ raw: 0, band: 0 });
    expect(attempt.clocks.reading).toEqual({
      startedAt: START + MIN,
      deadline: null,
      pausedMs: 0,
      pausedAt: null,
      submittedAt: START + MIN,
    });
    expect(attempt.writing.task1).toMatchObject({ status: "empty", band: 0, words: 0, text: "" });
    expect(attempt.writing.task2).toMatchObject({ status: "empty", band: 0 });
    expect(t.moves.at(-1)).toEqual({ screen: "results", kind: "practice", id: "a" });
  });
});
