// The one word-count rule used wherever words are counted (editor, navigator,
// hand-in classes, assessment, reports), and the hand-in class of a writing
// task that follows from it.

// A word starts with a letter or digit of any script and continues through
// letters, digits, apostrophes (' ’ ‘), hyphens and full stops. Combining marks
// continue a word too: they are part of the letter before them (Devanagari
// vowel signs, decomposed accents), and a word must not break inside a letter.
const WORD = /[\p{L}\p{N}][\p{L}\p{M}\p{N}'\u2019\u2018.-]*/gu;

export function wordCount(text: string): number {
  let count = 0;
  for (const _ of text.matchAll(WORD)) count += 1;
  return count;
}

/** Fewer words than this are not sent for assessment. */
export const MIN_ASSESSED_WORDS = 30;

export type WritingTaskStatus = "empty" | "too_short" | "pending" | "not_assessed";

/** Whether the centre link has AI writing assessment switched on. */
export type WritingAssessment = "available" | "unavailable";

export interface WritingTaskClass {
  status: WritingTaskStatus;
  band: number | null;
}

/** The hand-in status and band of a practice writing task from its word count. */
export function writingTaskClass(words: number, assessment: WritingAssessment): WritingTaskClass {
  if (words <= 0) return { status: "empty", band: 0 };
  if (words < MIN_ASSESSED_WORDS) return { status: "too_short", band: 1 };
  return { status: assessment === "available" ? "pending" : "not_assessed", band: null };
}
