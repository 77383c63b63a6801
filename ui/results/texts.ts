// The texts of a result that depend on the summary: the page head's sub line, the
// waiting card's release text, band names and writing task statuses.

import type { Band } from "../content/bands";
import type { Locale, Messages } from "../shell/i18n";
import { lookup } from "../shell/i18n";
import type { ResultSummary } from "./summary";

/** "Room CV-4827", or "Practice · Exam conditions". */
export function whereText(locale: Locale, summary: ResultSummary): string {
  const { m, fmt } = locale;
  return summary.kind === "room"
    ? fmt(m.results.room, { code: summary.code ?? "" })
    : fmt(m.results.practice, { conditions: summary.conditions === "relaxed" ? m.practice.relaxed : m.practice.exam });
}

/** A history row's second line: where, and the date with time. */
export function rowLine(locale: Locale, summary: ResultSummary): string {
  return `${whereText(locale, summary)} · ${locale.date(summary.date, true)}`;
}

/** "Room CV-4827 · Sat on 5 Mar 2025, 10:00 · Ann Example", leaving out empty items. */
export function headLine(locale: Locale, summary: ResultSummary): string {
  const { m, fmt } = locale;
  const where = whereText(locale, summary);
  return [where, fmt(m.results.date, { date: locale.date(summary.date, true) }), summary.candidate]
    .filter((item) => item.trim() !== "")
    .join(" · ");
}

type Release = keyof Messages["results"]["waitingRelease"];

/** The waiting card's text for a room's release policy; an unknown or missing policy reads as manual. */
export function releaseText(locale: Locale, release: string | undefined, closesAt: string | undefined): string {
  const texts = locale.m.results.waitingRelease;
  const policy: Release = release === "on_submit" || release === "after_close" ? release : "manual";
  const closing = closesAt ? Date.parse(closesAt) : NaN;
  return locale.fmt(texts[policy], { time: Number.isNaN(closing) ? "" : locale.date(closing, true) });
}

/** The descriptor of a band by its whole part ("Competent user" for 6.5). */
export function bandName(m: Messages, band: Band): string {
  const whole = String(Math.min(9, Math.max(0, Math.floor(band))));
  return (m.bands as unknown as Readonly<Record<string, string>>)[whole] ?? "";
}

/** A writing task status text; a status without a text shows as it is. */
export function taskStatusText(m: Messages, status: string): string {
  const found = lookup(m, `results.taskStatus.${status}`);
  return typeof found === "string" ? found : status;
}
