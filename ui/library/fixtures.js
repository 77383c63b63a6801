// @ts-check
// Library records for tests, in plain JavaScript so that the UI's unit tests and the
// real-window tests and benchmarks (which Node runs without a build) share one builder
// of each; the UI's type check reads this file against the records' types.

/**
 * A practice attempt of the built-in test under exam conditions, in progress, with no
 * work yet; `extra` replaces any member.
 *
 * @param {string} id
 * @param {number} createdAt
 * @param {Partial<import("./records").PracticeAttempt>} [extra]
 * @returns {import("./records").PracticeAttempt}
 */
export function practiceAttempt(id, createdAt, extra = {}) {
  return {
    id,
    testId: "academic-1",
    testTitle: "Academic Practice Test 1",
    variant: "academic",
    sections: ["listening", "reading", "writing"],
    conditions: "exam",
    candidate: "",
    createdAt,
    updatedAt: createdAt,
    status: "in_progress",
    clocks: {},
    work: {},
    scores: {},
    writing: {},
    feedbackLanguage: "en",
    ...extra,
  };
}

/**
 * One criterion of an assessment record, band 6.5 of 9; `extra` replaces any member.
 *
 * @param {string} key
 * @param {Partial<import("./records").AssessmentCriterion>} [extra]
 * @returns {import("./records").AssessmentCriterion}
 */
export function assessmentCriterion(key, extra = {}) {
  return {
    key,
    name: key,
    score: 6.5,
    max: 9,
    summary: "",
    strengths: [],
    improvements: [],
    ...extra,
  };
}

/**
 * The assessment record of a Task 2 essay at band 6.5 as the centre writes it, made on
 * 12 March 2025; `extra` replaces any member.
 *
 * @param {Partial<import("./records").AssessmentRecord>} [extra]
 * @returns {import("./records").AssessmentRecord}
 */
export function assessmentRecord(extra = {}) {
  return {
    exam: "diraz_academic",
    task: "task2",
    mode: "full",
    model: "examiner-2-1",
    overall: { score: 6.5, scale: "diraz_band", band: 6.5, level: null, label: "", summary: "A clear answer." },
    criteria: [
      assessmentCriterion("task_response", {
        name: "Task response",
        summary: "Addresses the task.",
        strengths: ["Clear position"],
        improvements: ["Develop the second idea"],
      }),
      assessmentCriterion("lexical_resource", { name: "Lexical resource", score: 3, max: 4 }),
    ],
    word_count: { count: 260, minimum: 250, ok: true },
    issues: [],
    rewrites: [],
    next_steps: ["Plan before writing.", "Check agreement."],
    band_up: { target: 7, focus: "Use a wider range of linking words." },
    created_at: "2025-03-12T10:30:00Z",
    ...extra,
  };
}
