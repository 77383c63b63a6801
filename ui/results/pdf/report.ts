// The score report: an A4 PDF the student keeps. A cover with the overall band, the
// section bands and advice; one page of answers for each marked section; one or more
// pages for each Writing task with its criteria, the text with numbered corrections
// and the next steps; a footer on every page. Built from the result summary and the
// test content in the interface's language, and returned as the file's bytes.

import { modelDisplayName, recordBand, type AssessmentRecord } from "../../centre/assessment";
import { cefrLevel, formatBand } from "../../content/bands";
import type { MarkedQuestion } from "../../content/marking";
import {
  questionLookup,
  type KeyedSectionName,
  type SectionContent,
  type SectionName,
  type WritingContent,
} from "../../content/package";
import type { Locale } from "../../shell/i18n";
import { bandCells, bandUpText, criterionLabel, criterionScore, readingPrompt, reportHeadline } from "../report";
import { ISSUE_COLOURS } from "../issueColours";
import { markText } from "../locator";
import { isBlank, withOptionText } from "../review";
import { lowestSection, type ResultSummary, type SectionView, type WritingTaskView } from "../summary";
import { bandName, taskStatusText } from "../texts";
import { skillsPage, type SkillsInput } from "./skillsPage";
import {
  COLOURS,
  MARGIN,
  PdfWriter,
  RIGHT,
  TEXT_WIDTH,
  WRITER_NAME,
  type BuildTimings,
  type FontSource,
  type Piece,
} from "./writer";

/** The test content of a section (question options, Writing prompts), when it is known. */
export type ContentLookup = (section: SectionName) => SectionContent | null | undefined;

export interface ReportInput {
  readonly summary: ResultSummary;
  readonly content: ContentLookup;
  readonly locale: Locale;
  /** The centre's name from the centre link; empty without a link. */
  readonly centre: string;
  readonly fonts: FontSource;
  /** The creation date written into the file (pinned by tests). */
  readonly created: Date;
  /** Filled in with where the build's time went, when given. */
  readonly timings?: BuildTimings;
  /** The diagnosis across the student's tests; its page is printed from two finished tests on. */
  readonly skills?: SkillsInput | null;
}

const PRODUCT = "Corvantel DIRAZ";
const JOIN = "   ·   ";

const SECTION_COLOURS: Readonly<Record<SectionName, string>> = {
  listening: "#a86d12",
  reading: "#3d7d4c",
  writing: "#a8436a",
};

/** Builds the report; rejects when a font cannot be loaded or the file cannot be written. */
export async function buildScoreReport(input: ReportInput): Promise<Uint8Array> {
  const pdf = await PdfWriter.create(input.fonts, input.timings);
  const report = new ScoreReport(pdf, input);
  report.cover();
  for (const section of ["listening", "reading"] as const) report.answers(section);
  for (const task of input.summary.writing) report.writing(task);
  skillsPage(pdf, input.locale, input.skills, SECTION_COLOURS);
  report.footers();
  const { summary, locale } = input;
  return pdf.save({
    title: `${summary.title} — ${locale.m.pdf.title}`,
    author: summary.candidate.trim() || PRODUCT,
    subject: locale.m.pdf.title,
    creator: PRODUCT,
    producer: `${PRODUCT} (${WRITER_NAME})`,
    language: locale.lang,
    created: input.created,
  });
}

class ScoreReport {
  private readonly m;

  constructor(
    private readonly pdf: PdfWriter,
    private readonly input: ReportInput,
  ) {
    this.m = input.locale.m;
  }

  private upper(text: string): string {
    return text.toLocaleUpperCase(this.input.locale.tag);
  }

  private sectionName(section: SectionName | "speaking"): string {
    return this.m.sections[section].name;
  }

  /** A heading, kept on one page with the first `following` points of what comes after it. */
  private heading(text: string, following = 42): void {
    const { pdf } = this;
    pdf.gap(10);
    pdf.ensure(28 + following);
    pdf.plain(text, { role: "serifBold", size: 15.5, colour: COLOURS.ink }, { leading: 22 });
    pdf.gap(6);
  }

  // ------------------------------------------------------------ cover

