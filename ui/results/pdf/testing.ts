// Fixtures for building score reports outside the web view: fonts read from the font
// packages on disk, a locale for each language, and result summaries to build from.
// Used by the report's tests and by the script that makes the reference pictures.

import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import en from "../../assets/i18n/en.json";
import ru from "../../assets/i18n/ru.json";
import uz from "../../assets/i18n/uz.json";
import type { AssessmentIssue } from "../../centre/assessment";
import type { MarkedQuestion } from "../../content/marking";
import type { SectionContent, SectionName } from "../../content/package";
import { assessmentRecord } from "../../library/fixtures.js";
import { createLocale, type Lang, type Locale, type Messages } from "../../shell/i18n";
import type { ResultSummary, WritingTaskView } from "../summary";
import { FONT_FILES, type Face, type FontSource } from "./fonts";
import type { ContentLookup, ReportInput } from "./report";

const require = createRequire(import.meta.url);

const PACKAGES: Readonly<Record<string, string>> = {
  fraunces: "@fontsource/fraunces",
  figtree: "@fontsource/figtree",
  onest: "@fontsource/onest",
  literata: "@fontsource/literata",
};

/** The font files as the built interface serves them, read from the installed packages. */
export const diskFonts: FontSource = async (face: Face) => {
  const file = FONT_FILES[face];
  const family = file.split("-")[0] ?? "";
  const root = require.resolve(`${PACKAGES[family]}/package.json`).replace(/package\.json$/, "");
  return new Uint8Array(await readFile(`${root}files/${file}.woff`));
};

const CATALOGS: Readonly<Record<Lang, unknown>> = { en, ru, uz };

export function localeFor(lang: Lang): Locale {
  return createLocale(lang, CATALOGS[lang] as Messages);
}

/** 12 March 2025, 10:30 UTC: the date every fixture is sat and made on. */
export const FIXED_DATE = Date.UTC(2025, 2, 12, 10, 30);

/** Marked questions 1..n: every third wrong, every seventh left blank. */
export function markedQuestions(count: number, first = 1): MarkedQuestion[] {
  return Array.from({ length: count }, (_, i) => {
    const number = first + i;
    const blank = number % 7 === 0;
    const correct = !blank && number % 3 !== 0;
    const key = number % 2 === 0 ? "B" : `answer ${number}`;
    return { number, answer: blank ? null : correct ? key : "wrong", correct, accepted: [key] };
  });
}

const ISSUE_TYPES = ["grammar", "vocabulary", "spelling", "punctuation", "style", "coherence", "task"] as const;

/** An essay of about `words` words in paragraphs, and `issues` issues quoting distinct words of it. */
export function essay(words: number, issues: number): { text: string; issues: AssessmentIssue[] } {
  const paragraphs: string[] = [];
  let sentence: string[] = [];
  let paragraph: string[] = [];
  for (let i = 0; i < words; i += 1) {
    sentence.push(`word${i}`);
    if (sentence.length === 12) {
      paragraph.push(`${sentence.join(" ")}.`);
      sentence = [];
      if (paragraph.length === 5) {
        paragraphs.push(paragraph.join(" "));
        paragraph = [];
      }
    }
  }
  if (sentence.length > 0) paragraph.push(`${sentence.join(" ")}.`);
  if (paragraph.length > 0) paragraphs.push(paragraph.join(" "));
  const step = Math.max(1, Math.floor(words / Math.max(1, issues)));
  const list: AssessmentIssue[] = Array.from({ length: issues }, (_, i) => ({
    quote: `word${i * step} word${i * step + 1}`,
    type: ISSUE_TYPES[i % ISSUE_TYPES.length] ?? "grammar",
    severity: i % 5 === 0 ? "major" : "minor",
    suggestion: `better${i}`,
    explanation: `Explanation of correction ${i + 1}.`,
  }));
  return { text: paragraphs.join("\n\n"), issues: list };
}

export function writingTask(number: 1 | 2, extra: Partial<WritingTaskView> = {}): WritingTaskView {
  return {
    number,
    status: "done",
    band: 6.5,
    result: null,
    text: "",
    prompt: "",
    words: 0,
    error: null,
    ...extra,
  };
}

export function summary(extra: Partial<ResultSummary> = {}): ResultSummary {
  return {
    kind: "practice",
    id: "p1",
    title: "Academic Practice Test 1",
    conditions: "exam",
    variant: "academic",
    candidate: "",
    date: FIXED_DATE,
    state: "done",
    sections: [],
    overall: null,
    writing: [],
    ...extra,
  };
}

/** A full test: Listening and Reading of 40 questions, Writing with two assessed tasks. */
export function fullSummary(issues = 40, extra: Partial<ResultSummary> = {}): ResultSummary {
  const task1 = essay(180, Math.min(issues, 18));
  const task2 = essay(300, issues);
  return summary({
    candidate: "Dilnoza Karimova",
    sections: [
      { section: "listening", band: 7, raw: 31, total: 40, questions: markedQuestions(40) },
      { section: "reading", band: 6.5, raw: 28, total: 40, questions: markedQuestions(40) },
      { section: "writing", band: 6.5, raw: null, total: null },
    ],
    overall: 6.5,
    writing: [
      writingTask(1, {
        band: 6,
        text: task1.text,
        words: 180,
        result: assessmentRecord({
          issues: task1.issues,
          overall: { ...assessmentRecord().overall, band: 6, score: 6 },
        }),
      }),
      writingTask(2, { band: 6.5, text: task2.text, words: 300, result: assessmentRecord({ issues: task2.issues }) }),
    ],
    ...extra,
  });
}

export function noContent(): ContentLookup {
  return () => undefined;
}

export function contentOf(map: Partial<Record<SectionName, SectionContent>>): ContentLookup {
  return (section) => map[section];
}

export function reportInput(extra: Partial<ReportInput> & Pick<ReportInput, "summary">): ReportInput {
  return {
    content: noContent(),
    locale: localeFor("en"),
    centre: "",
    fonts: diskFonts,
    created: new Date(FIXED_DATE),
    ...extra,
  };
}
