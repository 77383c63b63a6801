// One account of where an attempt's Writing stands, read by every screen that speaks of
// it (the results hero and overview, the Writing tab, the history, the home dashboard),
// so that no two of them tell the student different things about the same attempt.
//
// Only an assessment that is still running shows the waiting dial. A final state without
// a band (the assessment failed, AI assessment is off, a room task not sent) says so in
// its own words and shows no dial that pretends to wait.

import type { Messages } from "../shell/i18n";
import { bandName } from "./texts";
import type { ResultSummary } from "./summary";

export type WritingOutcome = "none" | "assessing" | "done" | "failed" | "not_assessed" | "not_sent" | "unknown";

type Summary = Pick<ResultSummary, "sections" | "writing" | "state" | "overall">;

const RUNNING: ReadonlySet<string> = new Set(["pending", "assessing"]);
/** Final task statuses that leave Writing without a band, the most telling first. */
const UNBANDED = ["failed", "not_assessed", "not_sent"] as const;

export function writingOutcome(summary: Summary): WritingOutcome {
  const view = summary.sections.find((section) => section.section === "writing");
  if (!view) return "none";
  if (summary.state === "partial" || summary.writing.some((task) => RUNNING.has(task.status))) return "assessing";
  if (view.band !== null) return "done";
  return UNBANDED.find((status) => summary.writing.some((task) => task.status === status)) ?? "unknown";
}

export interface OverallFace {
  /** The dial breathes "…" only while the result can still come. */
  readonly waiting: boolean;
  /** Under the dial's value. */
  readonly caption: string;
  readonly headline: string;
  /** What Writing's state means for the result, when it matters. */
  readonly note: string | null;
  /** A short form for chips and the history. */
  readonly short: string | null;
}

/** What a result's overall band area says, from its band or else from its Writing. */
export function overallFace(m: Messages, summary: Summary): OverallFace {
  if (summary.overall !== null) {
    return {
      waiting: false,
      caption: m.report.outOf.replace("{max}", "9"),
      headline: bandName(m, summary.overall),
      note: null,
      short: null,
    };
  }
  const outcome = writingOutcome(summary);
  if (outcome === "failed" || outcome === "not_assessed" || outcome === "not_sent") {
    const texts = m.writingStatus[outcome];
    return { waiting: false, caption: texts.short, headline: texts.headline, note: texts.line, short: texts.short };
  }
  return {
    waiting: summary.state !== "done",
    caption: outcome === "assessing" ? m.results.writingShort : "",
    headline: m.results.pendingOverall,
    note: outcome === "assessing" ? m.results.writingPending : null,
    short: outcome === "assessing" ? m.results.writingShort : null,
  };
}

/** The line of the Writing tile and the Writing tab when Writing has no band. */
export function writingLine(m: Messages, summary: Summary): string {
  const outcome = writingOutcome(summary);
  if (outcome === "failed" || outcome === "not_assessed" || outcome === "not_sent")
    return m.writingStatus[outcome].line;
  return m.results.writingPending;
}
