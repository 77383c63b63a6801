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
