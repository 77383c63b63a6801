// Saving a score report from the results screen: build the report, hand the bytes
// to the host's save dialog under the report's file name, and say what became of it.

import type { Bridge } from "../../shell/bridge";
import type { Locale } from "../../shell/i18n";
import type { ToastOptions } from "../../shell/toasts";
import type { ResultSummary } from "../summary";
import type { FontSource } from "./fonts";
import { buildScoreReport, type ContentLookup } from "./report";
import { isUploadsFull, savePdfWhenRoom, type RoomWait } from "./save";
import type { SkillsInput } from "./skillsPage";
import { noTimings } from "./writer";

/** The name of the performance entry each build leaves (duration and size). */
export const REPORT_MEASURE = "diraz:score-report";

export interface ExportDeps {
  readonly bridge: Bridge;
  readonly toast: (message: string, options?: ToastOptions) => unknown;
  readonly fonts: FontSource;
  readonly now?: () => Date;
  /** The diagnosis across the student's tests, for the report's page of it. */
  readonly skills?: () => Promise<SkillsInput | null>;
  /** Waiting between asks while the host's room for uploads is full. */
  readonly sleep?: RoomWait["sleep"];
}

/** The suggested file name: the test title and the report's title (the academic one whatever the variant). */
export function reportFileName(locale: Locale, summary: ResultSummary): string {
  return `${summary.title} — ${locale.m.pdf.title}`;
}

/**
 * Builds and saves one report. A saved file gives the "Saved" toast, a dismissed
 * dialog gives nothing, a host still busy with earlier saves gives a toast that the
 * report waits (and one that it could not start when no room came), and any other
 * failure (a font that cannot be had, a write the host refused) is logged and shown
 * as the one "could not be made" toast. Never throws.
 */
export async function exportScoreReport(
  summary: ResultSummary,
  content: ContentLookup,
  locale: Locale,
  centre: string,
  deps: ExportDeps,
): Promise<void> {
  const { m } = locale;
  try {
    const skills = (await deps.skills?.()) ?? null;
    const started = performance.now();
    const timings = noTimings();
    const bytes = await buildScoreReport({
      skills,
      timings,
      summary,
      content,
      locale,
      centre,
      fonts: deps.fonts,
      created: deps.now?.() ?? new Date(),
    });
    // The build time, where it went, and the size, for the benchmark that reads them from the page.
    performance.measure(REPORT_MEASURE, { start: started, detail: { bytes: bytes.byteLength, timings } });
    const path = await savePdfWhenRoom(
      deps.bridge,
      reportFileName(locale, summary),
      bytes,
      { title: m.results.pdf, label: "PDF", reveal: true },
      { waiting: () => deps.toast(m.common.savingWaits), ...(deps.sleep ? { sleep: deps.sleep } : {}) },
    );
    if (path) deps.toast(locale.fmt(m.results.pdfSaved, { path }));
  } catch (error) {
    console.error("The PDF could not be made", error);
    deps.toast(isUploadsFull(error) ? m.common.savingBusy : m.results.pdfFailed, { tone: "error" });
  }
}