  cover(): void {
    const { pdf, m, input } = this;
    const { summary, locale } = input;
    pdf.addPage();

    pdf.rect(0, 645.89, 595.28, 196, COLOURS.night);
    pdf.circle(525.28, 801.89, 130, COLOURS.spark, 0.08);
    pdf.circle(475.28, 731.89, 80, COLOURS.amber, 0.06);
    pdf.brandMark(58, 807.89, 16, COLOURS.amber);
    pdf.text(PRODUCT, 80, 794.89, { role: "sansBold", size: 9, colour: COLOURS.cream });

    const title = summary.variant === "general" ? m.pdf.titleGeneral : m.pdf.title;
    pdf.fitted(title, 58, 753.89, 329.28, { role: "serifBold", size: 24, min: 16, colour: COLOURS.cream });
    pdf.fitted(summary.title, 58, 731.89, 329.28, {
      role: "serifItalic",
      size: 13.5,
      min: 10,
      colour: COLOURS.amber,
    });

    const who = [
      summary.candidate.trim() ? `${m.pdf.candidate}: ${summary.candidate.trim()}` : "",
      input.centre.trim() ? `${m.pdf.centre}: ${input.centre.trim()}` : "",
    ].filter((item) => item !== "");
    if (who.length > 0) {
      pdf.fitted(who.join(JOIN), 58, 705.89, 329.28, { role: "sans", size: 8.8, min: 7.5, colour: COLOURS.creamMuted });
    }
    const where = summary.kind === "room" ? `${m.pdf.room}: ${summary.code ?? ""}` : m.pdf.practice;
    pdf.fitted(`${m.pdf.date}: ${locale.date(summary.date, true)}${JOIN}${where}`, 58, 689.89, 329.28, {
      role: "sans",
      size: 8.8,
      min: 7,
      colour: COLOURS.creamMuted,
    });

    this.dial(411.28, 809.89);

    pdf.y = 611.89;
    const overall = summary.overall;
    const headline = overall !== null ? bandName(m, overall) : m.results.pendingOverall;
    pdf.plain(headline, { role: "serifBold", size: 20, colour: COLOURS.ink }, { leading: 25 });
    const level = overall !== null ? cefrLevel(overall) : null;
    const cefr = level !== null ? locale.fmt(m.results.cefr, { level }).replace(/≈ ?/, "~") : "";
    const estimate = summary.kind === "room" ? m.pdf.roomEstimate : m.pdf.estimate;
    pdf.plain(
      cefr ? `${estimate}${JOIN}${cefr}` : estimate,
      { role: "sans", size: 9.6, colour: COLOURS.muted },
      { leading: 15 },
    );
    pdf.gap(18);

    this.sectionTable();

    const lowest = lowestSection(summary);
    if (lowest) {
      pdf.gap(26);
      pdf.text(this.upper(m.results.nextTitle), MARGIN, pdf.y - 8, {
        role: "sansBold",
        size: 7.4,
        colour: COLOURS.clay,
      });
      pdf.gap(14);
      pdf.plain(m.results.nextFocus[lowest], { role: "serif", size: 11.5, colour: COLOURS.ink }, { leading: 17 });
    }
    pdf.gap(22);
    pdf.plain(m.pdf.disclaimer, { role: "sans", size: 8.6, colour: COLOURS.subtle }, { leading: 12.5 });
  }

  /** The small band dial, 126 wide, its top left at (left, top). */
  private dial(left: number, top: number): void {
    const { pdf, m } = this;
    const cx = left + 63;
    const cy = top - 63;
    const overall = this.input.summary.overall;
    pdf.arc(cx, cy, 55, 225, 270, 7, COLOURS.cream, 0.16);
    const fraction = overall !== null ? overall / 9 : 0;
    if (fraction > 0.01) pdf.arc(cx, cy, 55, 225, 270 * Math.min(1, fraction), 7, COLOURS.amber);
    const value = overall !== null ? formatBand(overall) : "…";
    pdf.textCentred(value, cx, cy - 4, {
      role: "serifBold",
      size: Array.from(value).length > 3 ? 26 : 32,
      colour: COLOURS.amber,
    });
    pdf.textCentred(m.pdf.overall, cx, cy - 20, { role: "sans", size: 8, colour: COLOURS.creamMuted });
  }

