// What the writing feedback on screen and the PDF score report both read from one
// assessment: the issue type colours, the criterion labels, the fill of a criterion's
// band cells and the task prompt reduced for reading. Kept here so that both layouts
// agree to the letter.

import type { AssessmentCriterion, IssueType } from "../centre/assessment";
import type { Messages } from "../shell/i18n";

/** Issue type colours on a light ground (the PDF and the light theme). */
export const ISSUE_COLOURS_LIGHT: Readonly<Record<IssueType, string>> = {
  grammar: "#c0392b",
  vocabulary: "#b7791f",
  spelling: "#c2417a",
  punctuation: "#6f7d1f",
  style: "#a85a27",
  coherence: "#3d7d4c",
  task: "#8d4f9e",
};

/** Issue type colours on a dark ground. */
export const ISSUE_COLOURS_DARK: Readonly<Record<IssueType, string>> = {
  grammar: "#f0806d",
  vocabulary: "#e5b052",
  spelling: "#ec82b1",
  punctuation: "#b9c457",
  style: "#ec9b62",
  coherence: "#8fca8f",
  task: "#c99ad6",
};

/** A criterion's label in the catalog, or the criterion's own name for a key the catalog lacks. */
export function criterionLabel(m: Messages, criterion: Pick<AssessmentCriterion, "key" | "name">): string {
  const labels = m.criteria as unknown as Readonly<Record<string, unknown>>;
  const found = Object.prototype.hasOwnProperty.call(labels, criterion.key) ? labels[criterion.key] : undefined;
  return typeof found === "string" ? found : criterion.name;
}

/**
 * The fill of each band cell of a criterion, from 0 to 1: min(max, 10) cells, each
 * standing for max/cells points. A score of 6.5 out of 9 fills six cells and half of
 * the seventh.
 */
export function bandCellFills(score: number, max: number): number[] {
  const cells = Math.min(Math.max(0, Math.floor(max)), 10);
  if (cells === 0 || !(max > 0)) return [];
  const points = max / cells;
  return Array.from({ length: cells }, (_, k) => Math.min(1, Math.max(0, (score - k * points) / points)));
}

/** Paragraphs of the prompt that only instruct the candidate, left out when the prompt is shown for reading. */
const INSTRUCTIONS = ["you should spend", "write at least", "write about the following", "[the chart"];

/** The prompt for reading: its paragraphs without the instructions, joined with spaces. */
export function readingPrompt(prompt: string): string {
  return prompt
    .split(/\r?\n(?:[ \t]*\r?\n)+/)
    .map((paragraph) => paragraph.trim())
    .filter((paragraph) => paragraph !== "" && !INSTRUCTIONS.some((start) => paragraph.toLowerCase().startsWith(start)))
    .join(" ");
}
