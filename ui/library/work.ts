// Changes to a section's work record. Each operation returns a change from the current
// record to a new one; the sitting flow applies it and persists the result. A change
// that alters nothing returns the record it was given.

import { storedLetters } from "../content/package";
import type { Highlight, HighlightKey, WorkChange, WorkRecord } from "./records";

function highlightsUnder(work: WorkRecord, key: HighlightKey): readonly Highlight[] {
  return Object.hasOwn(work.highlights, key) ? (work.highlights[key] ?? []) : [];
}

function withHighlights(work: WorkRecord, key: HighlightKey, list: readonly Highlight[]): WorkRecord {
  return { ...work, highlights: { ...work.highlights, [key]: list } };
}

/** The answer under a question number (or writing task number) becomes `value`. */
export function setAnswer(number: number, value: string): WorkChange {
  return (work) => ({ ...work, answers: { ...work.answers, [String(number)]: value } });
}

/**
 * The letters chosen in a multi-choice question whose numbers are `numbers`: sorted
 * and cut to as many as there are numbers, the i-th number getting the i-th letter,
 * or "" when fewer letters were chosen.
 */
export function setLetters(numbers: readonly number[], letters: readonly string[]): WorkChange {
  return (work) => ({ ...work, answers: { ...work.answers, ...storedLetters(numbers, letters) } });
}

/** Unflags a flagged question, else flags it; flags stay ascending. */
export function toggleFlag(number: number): WorkChange {
  return (work) => {
    const flags = work.flags.includes(number)
      ? work.flags.filter((flag) => flag !== number)
      : [...work.flags, number].sort((a, b) => a - b);
    return { ...work, flags };
  };
}

function overlaps(a: Highlight, b: Highlight): boolean {
  return !(a.end <= b.start || a.start >= b.end);
}

/**
 * Adds a highlight to a paragraph, dropping every highlight it overlaps. Highlights that
 * only touch it stay. An empty or reversed stretch changes nothing, so a stray click
 * cannot wipe out the highlight under it.
 */
export function addHighlight(key: HighlightKey, highlight: Highlight): WorkChange {
  return (work) => {
    if (!(highlight.start < highlight.end)) return work;
    const kept = highlightsUnder(work, key).filter((other) => !overlaps(other, highlight));
    return withHighlights(
      work,
      key,
      [...kept, highlight].sort((a, b) => a.start - b.start),
    );
  };
}

export interface HighlightPatch {
  /** The new note; nothing or "" removes the note. */
  readonly note?: string | null;
}

/** Sets or removes the note of one highlight. */
export function editHighlight(key: HighlightKey, id: string, patch: HighlightPatch): WorkChange {
  return (work) => {
    const list = highlightsUnder(work, key);
    if (!list.some((highlight) => highlight.id === id)) return work;
    const note = patch.note ?? "";
    const next = list.map((highlight) => {
      if (highlight.id !== id) return highlight;
      const { note: _old, ...rest } = highlight;
      return note === "" ? rest : { ...rest, note };
    });
    return withHighlights(work, key, next);
  };
}

/** Removes one highlight (and its note) from a paragraph. */
export function removeHighlight(key: HighlightKey, id: string): WorkChange {
  return (work) => {
    const list = highlightsUnder(work, key);
    if (!list.some((highlight) => highlight.id === id)) return work;
    return withHighlights(
      work,
      key,
      list.filter((highlight) => highlight.id !== id),
    );
  };
}

/** Records when the recording first started; a later start changes nothing. */
export function markAudioStart(time: number): WorkChange {
  return (work) => (work.audioStartedAt !== undefined ? work : { ...work, audioStartedAt: time });
}