  private rawText(view: SectionView): string {
    const { m, input } = this;
    if (view.section === "writing") {
      const tasks = input.summary.writing.map(
        (task) =>
          `${input.locale.fmt(m.exam.task, { n: task.number })}: ${task.band !== null ? formatBand(task.band) : "…"}`,
      );
      return tasks.length > 0 ? tasks.join("   ") : "—";
    }
    if (view.raw === null) return "—";
    return view.total !== null ? `${view.raw} / ${view.total}` : String(view.raw);
  }

  private sectionTable(): void {
    const { pdf, m } = this;
    pdf.ensure(40);
    const head = { role: "sansBold", size: 7.4, colour: COLOURS.subtle } as const;
    pdf.text(this.upper(m.pdf.section), MARGIN, pdf.y - 8, head);
    pdf.text(this.upper(m.pdf.raw), 308, pdf.y - 8, head);
    pdf.text(this.upper(m.pdf.band), 477.28, pdf.y - 8, head);
    pdf.gap(16);
    const rows = this.input.summary.sections.map((view) => ({
      name: this.sectionName(view.section),
      raw: this.rawText(view),
      band: view.band !== null ? formatBand(view.band) : "…",
      colour: SECTION_COLOURS[view.section],
    }));
    rows.push({ name: this.sectionName("speaking"), raw: m.results.speaking, band: "—", colour: COLOURS.subtle });
    for (const row of rows) {
      pdf.ensure(34);
      pdf.rule();
      const baseline = pdf.y - 22;
      pdf.rect(MARGIN, baseline + 1, 7, 7, row.colour);
      pdf.text(row.name, 74, baseline, { role: "sansBold", size: 11, colour: COLOURS.ink });
      pdf.fitted(row.raw, 308, baseline, 153.28, { role: "sans", size: 9.6, colour: COLOURS.muted });
      pdf.text(row.band, 477.28, baseline - 2, { role: "serifBold", size: 17, colour: row.colour });
      pdf.gap(34);
    }
    pdf.rule();
  }

  // ------------------------------------------------------------ answers

  /** The answer pages of a marked section: two columns of up to 20 rows a page. */
  answers(section: KeyedSectionName): void {
    const view = this.input.summary.sections.find((item) => item.section === section);
    const questions = view?.questions ?? [];
    if (!view || questions.length === 0) return;
    const { pdf, m, input } = this;
    const options = questionLookup(input.content(section));
    const colour = SECTION_COLOURS[section];

    // A table of more than 40 questions goes on over further pages, 40 to a page.
    for (let start = 0; start < questions.length; start += 40) {
      pdf.addPage();
      if (start === 0) {
        pdf.plain(
          input.locale.fmt(m.pdf.answersTitle, { section: this.sectionName(section) }),
          { role: "serifBold", size: 17, colour: COLOURS.ink },
          { leading: 23 },
        );
        const band = `${m.pdf.band} ${view.band !== null ? formatBand(view.band) : "—"}`;
        const raw =
          view.raw !== null && view.total !== null
            ? `${input.locale.fmt(m.results.raw, { raw: view.raw, total: view.total })}${JOIN}`
            : "";
        pdf.plain(`${raw}${band}`, { role: "sans", size: 9.6, colour }, { leading: 15 });
        pdf.gap(12);
      }
      const chunk = questions.slice(start, start + 40);
      const half = Math.ceil(chunk.length / 2);
      const top = pdf.y;
      this.answerColumn(chunk.slice(0, half), MARGIN, top, options);
      this.answerColumn(chunk.slice(half), MARGIN + 250.64, top, options);
      pdf.y = top - 14 - 27 * half - 10;
    }
  }

