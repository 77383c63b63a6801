// What a question form needs from the exam screen: the current work record to read
// its own answer and flag from, the way to change that record, and the way to tell
// the screen which question the candidate is on.

import type { WorkChange, WorkRecord } from "../../library/records";
import type { Readable } from "../../shell/store";

export interface QuestionLink {
  readonly work: Readable<WorkRecord>;
  /** Applies a work-record change (answers and flags); the screen persists it. */
  change(change: WorkChange): void;
  /** Focusing a question's field or block makes it the current question. */
  focus(number: number): void;
}
