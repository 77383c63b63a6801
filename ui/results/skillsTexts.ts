// The words and figures of the skills diagnosis as the student reads them, written once
// for the Skills screen and the score report's page so that both say the same thing.

import { formatBand } from "../content/bands";
import type { KeyedSectionName, SectionName } from "../content/package";
import type { Locale, Messages } from "../shell/i18n";
import { criterionLabel } from "./report";
import type { KindFigures, PracticePlace, QuestionKind, Recommendation, SkillsReport } from "./skills";

export function kindName(m: Messages, kind: QuestionKind): string {
  return m.skills.kinds[kind];
}

/** A share as a whole percentage: "40%". */
export function percentText(locale: Locale, share: number): string {
  return locale.fmt(locale.m.skills.share, { n: locale.number(Math.round(share * 100)) });
}

/** The share of a kind, or, below the least number of questions, how few there are. */
export function shareText(locale: Locale, figures: KindFigures): string {
  if (!figures.enough || figures.share === null) return locale.plural(locale.m.skills.few, figures.seen);
  return percentText(locale, figures.share);
}

/** A change in percentage points ("+12", "−8", "0"), or the words for none. */
export function changeText(locale: Locale, change: number | null): string {
  if (change === null) return locale.m.skills.noEarlier;
  const points = Math.round(change * 100);
  if (points === 0) return locale.number(0);
  return `${points > 0 ? "+" : "−"}${locale.number(Math.abs(points))}`;
}

/** A change of a band ("+0.5", "−1.0", "0.0"), or the words for none. */
export function bandChangeText(locale: Locale, change: number | null): string {
  if (change === null) return locale.m.skills.noEarlier;
  const rounded = Math.round(change * 10) / 10;
  if (rounded === 0) return "0.0";
  return `${rounded > 0 ? "+" : "−"}${Math.abs(rounded).toFixed(1)}`;
}

export function questionsText(locale: Locale, n: number): string {
  return locale.plural(locale.m.skills.questions, n);
}

/** Completion only: the wrong answers split into spelling slips and other words; "" when none. */
export function gapSplitText(locale: Locale, figures: KindFigures): string {
  if (figures.kind !== "completion" || figures.slips + figures.wrongWords === 0) return "";
  return locale.fmt(locale.m.skills.gapSplit, {
    slips: locale.number(figures.slips),
    words: locale.number(figures.wrongWords),
  });
}

/** What the figures rest on: the finished tests, the last ones the shares cover, and any left out. */
export function basisLines(locale: Locale, report: SkillsReport): string[] {
  const { m } = locale;
  const lines = [locale.plural(m.skills.basedOn, report.attempts)];
  const recent = Math.max(0, ...report.sections.map((section) => section.recent));
  if (recent > 0) lines.push(locale.plural(m.skills.lastTests, recent));
  if (report.skipped > 0) lines.push(locale.plural(m.skills.skipped, report.skipped));
  return lines;
}

function placeText(locale: Locale, section: KeyedSectionName, place: PracticePlace): string {
  const { m } = locale;
  const block = locale.fmt(section === "listening" ? m.skills.part : m.skills.passage, { n: place.block });
  const range = place.ranges
    .map((item) => (item.first === item.last ? String(item.first) : `${item.first}–${item.last}`))
    .join(", ");
  return `${block} (${place.title}): ${locale.fmt(m.skills.numbers, { range })}`;
}

export interface RecommendationTexts {
  readonly headline: string;
  readonly overall: string;
  readonly practice: readonly string[];
}

function sectionName(m: Messages, section: SectionName): string {
  return m.sections[section].name;
}

/** The recommendation in words: what to improve, what it would do to the band, and how to practise. */
export function recommendationTexts(locale: Locale, recommendation: Recommendation, test: string): RecommendationTexts {
  const { m } = locale;
  const overall =
    recommendation.overallTo > recommendation.overallFrom
      ? locale.fmt(m.skills.overallUp, {
          from: formatBand(recommendation.overallFrom),
          to: formatBand(recommendation.overallTo),
        })
      : locale.fmt(m.skills.overallSame, { from: formatBand(recommendation.overallFrom) });
  if (recommendation.type === "questions") {
    const section = sectionName(m, recommendation.section);
    const practice = [locale.fmt(m.skills.practiceSection, { section })];
    if (recommendation.places.length > 0 && test !== "") {
      const places = recommendation.places.map((place) => placeText(locale, recommendation.section, place));
      practice.push(locale.fmt(m.skills.practicePlaces, { test, places: places.join("; ") }));
    }
    return {
      headline: locale.plural(m.skills.recQuestions, recommendation.missed, {
        section,
        kind: kindName(m, recommendation.kind),
        from: formatBand(recommendation.sectionFrom),
        to: formatBand(recommendation.sectionTo),
      }),
      overall,
      practice,
    };
  }
  const section = sectionName(m, "writing");
  return {
    headline: locale.fmt(m.skills.recCriterion, {
      section,
      criterion: criterionLabel(m, recommendation),
      from: formatBand(recommendation.from),
      to: formatBand(recommendation.to),
      sectionFrom: formatBand(recommendation.sectionFrom),
      sectionTo: formatBand(recommendation.sectionTo),
    }),
    overall,
    practice: [locale.fmt(m.skills.practiceWriting, { section })],
  };
}