  private answerColumn(
    questions: readonly MarkedQuestion[],
    x: number,
    top: number,
    lookup: ReturnType<typeof questionLookup>,
  ): void {
    const { pdf, m } = this;
    const width = 228.64;
    const yours = x + 30;
    const correct = x + 30 + 0.45 * width;
    const head = { role: "sansBold", size: 6.8, colour: COLOURS.subtle } as const;
    pdf.text(this.upper(m.results.colNumber), x, top - 8, head);
    pdf.text(this.upper(m.results.colYours), yours, top - 8, head);
    pdf.text(this.upper(m.results.colCorrect), correct, top - 8, head);
    questions.forEach((question, index) => {
      const rowTop = top - 14 - 27 * index;
      pdf.line(x, rowTop, x + width, rowTop, 0.5, COLOURS.line);
      const baseline = rowTop - 17;
      const number = String(question.number);
      const numberStyle = { role: "serifBold", size: 10.5, colour: COLOURS.ink } as const;
      pdf.text(number, x, baseline, numberStyle);
      // The mark keeps clear of a two-digit number.
      const mark = x + Math.max(18, pdf.width(number, numberStyle.role, numberStyle.size) + 5);
      if (question.correct) pdf.tick(mark, baseline, 6.5, COLOURS.success);
      else pdf.cross(mark, baseline, 6, COLOURS.wrong);
      const options = lookup.get(question.number)?.options ?? [];
      const answer = isBlank(question) ? m.results.blank : withOptionText(question.answer ?? "", options, " ");
      pdf.fitted(answer, yours, baseline, 0.45 * width - 8, {
        role: "sans",
        size: 8.6,
        colour: question.correct ? COLOURS.ink : COLOURS.wrong,
      });
      const accepted = question.accepted.map((key) => withOptionText(key, options, " ")).join(" / ");
      pdf.fitted(accepted, correct, baseline, 0.55 * width - 32, {
        role: "sansBold",
        size: 8.6,
        colour: COLOURS.success,
      });
    });
  }

  // ------------------------------------------------------------ writing

  writing(task: WritingTaskView): void {
    const { pdf, m, input } = this;
    pdf.addPage();
    pdf.plain(
      input.locale.fmt(m.pdf.writingTitle, { n: task.number }),
      { role: "serifBold", size: 17, colour: COLOURS.ink },
      { leading: 23 },
    );
    if (!task.result) {
      this.writingStatus(task);
      return;
    }
    const record = task.result;
    const band = recordBand(record);
    const items = [
      `${m.pdf.band} ${formatBand(band)}`,
      reportHeadline(m, record),
      input.locale.fmt(m.report.wordCountOk, { count: record.word_count.count || task.words }),
    ];
    if (record.model) items.push(input.locale.fmt(m.report.model, { model: modelDisplayName(record.model) }));
    pdf.plain(
      items.filter((item) => item !== "").join(JOIN),
      { role: "sans", size: 9.6, colour: SECTION_COLOURS.writing },
      { leading: 15 },
    );
    if (record.overall.summary.trim()) {
      pdf.gap(6);
      pdf.plain(record.overall.summary, { role: "sans", size: 9.8, colour: COLOURS.muted }, { leading: 14.5 });
    }
    this.bandUp(record);
    this.criteria(record);
    // The next steps follow the criteria they come from, whole, so that they never stand
    // alone on a page after the text; the marked text and its corrections fill the rest.
    this.nextSteps(record);
    this.markedText(task, record);
  }

  /** A task without a result: its status, its band when it has one, and the text. */
  private writingStatus(task: WritingTaskView): void {
    const { pdf, m } = this;
    let line = `${m.pdf.status}: ${taskStatusText(m, task.status)}`;
    if (task.band !== null) line += `${JOIN}${m.pdf.band} ${formatBand(task.band)}`;
    pdf.plain(line, { role: "sans", size: 10, colour: COLOURS.muted }, { leading: 15 });
    if (task.text.trim() === "") return;
    pdf.gap(12);
    for (const paragraph of task.text.split(/\r?\n(?:[ \t]*\r?\n)+/)) {
      if (paragraph.trim() === "") continue;
      pdf.plain(paragraph, { role: "serif", size: 10.6, colour: COLOURS.ink }, { leading: 16 });
      pdf.gap(6);
    }
  }

