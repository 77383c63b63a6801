// The navigator's arithmetic: what each question slot shows, how many questions of
// a block are answered, where the previous and next arrows lead, the heading of a
// question set, the keyboard shortcuts of the exam screen and the answer rules the
// question forms share. Nothing here touches the page.

import type { QuestionRange, QuestionSlot, SectionName } from "../content/package";
import { isAnswered } from "../content/package";

export type Answers = Readonly<Record<string, string>>;

/** The most characters a completion gap holds. */
export const GAP_MAX_LENGTH = 120;

/** Characters of an answer shown on a review tile. */
export const TILE_PREVIEW_LENGTH = 14;

export function answerOf(answers: Answers, number: number): string {
  const key = String(number);
  return Object.hasOwn(answers, key) ? (answers[key] ?? "") : "";
}

export interface SlotState {
  number: number;
  block: number;
  answered: boolean;
  flagged: boolean;
  current: boolean;
}

/** What the navigator button and review tile of every slot show. */
export function slotStates(
  slots: readonly QuestionSlot[],
  answers: Answers,
  flags: readonly number[],
  current: number | null,
): SlotState[] {
  const flagged = new Set(flags);
  return slots.map((slot) => ({
    number: slot.number,
    block: slot.block,
    answered: isAnswered(answerOf(answers, slot.number)),
    flagged: flagged.has(slot.number),
    current: slot.number === current,
  }));
}

export interface BlockCount {
  answered: number;
  total: number;
}

/** Answered and total slots per block, for `blocks` blocks (a block without slots counts 0 of 0). */
export function blockCounts(slots: readonly QuestionSlot[], answers: Answers, blocks: number): BlockCount[] {
  const counts = Array.from({ length: blocks }, () => ({ answered: 0, total: 0 }));
  for (const slot of slots) {
    const count = counts[slot.block];
    if (!count) continue;
    count.total += 1;
    if (isAnswered(answerOf(answers, slot.number))) count.answered += 1;
  }
  return counts;
}

/** The number of slots without an answer. */
export function unansweredCount(slots: readonly QuestionSlot[], answers: Answers): number {
  return slots.filter((slot) => !isAnswered(answerOf(answers, slot.number))).length;
}

/** The block that holds a question number, or null when no slot has it. */
export function blockOf(slots: readonly QuestionSlot[], number: number): number | null {
  return slots.find((slot) => slot.number === number)?.block ?? null;
}

/** The first and last slot numbers of a block, or null when it has none. */
export function blockRange(slots: readonly QuestionSlot[], block: number): QuestionRange | null {
  const numbers = slots.filter((slot) => slot.block === block).map((slot) => slot.number);
  if (numbers.length === 0) return null;
  return { first: Math.min(...numbers), last: Math.max(...numbers) };
}

export interface Destination {
  number: number;
  block: number;
}

/**
 * Where the previous (-1) or next (+1) arrow leads. Without a current question the
 * step is taken from just before the first question of the shown block, so a step
 * forward lands on that question and a step back on the one before it. The ends
 * hold: next on the last question stays there.
 */
export function stepQuestion(
  slots: readonly QuestionSlot[],
  current: number | null,
  block: number,
  step: 1 | -1,
): Destination | null {
  if (slots.length === 0) return null;
  let index = current === null ? -1 : slots.findIndex((slot) => slot.number === current);
  if (index < 0) {
    const first = slots.findIndex((slot) => slot.block === block);
    index = first < 0 ? 0 : first;
    if (step === 1) index -= 1;
  }
  const target = Math.min(slots.length - 1, Math.max(0, index + step));
  const slot = slots[target];
  return slot ? { number: slot.number, block: slot.block } : null;
}

export type SetHeading =
  { key: "questionOne"; values: { a: number } } | { key: "questionsRange"; values: { a: number; b: number } };

/** "Question {a}" for a single number, "Questions {a}–{b}" for a range, nothing without numbers. */
export function setHeading(range: QuestionRange | null): SetHeading | null {
  if (!range) return null;
  if (range.first === range.last) return { key: "questionOne", values: { a: range.first } };
  return { key: "questionsRange", values: { a: range.first, b: range.last } };
}

/** The badge of a question: its number, or a multi-choice question's first and last joined by an en dash. */
export function badgeText(numbers: readonly number[]): string {
  const first = numbers[0];
  const last = numbers[numbers.length - 1];
  if (first === undefined || last === undefined) return "";
  return first === last ? String(first) : `${first}–${last}`;
}

/** The accessible name of a navigator number button: the number, " ✓" when answered, " ⚑" when flagged. */
export function slotLabel(state: Pick<SlotState, "number" | "answered" | "flagged">): string {
  return `${state.number}${state.answered ? " ✓" : ""}${state.flagged ? " ⚑" : ""}`;
}

/**
 * The name of a review tile: the number, then the answer preview it shows, then the
 * marks. A name has to begin with what the tile shows, so that a student who speaks
 * what they see (with voice control) reaches it.
 */
export function tileLabel(state: Pick<SlotState, "number" | "answered" | "flagged">, preview: string): string {
  return [String(state.number), preview, state.answered ? "✓" : "", state.flagged ? "⚑" : ""]
    .filter((part) => part !== "")
    .join(" ");
}

/** What a review tile shows of an answer. */
export function tilePreview(answer: string): string {
  return answer.trim().slice(0, TILE_PREVIEW_LENGTH);
}

/** The letters chosen in a multi-choice question: the non-empty answers of its numbers. */
export function chosenLetters(numbers: readonly number[], answers: Answers): string[] {
  return numbers.map((number) => answerOf(answers, number)).filter((letter) => letter !== "");
}

/**
 * The letters after pressing `key`: a chosen letter is removed, another one added.
 * Null when the press would choose more letters than the question has numbers.
 */
export function toggleLetter(chosen: readonly string[], key: string, count: number): string[] | null {
  if (chosen.includes(key)) return chosen.filter((letter) => letter !== key);
  if (chosen.length >= count) return null;
  return [...chosen, key];
}

/** A gap's text as it is stored: never longer than a gap holds. */
export function gapValue(text: string): string {
  return text.length > GAP_MAX_LENGTH ? text.slice(0, GAP_MAX_LENGTH) : text;
}

export type Shortcut = "next" | "previous" | "flag" | "review" | "highlight";

export interface KeyPress {
  key: string;
  code?: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

// Alt with a letter may type another character on some layouts, so letters are
// also recognised by the physical key.
function isLetter(press: KeyPress, letter: string): boolean {
  return press.key.toLowerCase() === letter || press.code === `Key${letter.toUpperCase()}`;
}

/** The exam screen's shortcut for a key press, or null. Ctrl+H (Cmd+H) highlights in Reading only. */
export function shortcutOf(press: KeyPress, section: SectionName): Shortcut | null {
  if (press.altKey && !press.ctrlKey && !press.metaKey) {
    if (press.key === "ArrowRight") return "next";
    if (press.key === "ArrowLeft") return "previous";
    if (isLetter(press, "f")) return "flag";
    if (isLetter(press, "r")) return "review";
    return null;
  }
  if ((press.ctrlKey || press.metaKey) && !press.altKey && isLetter(press, "h")) {
    return section === "reading" ? "highlight" : null;
  }
  return null;
}

/** The split view's left pane starts at this share of the width, in per cent. */
export const SPLIT_DEFAULT = 52;
export const SPLIT_MIN = 28;
export const SPLIT_MAX = 72;
/** The arrow keys move a focused divider by this much. */
export const RATIO_KEY_STEP = 3;

export function clampRatio(ratio: number): number {
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, ratio));
}
