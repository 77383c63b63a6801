import { describe, expect, it } from "vitest";
import { assessmentRecord, practiceAttempt } from "../library/fixtures";
import type { Library, PracticeAttempt } from "../library/records";
import { libraryReport, type SkillsDocuments } from "./skillsLoad";

// An essay-only attempt whose assessment finds the same misspelling each time.
function essay(id: string, createdAt: number): PracticeAttempt {
  const result = assessmentRecord({
    issues: [{ quote: "goverment", type: "spelling", severity: "minor", suggestion: "government", explanation: "" }],
  });
  return practiceAttempt(id, createdAt, {
    status: "submitted",
    sections: ["writing"],
    writing: { task2: { words: 260, prompt: "Write.", text: "An essay.", status: "done", band: 6.5, result } },
  });
}

const tests = (): SkillsDocuments => ({ documents: new Map(), builtIn: null, builtInId: null });

describe("the library's report", () => {
  it("leaves the slips out until asked for, then keeps the whole report for the same library and tests", () => {
    const library: Library = { practice: [essay("a", 2), essay("b", 1)], rooms: [] };
    const first = libraryReport(library, tests(), false);
    expect(first.writing?.slips).toBeNull();
    const whole = libraryReport(library, tests(), true);
    expect(whole.writing?.slips).toEqual([{ type: "spelling", text: "goverment", fix: "government", count: 2 }]);
    expect(libraryReport(library, tests(), false)).toBe(whole);

    // A change is worked out afresh: without the slips while a new essay's are not yet
    // worked out, with them once every essay's are.
    const changed: Library = { ...library, practice: [essay("c", 3), ...library.practice] };
    const after = libraryReport(changed, tests(), false);
    expect(after).not.toBe(whole);
    expect(after.writing?.slips).toBeNull();
    expect(
      libraryReport({ ...library, practice: library.practice.slice(0, 1) }, tests(), false).writing?.slips,
    ).toEqual([]);
  });
});
