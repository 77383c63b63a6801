// The writing task editor's logic: how a task sheet's paragraphs are styled, the
// essay's length limit and the word-count display against the task's minimum.

import { minWords, promptPoint, type WritingTask } from "../content/package";
import { wordCount, wordCountAfterEdit } from "../content/words";

export { minWords };

/** The most characters an essay holds. */
export const ESSAY_MAX_LENGTH = 20_000;

export type PromptStyle = "time" | "minimum" | "plain";

/** A paragraph of the task sheet, or a run of its points (a letter's "- describe …" lines) as one list. */
export type PromptParagraph = { text: string; style: PromptStyle } | { style: "points"; items: string[] };

/**
 * The task sheet's paragraphs: the first one, when it tells the time to spend,
 * is set apart as "time"; any that states the minimum length is "minimum";
 * consecutive points become one list.
 */
export function promptParagraphs(prompt: string): PromptParagraph[] {
  const paragraphs: PromptParagraph[] = [];
  prompt
    .split(/\n[ \t]*\n+/)
    .map((text) => text.trim())
    .filter((text) => text !== "")
    .forEach((text, index) => {
      const item = promptPoint(text);
      if (item !== null) {
        const last = paragraphs.at(-1);
        if (last?.style === "points") last.items.push(item);
        else paragraphs.push({ style: "points", items: [item] });
        return;
      }
      const lower = text.toLowerCase();
      let style: PromptStyle = "plain";
      if (index === 0 && lower.startsWith("you should spend")) style = "time";
      else if (lower.startsWith("write at least")) style = "minimum";
      paragraphs.push({ text, style });
    });
  return paragraphs;
}

/** An essay as it is stored: cut to the most characters an essay holds. */
export function essayValue(text: string): string {
  return text.length > ESSAY_MAX_LENGTH ? text.slice(0, ESSAY_MAX_LENGTH) : text;
}

export interface WordProgress {
  /** Words in the essay. */
  count: number;
  /** The task's minimum. */
  minimum: number;
  /** How full the bar is, from 0 to 1. */
  fill: number;
  /** Words still missing; 0 once the minimum is reached. */
  toGo: number;
  reached: boolean;
}

// Counting a long essay takes milliseconds, and on every keystroke the editor and the
// navigator count the same texts again (the task being typed and the others, which
// have not changed), so the counts of the last few texts are kept. A new text is
// counted from the last one counted, which it was most likely typed from.
const RECENT_COUNTS = 4;
const recentCounts = new Map<string, number>();
let lastCounted: { text: string; count: number } | null = null;

/** The word count of an essay, remembered for the last few texts counted. */
export function essayWordCount(text: string): number {
  const known = recentCounts.get(text);
  if (known !== undefined) return known;
  const count = lastCounted ? wordCountAfterEdit(lastCounted.text, lastCounted.count, text) : wordCount(text);
  lastCounted = { text, count };
  const oldest = recentCounts.keys().next();
  if (recentCounts.size >= RECENT_COUNTS && !oldest.done) recentCounts.delete(oldest.value);
  recentCounts.set(text, count);
  return count;
}

/** The word-count display of an essay against a minimum (taken as at least 1 for the bar). */
export function wordProgress(text: string, minimum: number): WordProgress {
  const count = essayWordCount(text);
  const fill = Math.min(1, count / Math.max(1, minimum));
  const reached = count >= minimum;
  return { count, minimum, fill, toGo: reached ? 0 : minimum - count, reached };
}

/** The word-count display of a task's essay. */
export function taskProgress(task: WritingTask, text: string): WordProgress {
  return wordProgress(text, minWords(task));
}

export interface ShortTask {
  number: number;
  count: number;
  minimum: number;
}

/** The tasks whose essays are under their minimum, in task order (an empty essay is too). */
export function tasksUnderMinimum(tasks: readonly WritingTask[], essayOf: (number: number) => string): ShortTask[] {
  return tasks.flatMap((task) => {
    const { count, minimum, reached } = taskProgress(task, essayOf(task.number));
    return reached ? [] : [{ number: task.number, count, minimum }];
  });
}
