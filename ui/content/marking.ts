// Marking of practice Listening and Reading sections: the answer key built
// from the package, the normalisers that decide whether two answers are the
// same, and the section score.

import type { Band } from "./bands";
import { sectionBand } from "./bands";
import type { KeyedSectionName, QuestionGroup, SectionContent, SectionName } from "./package";
import { questionBlocks, questionNumbers } from "./package";

export type KeyKind = "completion" | "letter" | "letters" | "verdict";

/** One question slot's answer key; built at marking time and never stored. */
export interface KeyEntry {
  number: number;
  kind: KeyKind;
  accepted: string[];
  /** Completion only: the most words an answer may have. */
  wordLimit?: number;
  /** Letters only: the numbers of the multi_choice question. */
  groupNumbers?: number[];
}

export interface MarkedQuestion {
  number: number;
  /** The stored answer, or null when nothing is stored under the number. */
  answer: string | null;
  correct: boolean;
  accepted: string[];
}

export interface SectionMark {
  raw: number;
  total: number;
  questions: MarkedQuestion[];
}

/** The answers of a work record, keyed by the question number as a decimal string. */
export type AnswerMap = Readonly<Record<string, unknown>>;

const VERDICTS: Readonly<Record<string, string>> = {
  T: "TRUE",
  F: "FALSE",
  NG: "NOT GIVEN",
  Y: "YES",
  N: "NO",
  NOTGIVEN: "NOT GIVEN",
};

function collapseSpaces(text: string): string {
  return text.split(/\s+/).filter(Boolean).join(" ");
}

/** A true/false/yes/no verdict in its full upper-case form ("ng" gives "NOT GIVEN"). */
export function normaliseVerdict(text: string): string {
  const collapsed = collapseSpaces(text.toUpperCase());
  return VERDICTS[collapsed.replaceAll(" ", "")] ?? collapsed;
}

/**
 * A completion answer or accepted form as it is compared: typographic quotes,
 * dashes and no-break spaces made plain, spaces collapsed, lower case, and
 * trailing punctuation dropped. Accents, hyphens, digits and currency signs stay.
 */
export function normaliseCompletion(text: string): string {
  const plain = text
    .replace(/[\u2019\u2018`]/g, "'")
    .replace(/[\u2013\u2014]/g, "-")
    .replace(/\u00a0/g, " ");
  const lowered = collapseSpaces(plain).toLowerCase().replaceAll("ß", "ss");
  return lowered.replace(/[\s.,;:!?]+$/, "").trim();
}

/**
 * The normalised forms one accepted answer stands for: "(the) river" gives
 * "the river" and "river"; forms that come out empty are dropped.
 */
export function acceptedForms(answer: string): string[] {
  const forms = answer.includes("(") ? [answer.replace(/[()]/g, ""), answer.replace(/\([^)]*\)/g, "")] : [answer];
  return forms.map(normaliseCompletion).filter((form) => form !== "");
}

function keyKind(type: QuestionGroup["type"]): KeyKind {
  switch (type) {
    case "multi_choice":
      return "letters";
    case "single_choice":
    case "matching":
      return "letter";
    case "tfng":
    case "ynng":
      return "verdict";
    default:
      // Completion, and any group type this build does not know.
      return "completion";
  }
}

function acceptedList(answer: unknown, kind: KeyKind): string[] {
  const entries: unknown[] = Array.isArray(answer) ? answer : answer === undefined || answer === null ? [] : [answer];
  const accepted = entries.map((entry) => String(entry).trim()).filter((entry) => entry !== "");
  return kind === "verdict" ? accepted.map(normaliseVerdict) : accepted;
}

/** The answer key of a section, sorted by number; Writing and missing content have none. */
export function buildKey(section: SectionName, content: SectionContent | null | undefined): KeyEntry[] {
  if (section === "writing" || !content) return [];
  const key: KeyEntry[] = [];
  for (const block of questionBlocks(content)) {
    for (const group of block.groups ?? []) {
      const kind = keyKind(group.type);
      for (const question of group.questions ?? []) {
        const numbers = questionNumbers(group, question);
        if (numbers.length === 0) continue;
        const accepted = acceptedList(question.answer, kind);
        for (const number of numbers) {
          const entry: KeyEntry = { number, kind, accepted };
          if (kind === "completion" && typeof group.word_limit === "number") entry.wordLimit = group.word_limit;
          if (kind === "letters") entry.groupNumbers = numbers;
          key.push(entry);
        }
      }
    }
  }
  return key.sort((a, b) => a.number - b.number);
}

function isCorrect(entry: KeyEntry, answer: unknown, counted: Map<string, Set<string>>): boolean {
  if (entry.kind === "letters") {
    if (typeof answer !== "string") return false;
    const letter = answer.trim().toUpperCase();
    const question = (entry.groupNumbers ?? [entry.number]).join(",");
    let letters = counted.get(question);
    if (!letters) {
      letters = new Set();
      counted.set(question, letters);
    }
    if (!entry.accepted.includes(letter) || letters.has(letter)) return false;
    letters.add(letter);
    return true;
  }
  if (typeof answer !== "string" || answer.trim() === "") return false;
  switch (entry.kind) {
    case "letter": {
      const letter = answer.trim().toUpperCase();
      return entry.accepted.some((accepted) => accepted.toUpperCase() === letter);
    }
    case "verdict":
      return entry.accepted.includes(normaliseVerdict(answer));
    case "completion": {
      const normalised = normaliseCompletion(answer);
      if (entry.wordLimit !== undefined && normalised.split(" ").length > entry.wordLimit) return false;
      return entry.accepted.some((accepted) => acceptedForms(accepted).includes(normalised));
    }
  }
}

/** Marks every key entry against the stored answers. */
export function markSection(key: readonly KeyEntry[], answers: AnswerMap): SectionMark {
  const entries = [...key].sort((a, b) => a.number - b.number);
  // Letters already counted, per multi_choice question, so that two numbers
  // holding the same letter score once.
  const counted = new Map<string, Set<string>>();
  let raw = 0;
  const questions = entries.map((entry): MarkedQuestion => {
    const answer = answers[String(entry.number)];
    const correct = isCorrect(entry, answer, counted);
    if (correct) raw += 1;
    return {
      number: entry.number,
      answer: typeof answer === "string" ? answer : null,
      correct,
      accepted: entry.accepted,
    };
  });
  return { raw, total: entries.length, questions };
}

/** A section's stored score: the marking plus the band. */
export interface SectionScore extends SectionMark {
  band: Band;
}

/** Builds the key of a practice section, marks the answers and converts the raw score. */
export function scoreSection(
  section: KeyedSectionName,
  variant: string,
  content: SectionContent | null | undefined,
  answers: AnswerMap,
): SectionScore {
  const mark = markSection(buildKey(section, content), answers);
  return { ...mark, band: sectionBand(section, variant, mark.raw, mark.total) };
}
