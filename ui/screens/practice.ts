// The practice catalogue's logic: what each choice on a test card stands for, the time
// shown at its foot, the figures of each test (times sat, best band) and the creation
// of a practice attempt.

import type { Band } from "../content/bands";
import { centreLink } from "../centre/link";
import { catalogueEntry, outlineMinutes, type CatalogueEntry } from "../content/catalogue";
import type { SectionName } from "../content/package";
import { putPractice } from "../library/library";
import type { Conditions, FeedbackLanguage, Library, PracticeAttempt } from "../library/records";
import { uuid } from "../library/uuid";
import { practiceSummary } from "../results/summary";
import type { Messages } from "../shell/i18n";
import { fmt } from "../shell/i18n";
import { feedbackLanguageInEffect, prefs, type Prefs } from "../shell/prefs";
import { SECTION_ORDER } from "../content/sections";

/** What a card offers to sit: the full test or one section. */
export type Scope = "full" | SectionName;

export const SCOPES: readonly Scope[] = ["full", ...SECTION_ORDER];

/** The sections of a scope, in sitting order. */
export function scopeSections(scope: Scope): SectionName[] {
  return scope === "full" ? [...SECTION_ORDER] : [scope];
}

/** The outline minutes of the chosen sections, with Listening's review time. */
export function totalMinutes(entry: Pick<CatalogueEntry, "outline">, sections: readonly SectionName[]): number {
  return sections.reduce((sum, section) => sum + outlineMinutes(entry, section), 0);
}

/** "2 h 24 min", "24 min" (no zero hours in any language), or "No time limit" when relaxed. */
export function footTime(
  m: Pick<Messages, "common" | "exam">,
  entry: Pick<CatalogueEntry, "outline">,
  sections: readonly SectionName[],
  conditions: Conditions,
): string {
  if (conditions === "relaxed") return m.exam.untimed;
  const total = totalMinutes(entry, sections);
  const hours = Math.floor(total / 60);
  if (hours === 0) return fmt(m.common.minutesShort, { n: total });
  return fmt(m.common.hoursMinutes, { h: hours, m: total % 60 });
}

/** Practice attempts of this test in the library, of any scope and state. */
export function timesSat(library: Pick<Library, "practice">, testId: string): number {
  return library.practice.filter((attempt) => attempt.testId === testId).length;
}

/** The highest overall band among this test's attempts that have one; null when none has. */
export function bestBand(library: Pick<Library, "practice">, testId: string): Band | null {
  let best: Band | null = null;
  for (const attempt of library.practice) {
    if (attempt.testId !== testId) continue;
    const overall = practiceSummary(attempt).overall;
    if (overall !== null && (best === null || overall > best)) best = overall;
  }
  return best;
}

const FEEDBACK_LANGUAGES: readonly FeedbackLanguage[] = ["uz", "ru", "en"];

/** The feedback language fixed into a new attempt; an unusable stored value gives the UI language. */
export function attemptFeedbackLanguage(p: Pick<Prefs, "lang" | "feedbackLanguage">): FeedbackLanguage {
  const chosen = feedbackLanguageInEffect(p);
  return (FEEDBACK_LANGUAGES as readonly string[]).includes(chosen) ? (chosen as FeedbackLanguage) : p.lang;
}

export interface NewAttemptContext {
  readonly id: string;
  readonly now: number;
  readonly candidate: string;
  readonly feedbackLanguage: FeedbackLanguage;
}

/** A fresh practice attempt of a catalogue entry, members in the order of a new attempt. */
export function newPracticeAttempt(
  entry: CatalogueEntry,
  sections: readonly SectionName[],
  conditions: Conditions,
  context: NewAttemptContext,
): PracticeAttempt {
  return {
    id: context.id,
    testId: entry.id,
    testTitle: entry.title,
    variant: entry.variant,
    sections: SECTION_ORDER.filter((section) => sections.includes(section)),
    conditions,
    candidate: context.candidate,
    createdAt: context.now,
    updatedAt: context.now,
    status: "in_progress",
    clocks: {},
    work: {},
    scores: {},
    writing: {},
    feedbackLanguage: context.feedbackLanguage,
  };
}

/**
 * Puts a new practice attempt into the library and returns it; nothing for a test id
 * the catalogue does not hold. The candidate is the centre link's, or "" without one.
 */
export function createPracticeAttempt(
  testId: string,
  sections: readonly SectionName[],
  conditions: Conditions,
): PracticeAttempt | undefined {
  const entry = catalogueEntry(testId);
  if (!entry) return undefined;
  const attempt = newPracticeAttempt(entry, sections, conditions, {
    id: uuid(),
    now: Date.now(),
    candidate: centreLink.get()?.candidateName ?? "",
    feedbackLanguage: attemptFeedbackLanguage(prefs.get()),
  });
  return putPractice(attempt);
}
