// The history list: which summaries a kind filter keeps, and what each row's badge
// and status chip say.

import { formatBand } from "../content/bands";
import type { NavState } from "../shell/navigation";
import { writingOutcome } from "./writingStatus";
import type { ResultSummary, SummaryKind, SummaryState } from "./summary";

export type KindFilter = "all" | SummaryKind;

export function filterByKind(summaries: readonly ResultSummary[], filter: KindFilter): readonly ResultSummary[] {
  return filter === "all" ? summaries : summaries.filter((summary) => summary.kind === filter);
}

/** The overall band; without one "…" while in progress and "—" otherwise. */
export function badgeText(summary: ResultSummary): string {
  if (summary.overall !== null) return formatBand(summary.overall);
  return summary.state === "in_progress" ? "…" : "—";
}

export type ChipTone = "success" | "accent" | "warning";

/** The status chip's catalog key and tone. */
export const STATUS_CHIPS: Readonly<Record<SummaryState, { key: string; tone: ChipTone }>> = {
  done: { key: "results.taskStatus.done", tone: "success" },
  in_progress: { key: "history.inProgress", tone: "accent" },
  waiting: { key: "history.awaiting", tone: "warning" },
  partial: { key: "results.writingPending", tone: "warning" },
};

/**
 * The chip of one row. A finished attempt whose Writing ended without a band says so
 * rather than "Assessed", in the words the results screen uses.
 */
export function statusChip(summary: ResultSummary): { key: string; tone: ChipTone } {
  const outcome = summary.state === "done" ? writingOutcome(summary) : "none";
  if (outcome === "failed" || outcome === "not_assessed" || outcome === "not_sent") {
    return { key: `writingStatus.${outcome}.short`, tone: "warning" };
  }
  return STATUS_CHIPS[summary.state];
}

/** A row opens the sitting screen of an unfinished attempt and the results otherwise. */
export function rowTarget(summary: ResultSummary): NavState {
  return summary.state === "in_progress"
    ? { screen: "sitting", kind: summary.kind, id: summary.id }
    : { screen: "results", kind: summary.kind, id: summary.id };
}
