// What the results screen shows of one section: the answer review with its three
// filters, the option texts beside letter keys, and the band table rows.

import type { Band } from "../content/bands";
import { bandTable, formatBand } from "../content/bands";
import type { MarkedQuestion } from "../content/marking";
import type { KeyedSectionName, Option, QuestionInfo } from "../content/package";
import { isAnswered } from "../content/package";

export type AnswerFilter = "all" | "wrong" | "blank";
export const ANSWER_FILTERS: readonly AnswerFilter[] = ["all", "wrong", "blank"];

export function isBlank(question: MarkedQuestion): boolean {
  return !isAnswered(question.answer);
}

const PASSES: Readonly<Record<AnswerFilter, (question: MarkedQuestion) => boolean>> = {
  all: () => true,
  // A blank answer is never correct, so it counts as wrong too.
  wrong: (question) => !question.correct,
  blank: isBlank,
};

export function filterQuestions(questions: readonly MarkedQuestion[], filter: AnswerFilter): MarkedQuestion[] {
  return questions.filter(PASSES[filter]);
}

export function filterCounts(questions: readonly MarkedQuestion[]): Record<AnswerFilter, number> {
  return {
    all: questions.length,
    wrong: questions.filter(PASSES.wrong).length,
    blank: questions.filter(PASSES.blank).length,
  };
}

/**
 * An answer or key that names an option shows as "B — a bus" (the printed report joins
 * them with a plain space); anything else as written.
 */
export function withOptionText(value: string, options: readonly Option[], separator = " — "): string {
  const key = value.trim();
  if (key === "") return value;
  const option =
    options.find((candidate) => candidate.key === key) ??
    options.find((candidate) => candidate.key.toUpperCase() === key.toUpperCase());
  return option ? `${option.key}${separator}${option.text}` : value;
}

export interface ReviewRow {
  readonly number: number;
  readonly correct: boolean;
  /** The question's prompt from the test content, or "". */
  readonly prompt: string;
  /** The student's answer with its option text, or null when blank. */
  readonly answer: string | null;
  /** The accepted answers with their option texts, joined with " / ". */
  readonly key: string;
  /** Practice only. */
  readonly explanation: string | null;
}

export type Explanations = "shown" | "hidden";

export function reviewRows(
  questions: readonly MarkedQuestion[],
  lookup: ReadonlyMap<number, QuestionInfo>,
  explanations: Explanations,
): ReviewRow[] {
  return questions.map((question) => {
    const info = lookup.get(question.number);
    const options = info?.options ?? [];
    return {
      number: question.number,
      correct: question.correct,
      prompt: info?.prompt ?? "",
      answer: isBlank(question) ? null : withOptionText(question.answer ?? "", options),
      key: question.accepted.map((accepted) => withOptionText(accepted, options)).join(" / "),
      explanation: explanations === "shown" ? (info?.explanation ?? null) : null,
    };
  });
}

export interface BandTableRow {
  /** The scores out of 40 the row covers: "39–40", "1", "0". */
  readonly raw: string;
  /** "9.0" */
  readonly band: string;
  readonly highlighted: boolean;
}

/**
 * Every row of the section's table, down to a score of 0, each with the scores out of 40 it
 * covers, so any score finds its row; the row of the section's own band is highlighted.
 */
export function bandTableRows(section: KeyedSectionName, variant: string, band: Band | null): BandTableRow[] {
  const rows = [...bandTable(section, variant), { threshold: 0, band: 0 }];
  let top = 40;
  return rows.map((row) => {
    const raw = row.threshold === top ? `${top}` : `${row.threshold}–${top}`;
    top = row.threshold - 1;
    return { raw, band: formatBand(row.band), highlighted: row.band === band };
  });
}
