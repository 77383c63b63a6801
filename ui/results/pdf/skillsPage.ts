// The score report's page of where the marks go: the same diagnosis and the same words
// as the Skills screen (skillsTexts.ts), set on paper. The report adds it when the
// student has at least two finished tests, since with one there is no trend to show.

import { formatBand } from "../../content/bands";
import type { KeyedSectionName } from "../../content/package";
import type { Locale } from "../../shell/i18n";
import { criterionLabel } from "../report";
import type { RecurringSlip, SkillsReport } from "../skills";
import {
  bandChangeText,
  basisLines,
  changeText,
  gapSplitText,
  kindName,
  questionsText,
  recommendationTexts,
  shareText,
} from "../skillsTexts";
import { COLOURS, MARGIN, RIGHT, TEXT_WIDTH, type Hex, type PdfWriter } from "./writer";

/** The diagnosis the report prints, and the title of the built-in test its advice names. */
export interface SkillsInput {
  readonly report: SkillsReport;
  readonly test: string;
}

/** The least number of finished tests for the page. */
export const SKILLS_PAGE_MIN = 2;

const SHARE_X = 250;
const BAR_X = 302;
const BAR_WIDTH = 80;
const CHANGE_X = 392;
const CHANGE_WIDTH = 80;
// Rows are tight so that the whole diagnosis of a full test, with every Writing
// criterion and the recurring slips, stands on one page in each language.
const ROW = 18;
/** A gap-fill row, with the split of its wrong answers under the name. */
const SPLIT_ROW = 28;
const SLIP_ROW = 13.5;

function upper(locale: Locale, text: string): string {
  return text.toLocaleUpperCase(locale.tag);
}

function heading(pdf: PdfWriter, text: string): void {
  pdf.gap(8);
  pdf.ensure(60);
  pdf.plain(text, { role: "serifBold", size: 13, colour: COLOURS.ink }, { leading: 17 });
  pdf.gap(2);
}

/** Column heads, each as text, its x and the width it may take. */
function columnHeads(pdf: PdfWriter, locale: Locale, heads: readonly [string, number, number][]): void {
  const style = { role: "sansBold", size: 6.8, min: 5.8, colour: COLOURS.subtle } as const;
  for (const [text, x, width] of heads) pdf.fitted(upper(locale, text), x, pdf.y - 8, width, style);
  pdf.gap(11);
}

function sectionTable(
  pdf: PdfWriter,
  locale: Locale,
  report: SkillsReport,
  section: KeyedSectionName,
  colour: Hex,
): void {
  const skills = report.sections.find((item) => item.section === section);
  if (!skills) return;
  const { m } = locale;
  heading(pdf, m.sections[section].name);
  columnHeads(pdf, locale, [
    [m.skills.colKind, MARGIN, SHARE_X - MARGIN - 8],
    [m.skills.colShare, SHARE_X, CHANGE_X - SHARE_X - 8],
    [m.skills.colChange, CHANGE_X, RIGHT - CHANGE_X],
  ]);
  for (const figures of skills.kinds) {
    const split = gapSplitText(locale, figures);
    const height = split ? SPLIT_ROW : ROW;
    pdf.ensure(height);
    pdf.rule();
    const baseline = pdf.y - 12.5;
    pdf.fitted(kindName(m, figures.kind), MARGIN, baseline, SHARE_X - MARGIN - 8, {
      role: "sansBold",
      size: 9.6,
      colour: COLOURS.ink,
    });
    // Nothing else stands on the split's line, so it may run across the table.
    if (split) {
      pdf.fitted(split, MARGIN, baseline - 10, TEXT_WIDTH, {
        role: "sans",
        size: 7.6,
        min: 6.5,
        colour: COLOURS.muted,
      });
    }
    const enough = figures.enough && figures.share !== null;
    pdf.fitted(shareText(locale, figures), SHARE_X, baseline, enough ? BAR_X - SHARE_X - 6 : CHANGE_X - SHARE_X - 8, {
      role: enough ? "sansBold" : "sans",
      size: 9.6,
      min: 7,
      colour: enough ? COLOURS.ink : COLOURS.muted,
    });
    if (enough) {
      pdf.rect(BAR_X, baseline + 1, BAR_WIDTH, 5, COLOURS.line);
      pdf.rect(BAR_X, baseline + 1, BAR_WIDTH * (figures.share ?? 0), 5, colour);
    }
    pdf.fitted(changeText(locale, figures.change), CHANGE_X, baseline, CHANGE_WIDTH, {
      role: "sans",
      size: 9,
      min: 6.5,
      colour: COLOURS.muted,
    });
    pdf.textRight(questionsText(locale, figures.seen), RIGHT, baseline, {
      role: "sans",
      size: 9,
      colour: COLOURS.muted,
    });
    pdf.gap(height);
  }
  pdf.rule();
}