  private bandUp(record: AssessmentRecord): void {
    const { pdf, m } = this;
    const bandUp = bandUpText(m, record);
    if (!bandUp) return;
    const focusStyle = { role: "sans", size: 9.6, colour: COLOURS.ink } as const;
    pdf.gap(10);
    const height = 14 * pdf.lineCount(bandUp.focus, focusStyle, 449.28) + 36;
    pdf.ensure(height);
    pdf.roundedRect(MARGIN, pdf.y - height, TEXT_WIDTH, height, 8, COLOURS.bandUp);
    pdf.gap(15);
    pdf.text(this.upper(bandUp.pill), 73, pdf.y - 7, {
      role: "sansBold",
      size: 7.5,
      colour: COLOURS.clay,
    });
    pdf.gap(12);
    pdf.plain(bandUp.focus, focusStyle, { x: 73, width: 449.28, leading: 14 });
    pdf.gap(16);
  }

  private criteria(record: AssessmentRecord): void {
    if (record.criteria.length === 0) return;
    const { pdf, m } = this;
    this.heading(m.report.criteriaTitle);
    for (const criterion of record.criteria) {
      pdf.ensure(78);
      pdf.rule();
      pdf.gap(14);
      pdf.text(criterionLabel(m, criterion), MARGIN, pdf.y - 10, { role: "sansBold", size: 10.5, colour: COLOURS.ink });
      const score = criterionScore(criterion);
      const outOf = ` / ${criterion.max}`;
      const outOfStyle = { role: "sans", size: 8.5, colour: COLOURS.subtle } as const;
      const scoreStyle = { role: "serifBold", size: 15, colour: COLOURS.clay } as const;
      const outOfWidth = pdf.width(outOf, outOfStyle.role, outOfStyle.size);
      const scoreWidth = pdf.width(score, scoreStyle.role, scoreStyle.size);
      pdf.text(score, RIGHT - outOfWidth - scoreWidth, pdf.y - 11, scoreStyle);
      pdf.text(outOf, RIGHT - outOfWidth, pdf.y - 11, outOfStyle);
      const fills = bandCells(criterion.score, criterion.max);
      const cell = (150 - 3 * (fills.length - 1)) / fills.length;
      fills.forEach((fill, k) => {
        const x = 307.28 + k * (cell + 3);
        pdf.rect(x, pdf.y - 11, cell, 5, COLOURS.line);
        if (fill > 0) pdf.rect(x, pdf.y - 11, cell * fill, 5, COLOURS.spark);
      });
      pdf.gap(20);
      if (criterion.summary.trim()) {
        pdf.plain(criterion.summary, { role: "sans", size: 9.3, colour: COLOURS.muted }, { leading: 13.5 });
      }
      this.criterionList(m.report.strengths, criterion.strengths, "tick");
      this.criterionList(m.report.improvements, criterion.improvements, "arrow");
      pdf.gap(8);
    }
  }

  private criterionList(label: string, items: readonly string[], icon: "tick" | "arrow"): void {
    if (items.length === 0) return;
    const { pdf } = this;
    pdf.gap(5);
    pdf.ensure(26);
    pdf.text(this.upper(label), MARGIN, pdf.y - 8, { role: "sansBold", size: 7, colour: COLOURS.subtle });
    pdf.gap(11);
    for (const item of items) {
      pdf.ensure(14);
      const baseline = pdf.y - 0.78 * 13;
      if (icon === "tick") pdf.tick(59, baseline, 7, COLOURS.success);
      else pdf.arrow(59, baseline, 7, COLOURS.clay);
      pdf.plain(item, { role: "sans", size: 9.2, colour: COLOURS.ink }, { x: 72, width: 465.28, leading: 13 });
    }
  }

  private prompt(task: WritingTaskView): string {
    const content = this.input.content("writing") as WritingContent | null | undefined;
    const fromContent = content?.tasks?.find((item) => item.number === task.number)?.prompt;
    return readingPrompt(fromContent ?? task.prompt);
  }

