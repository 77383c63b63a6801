// The pieces of the Writing feedback report that are worked out rather than shown as
// they come: the task band and headline, the counts of each issue type, the band cells
// of a criterion, the word-count chip and the prompt reduced for reading. The screen's
// report and the PDF score report read them alike.

import { formatBand } from "../content/bands";
import { promptPoint } from "../content/package";
import type { AssessmentCriterion, AssessmentIssue, AssessmentRecord, IssueType } from "../centre/assessment";
import { ISSUE_TYPES, bandUpOf, recordBand } from "../centre/assessment";
import type { Messages } from "../shell/i18n";
import { fmt } from "../shell/i18n";
import { bandName } from "./texts";

/** The record's overall label, else the descriptor of its band. */
export function reportHeadline(m: Messages, record: AssessmentRecord): string {
  return record.overall.label.trim() !== "" ? record.overall.label : bandName(m, recordBand(record));
}

/** Issue types with how many issues each has, in the fixed order; types without issues are left out. */
export function typeCounts(issues: readonly Pick<AssessmentIssue, "type">[]): { type: IssueType; count: number }[] {
  return ISSUE_TYPES.map((type) => ({ type, count: issues.filter((issue) => issue.type === type).length })).filter(
    (entry) => entry.count > 0,
  );
}

/**
 * How full each cell of a criterion's score bar is, from 0 to 1: min(max, 10) cells,
 * each standing for max / cells points.
 */
export function bandCells(score: number, max: number): number[] {
  const cells = Math.max(0, Math.min(Math.floor(max), 10));
  if (cells === 0) return [];
  const per = max / cells;
  return Array.from({ length: cells }, (_, k) => Math.min(1, Math.max(0, (score - k * per) / per)));
}

/** A criterion's score: band display on the nine-band scale, else the plain number. */
export function criterionScore(criterion: Pick<AssessmentCriterion, "score" | "max">): string {
  return criterion.max === 9 ? formatBand(criterion.score) : String(criterion.score);
}

/** The catalog's name of a known criterion key, else the criterion's own name. */
export function criterionLabel(m: Messages, criterion: Pick<AssessmentCriterion, "key" | "name">): string {
  const names = m.criteria as unknown as Readonly<Record<string, string>>;
  return Object.prototype.hasOwnProperty.call(names, criterion.key) ? (names[criterion.key] ?? "") : criterion.name;
}

/** The word-count chip: its text and whether it reads as fine. */
export function wordCountChip(m: Messages, record: AssessmentRecord): { text: string; ok: boolean } {
  const { count, minimum, ok } = record.word_count;
  const text =
    ok || minimum <= 0 ? fmt(m.report.wordCountOk, { count }) : fmt(m.report.wordCountShort, { count, min: minimum });
  return { text, ok };
}

/** "To reach 7.0": a numeric target in band display, any other as it is. */
export function bandUpText(m: Messages, record: AssessmentRecord): { pill: string; focus: string } | null {
  const bandUp = bandUpOf(record);
  if (bandUp === null) return null;
  const target = typeof bandUp.target === "number" ? formatBand(bandUp.target) : (bandUp.target ?? "");
  return { pill: fmt(m.report.bandUp, { target }), focus: bandUp.focus };
}

const INSTRUCTION =
  /^(you should spend|write at least|write about the following|you do not need to write any addresses|begin your letter|\[the chart)/i;

/**
 * The prompt for reading beside the text: its paragraphs without the standing instructions, joined by
 * spaces, a letter's points each after a bullet.
 */
export function readingPrompt(prompt: string): string {
  return prompt
    .split(/\r?\n(?:[ \t]*\r?\n)+/)
    .map((paragraph) => paragraph.trim())
    .filter((paragraph) => paragraph !== "" && !INSTRUCTION.test(paragraph))
    .map((paragraph) => {
      const point = promptPoint(paragraph);
      return point === null ? paragraph : `• ${point}`;
    })
    .join(" ");
}