function writing(pdf: PdfWriter, locale: Locale, report: SkillsReport, colour: Hex): void {
  const skills = report.writing;
  if (!skills) return;
  const { m } = locale;
  heading(pdf, m.skills.writingTitle);
  columnHeads(pdf, locale, [
    [m.skills.colKind, MARGIN, SHARE_X - MARGIN - 8],
    [m.skills.criteriaNote, SHARE_X, CHANGE_X + CHANGE_WIDTH - SHARE_X - 8],
    [m.skills.colChange, CHANGE_X + CHANGE_WIDTH, RIGHT - CHANGE_X - CHANGE_WIDTH],
  ]);
  for (const criterion of skills.criteria) {
    pdf.ensure(ROW);
    pdf.rule();
    const baseline = pdf.y - 12.5;
    pdf.fitted(criterionLabel(m, criterion), MARGIN, baseline, SHARE_X - MARGIN - 8, {
      role: "sansBold",
      size: 9.6,
      min: 7,
      colour: COLOURS.ink,
    });
    const points = criterion.points.slice(-8).map((point) => formatBand(point.band));
    pdf.fitted(points.join("   "), SHARE_X, baseline, CHANGE_X + CHANGE_WIDTH - SHARE_X - 8, {
      role: "sans",
      size: 9.6,
      min: 7,
      colour: colour,
    });
    pdf.textRight(bandChangeText(locale, criterion.change), RIGHT, baseline, {
      role: "sans",
      size: 9,
      colour: COLOURS.muted,
    });
    pdf.gap(ROW);
  }
  pdf.rule();
  if (skills.issues.length > 0) {
    pdf.gap(8);
    pdf.plain(
      `${m.skills.issuesTitle}: ${skills.issues.map((issue) => `${m.issues[issue.type]} ${locale.number(issue.count)}`).join(" · ")}`,
      { role: "sans", size: 9.2, colour: COLOURS.ink },
      { leading: 13.5 },
    );
  }
  pdf.gap(6);
  pdf.plain(m.skills.slipsTitle, { role: "sansBold", size: 9.2, colour: COLOURS.ink }, { leading: 13.5 });
  // The report's default form, which the score report asks for, always holds the slips.
  const recurring = skills.slips ?? [];
  if (recurring.length === 0) {
    pdf.plain(m.skills.noSlips, { role: "sans", size: 9, colour: COLOURS.muted }, { leading: 13 });
    return;
  }
  slips(pdf, locale, recurring);
}

/** The recurring slips, two to a line when each fits half the width. */
function slips(pdf: PdfWriter, locale: Locale, list: readonly RecurringSlip[]): void {
  const { m } = locale;
  const pieces = list.map((slip) => {
    const wrote = `“${slip.text}”`;
    const fix = `“${slip.fix}”`;
    const rest = `${m.issues[slip.type]} · ${locale.fmt(m.skills.times, { n: slip.count })}`;
    const wroteWidth = pdf.width(wrote, "serif", 9.6);
    const fixWidth = pdf.width(fix, "serifBold", 9.6);
    const width = wroteWidth + 21 + fixWidth + 8 + pdf.width(rest, "sans", 8.6);
    return { wrote, fix, rest, wroteWidth, fixWidth, width };
  });
  const half = TEXT_WIDTH / 2;
  const columns = pieces.every((piece) => piece.width <= half - 12) ? 2 : 1;
  pieces.forEach((piece, index) => {
    const column = index % columns;
    if (column === 0) pdf.ensure(SLIP_ROW);
    const x = MARGIN + column * half;
    const baseline = pdf.y - 10;
    pdf.text(piece.wrote, x, baseline, { role: "serif", size: 9.6, colour: COLOURS.wrong });
    const after = x + piece.wroteWidth + 6;
    pdf.arrow(after, baseline, 8, COLOURS.success);
    pdf.text(piece.fix, after + 13, baseline, { role: "serifBold", size: 9.6, colour: COLOURS.success });
    pdf.text(piece.rest, after + 21 + piece.fixWidth, baseline, { role: "sans", size: 8.6, colour: COLOURS.muted });
    if (column === columns - 1 || index === pieces.length - 1) pdf.gap(SLIP_ROW);
  });
}

function recommendation(pdf: PdfWriter, locale: Locale, input: SkillsInput): void {
  const { m } = locale;
  const advice = input.report.recommendation;
  pdf.gap(6);
  pdf.text(upper(locale, m.skills.recTitle), MARGIN, pdf.y - 8, { role: "sansBold", size: 7.4, colour: COLOURS.clay });
  pdf.gap(13);
  if (!advice) {
    pdf.plain(m.skills.noRecommendation, { role: "sans", size: 9.6, colour: COLOURS.muted }, { leading: 14 });
    return;
  }
  const texts = recommendationTexts(locale, advice, input.test);
  pdf.plain(texts.headline, { role: "serif", size: 11.5, colour: COLOURS.ink }, { leading: 16.5 });
  pdf.gap(3);
  pdf.plain(texts.overall, { role: "sansBold", size: 9.6, colour: COLOURS.ink }, { leading: 14 });
  for (const line of texts.practice) {
    pdf.gap(3);
    pdf.plain(
      line,
      { role: "sans", size: 9.2, colour: COLOURS.muted },
      { x: MARGIN, width: TEXT_WIDTH, leading: 13.5 },
    );
  }
}

/** Adds the page (and what runs over onto further pages) when there is enough to show. */
export function skillsPage(
  pdf: PdfWriter,
  locale: Locale,
  input: SkillsInput | null | undefined,
  colours: Readonly<Record<"listening" | "reading" | "writing", Hex>>,
): void {
  if (!input || input.report.attempts < SKILLS_PAGE_MIN) return;
  const { m } = locale;
  pdf.addPage();
  pdf.plain(m.skills.title, { role: "serifBold", size: 17, colour: COLOURS.ink }, { leading: 23 });
  pdf.plain(
    basisLines(locale, input.report).join("   ·   "),
    {
      role: "sans",
      size: 9,
      colour: COLOURS.muted,
    },
    { leading: 13.5 },
  );
  pdf.gap(6);
  recommendation(pdf, locale, input);
  for (const section of ["listening", "reading"] as const) {
    sectionTable(pdf, locale, input.report, section, colours[section]);
  }
  writing(pdf, locale, input.report, colours.writing);
}