  private markedText(task: WritingTaskView, record: AssessmentRecord): void {
    const { pdf, m } = this;
    const prompt = this.prompt(task);
    const promptStyle = { role: "serifItalic", size: 9.6, colour: COLOURS.subtle } as const;
    // The heading and the prompt stay with the first three lines of the text.
    const promptHeight = prompt !== "" ? 13.5 * pdf.lineCount(prompt, promptStyle, TEXT_WIDTH) + 8 : 0;
    this.heading(m.report.essayTitle, promptHeight + 3 * 16);
    if (prompt !== "") {
      pdf.plain(prompt, promptStyle, { leading: 13.5 });
      pdf.gap(8);
    }
    const marked = markText(task.text, record.issues, { singleBreaks: "space" });
    for (const paragraph of marked.paragraphs) {
      const pieces: Piece[] = [];
      for (const piece of paragraph) {
        const issue = piece.issue !== null ? record.issues[piece.issue] : undefined;
        if (!issue) {
          pieces.push({ text: piece.text, role: "serif", size: 11, colour: COLOURS.ink });
          continue;
        }
        const mark = ISSUE_COLOURS.light[issue.type];
        pieces.push({ text: piece.text, role: "serif", size: 11, colour: COLOURS.ink, mark });
        if (piece.last && piece.number !== null) {
          pieces.push({ text: String(piece.number), role: "sansBold", size: 11, colour: mark, superscript: true });
        }
      }
      pdf.paragraph(pieces, { leading: 17 });
      pdf.gap(8);
    }
    if (marked.passages.length === 0) return;

    this.heading(m.pdf.corrections);
    for (const passage of marked.passages) {
      const issue = record.issues[passage.issue];
      if (!issue) continue;
      const colour = ISSUE_COLOURS.light[issue.type];
      pdf.ensure(40);
      pdf.rule();
      pdf.gap(10);
      pdf.circle(65, pdf.y - 7.5, 7, colour, 0.16);
      pdf.textCentred(String(passage.number), 65, pdf.y - 10.4, { role: "sansBold", size: 8, colour });
      pdf.text(this.upper(m.issues[issue.type]), 80, pdf.y - 10.4, { role: "sansBold", size: 7.4, colour });
      pdf.gap(3);
      pdf.plain(
        `“${issue.quote}”`,
        { role: "serif", size: 10, colour: COLOURS.muted },
        { x: 148, width: 389.28, leading: 14 },
      );
      if (issue.suggestion.trim() && issue.suggestion !== issue.quote) {
        pdf.ensure(14);
        pdf.arrow(148, pdf.y - 0.78 * 14, 8, COLOURS.success);
        pdf.plain(
          issue.suggestion,
          { role: "serifBold", size: 10, colour: COLOURS.success },
          { x: 162, width: 375.28, leading: 14 },
        );
      }
      if (issue.explanation.trim()) {
        pdf.plain(
          issue.explanation,
          { role: "sans", size: 8.8, colour: COLOURS.subtle },
          { x: 148, width: 389.28, leading: 12.5 },
        );
      }
      pdf.gap(6);
    }
  }

  private nextSteps(record: AssessmentRecord): void {
    if (record.next_steps.length === 0) return;
    const { pdf, m } = this;
    const style = { role: "sans", size: 9.8, colour: COLOURS.ink } as const;
    const height = record.next_steps.reduce((sum, step) => sum + 14.5 * pdf.lineCount(step, style, 461.28) + 4, 0);
    this.heading(m.report.nextTitle, height);
    record.next_steps.forEach((step, index) => {
      pdf.ensure(20);
      pdf.text(`${index + 1}.`, MARGIN, pdf.y - 11, { role: "serifBold", size: 10.5, colour: COLOURS.clay });
      pdf.plain(step, style, { x: 76, width: 461.28, leading: 14.5 });
      pdf.gap(4);
    });
  }

  // ------------------------------------------------------------ footer

  footers(): void {
    const { pdf, m, input } = this;
    const footer = [m.pdf.generated, input.summary.candidate.trim(), input.centre.trim()]
      .filter((item) => item !== "")
      .join("  ·  ");
    pdf.eachPage((n, total) => {
      pdf.line(MARGIN, 44, RIGHT, 44, 0.6, COLOURS.line);
      pdf.brandMark(MARGIN, 36, 9, COLOURS.clay);
      pdf.fitted(footer, 72, 27, 359.28, { role: "sans", size: 8, min: 6.5, colour: COLOURS.subtle });
      pdf.textRight(input.locale.fmt(m.pdf.page, { n, total }), RIGHT, 27, {
        role: "sans",
        size: 8,
        colour: COLOURS.subtle,
      });
    });
  }
}
