// Library records that the real-window tests and benchmarks write before the
// application starts. The builders are the UI's own test fixtures (ui/library/fixtures.js),
// so both kinds of test write a record the same way.

import { practiceAttempt } from "../ui/library/fixtures.js";

export { assessmentCriterion, assessmentRecord } from "../ui/library/fixtures.js";

/**
 * A practice attempt of the built-in test, handed in under exam conditions, with no
 * work yet; `extra` replaces any member.
 */
export function practiceRecord(id, createdAt, extra = {}) {
  return practiceAttempt(id, createdAt, { status: "submitted", ...extra });
}

/** A section's clock once handed in. */
export const HANDED = { startedAt: 1, deadline: null, pausedMs: 0, pausedAt: null, submittedAt: 2 };

/** A section's score of 30 right of 40 at `band`, without the marked questions. */
export const sectionScore = (band) => ({ raw: 30, total: 40, band, questions: [] });

/** What a library file holds: these practice attempts and room entries. */
export const libraryFile = (practice, rooms = []) => ({ format: "diraz.library", version: 1, practice, rooms });
