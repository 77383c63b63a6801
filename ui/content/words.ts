// The one word-count rule used wherever words are counted (editor, navigator,
// hand-in classes, assessment, reports), and the hand-in class of a writing
// task that follows from it.

// A word starts with a letter or digit of any script and continues through
// letters, digits, apostrophes (' ’ ‘), hyphens and full stops. Combining marks
// continue a word too: they are part of the letter before them (Devanagari
// vowel signs, decomposed accents), and a word must not break inside a letter.
const WORD = /[\p{L}\p{N}][\p{L}\p{M}\p{N}'\u2019\u2018.-]*/gu;

export function wordCount(text: string): number {
  // Stepping the expression along the text makes no match objects, so a long essay
  // counted on every keystroke leaves nothing behind for the collector.
  const word = new RegExp(WORD);
  let count = 0;
  while (word.test(text)) count += 1;
  return count;
}

/**
 * The word count of `text` from the count of an earlier text it was edited from: only
 * what follows the edit is counted again, back to the white space before it, where no
 * word can run across (a word holds no white space). An edit near the end of a long
 * essay, the usual keystroke, then costs a few words instead of the whole essay.
 */
export function wordCountAfterEdit(before: string, beforeCount: number, text: string): number {
  // Typing or deleting at the end, the usual cases, are found without a loop over the text.
  let same = text.startsWith(before) ? before.length : before.startsWith(text) ? text.length : 0;
  if (same === 0) {
    const shorter = Math.min(before.length, text.length);
    while (same < shorter && before.charCodeAt(same) === text.charCodeAt(same)) same += 1;
  }
  let cut = same;
  while (cut > 0 && !/\s/.test(before.charAt(cut - 1))) cut -= 1;
  // Texts that share little are counted whole: that reads fewer characters.
  if (before.length - cut + (text.length - cut) >= text.length) return wordCount(text);
  return beforeCount - wordCount(before.slice(cut)) + wordCount(text.slice(cut));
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
