// Passage highlights without the page: how a selection becomes highlighted stretches
// of paragraphs, how one action highlights them, and how a paragraph's highlights cut
// its text into plain and marked runs. The passage pane measures the selection in the
// page and hands the measurements here.

import type { Highlight, HighlightKey, WorkChange, WorkRecord } from "../library/records";
import { highlightKey } from "../library/records";
import { addHighlight } from "../library/work";

/** A piece of a selection inside one paragraph: offsets into its text, end exclusive. */
export interface Span {
  readonly key: HighlightKey;
  readonly start: number;
  readonly end: number;
}

/**
 * One paragraph that a selection touches. `start` is the number of the paragraph's
 * characters before the selection's start when the start lies inside the paragraph,
 * `end` likewise for the selection's end; each is absent when that end lies elsewhere.
 */
export interface TouchedParagraph {
  readonly index: number;
  readonly text: string;
  readonly start?: number;
  readonly end?: number;
}

// Only ASCII word characters widen a selection: an apostrophe, a hyphen or an accented
// letter ends a word, so "don" inside "don’t" stays "don".
const WORD = /^[A-Za-z0-9_]$/;
const SPACE = /^\s$/;

function isWord(char: string | undefined): boolean {
  return char !== undefined && WORD.test(char);
}

function isSpace(char: string | undefined): boolean {
  return char !== undefined && SPACE.test(char);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/**
 * The stretch of `text` between `start` and `end` widened to whole words, then with
 * the whitespace at both ends left out; null when nothing but whitespace remains.
 */
export function wordStretch(text: string, start: number, end: number): { start: number; end: number } | null {
  let s = clamp(start, 0, text.length);
  let e = clamp(end, 0, text.length);
  while (s > 0 && isWord(text[s - 1]) && isWord(text[s])) s -= 1;
  while (e < text.length && isWord(text[e]) && isWord(text[e - 1])) e += 1;
  while (s < e && isSpace(text[s])) s += 1;
  while (e > s && isSpace(text[e - 1])) e -= 1;
  return e > s ? { start: s, end: e } : null;
}

/** The spans of a selection over the paragraphs it touches in passage `passage`, in paragraph order. */
export function selectionSpans(passage: number, touched: readonly TouchedParagraph[]): Span[] {
  const spans: Span[] = [];
  for (const paragraph of [...touched].sort((a, b) => a.index - b.index)) {
    const stretch = wordStretch(paragraph.text, paragraph.start ?? 0, paragraph.end ?? paragraph.text.length);
    if (stretch) spans.push({ key: highlightKey(passage, paragraph.index), ...stretch });
  }
  return spans;
}

/** The first highlight one application made, to attach a note to. */
export interface MadeHighlight {
  readonly key: HighlightKey;
  readonly id: string;
}

/**
 * One work change that highlights every span with a fresh id, each dropping the
 * highlights of its paragraph that it overlaps, notes included; and the first
 * highlight made, or null when there were no spans.
 */
export function highlightSpans(
  spans: readonly Span[],
  newId: () => string,
): { change: WorkChange; first: MadeHighlight | null } {
  const made = spans.map((span) => ({ key: span.key, highlight: { id: newId(), start: span.start, end: span.end } }));
  const change: WorkChange = (work: WorkRecord) =>
    made.reduce((record, { key, highlight }) => addHighlight(key, highlight)(record), work);
  const first = made[0];
  return { change, first: first ? { key: first.key, id: first.highlight.id } : null };
}

/** A piece of a paragraph: plain, or marked by one highlight. */
export interface Run {
  readonly start: number;
  readonly end: number;
  readonly text: string;
  readonly highlight: Highlight | null;
}

/**
 * Cuts a paragraph's text into plain and marked runs by its highlights. A highlight
 * reaching past the text is cut at its end; one that overlaps the run before it or
 * is empty marks nothing, so a damaged record still draws every character once.
 */
export function paragraphRuns(text: string, highlights: readonly Highlight[]): Run[] {
  const runs: Run[] = [];
  let at = 0;
  const plainUpTo = (end: number): void => {
    if (end > at) runs.push({ start: at, end, text: text.slice(at, end), highlight: null });
    at = Math.max(at, end);
  };
  for (const highlight of [...highlights].sort((a, b) => a.start - b.start)) {
    const start = clamp(highlight.start, 0, text.length);
    const end = clamp(highlight.end, 0, text.length);
    if (start < at || end <= start) continue;
    plainUpTo(start);
    runs.push({ start, end, text: text.slice(start, end), highlight });
    at = end;
  }
  plainUpTo(text.length);
  return runs;
}

/** The highlight with `id` in a paragraph's list, or null. */
export function findHighlight(work: WorkRecord, key: HighlightKey, id: string): Highlight | null {
  const list = Object.hasOwn(work.highlights, key) ? (work.highlights[key] ?? []) : [];
  return list.find((highlight) => highlight.id === id) ?? null;
}
