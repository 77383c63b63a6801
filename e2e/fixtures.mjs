// Library records that the real-window tests and benchmarks write before the
// application starts: a practice attempt of the built-in test, as the library keeps it.

/**
 * A practice attempt of the built-in test, handed in under exam conditions, with no
 * work yet; `extra` replaces any member.
 */
export function practiceRecord(id, createdAt, extra = {}) {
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
    status: "submitted",
    clocks: {},
    work: {},
    scores: {},
    writing: {},
    feedbackLanguage: "en",
    ...extra,
  };
}
