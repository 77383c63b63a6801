// The result summary: the one view of an attempt that the results screen, the
// history, the home dashboard, the practice catalogue and the score report read.
// It is derived from the library whenever the library changes and never stored.
//
// Records are replaced whole on every change, so a summary is cached by the record
// object it was made from: an unchanged attempt is never summarised twice, and a
// changed one always is.

import type { Band } from "../content/bands";
import { overallBand, writingBand } from "../content/bands";
import type { MarkedQuestion } from "../content/marking";
import { normaliseAssessment } from "../centre/assessment";
import type { SectionName, Variant } from "../content/package";
import type {
  AssessmentRecord,
  Conditions,
  Library,
  PracticeAttempt,
  RoomEntry,
  WritingTaskRecord,
} from "../library/records";
import { isObject, type JsonObject } from "../shell/json";

export type SummaryKind = "practice" | "room";
export type SummaryState = "in_progress" | "waiting" | "partial" | "done";

export interface SectionView {
  readonly section: SectionName;
  readonly band: Band | null;
  /** Listening and Reading only, once marked. */
  readonly raw: number | null;
  readonly total: number | null;
  /** The marked questions; absent for Writing and for sections not marked. */
  readonly questions?: readonly MarkedQuestion[];
}

export interface WritingTaskView {
  readonly number: 1 | 2;
  /** A writing task status; a room may send one this build does not know. */
  readonly status: string;
  readonly band: Band | null;
  readonly result: AssessmentRecord | null;
  readonly text: string;
  /** The prompt as sent for assessment; empty for rooms. */
  readonly prompt: string;
  readonly words: number;
  readonly error: string | null;
}

export interface ResultSummary {
  readonly kind: SummaryKind;
  readonly id: string;
  readonly title: string;
  /** Practice only. */
  readonly conditions?: Conditions;
  readonly variant: Variant;
  readonly candidate: string;
  /** Milliseconds since the epoch. */
  readonly date: number;
  readonly state: SummaryState;
  readonly sections: readonly SectionView[];
  readonly overall: Band | null;
  /** Task 1 before Task 2. */
  readonly writing: readonly WritingTaskView[];
  /** Rooms only: the room code, its release policy and its closing time (ISO text). */
  readonly code?: string;
  readonly release?: string;
  readonly closesAt?: string;
}

/** Turns a centre's assessment into the stored record shape, or null when unusable. */
export type AssessmentNormaliser = (raw: unknown) => AssessmentRecord | null;

function bandOf(value: unknown): Band | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function countOf(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;
}

function stringOf(value: unknown): string {
  return typeof value === "string" ? value : "";
}

const SECTION_NAMES: ReadonlySet<string> = new Set(["listening", "reading", "writing"]);

function isSectionName(value: unknown): value is SectionName {
  return typeof value === "string" && SECTION_NAMES.has(value);
}

const TASKS = [
  ["task1", 1],
  ["task2", 2],
] as const;

// ---------------------------------------------------------------- practice

function practiceWritingBand(
  records: readonly WritingTaskRecord[],
  task1: Band | null,
  task2: Band | null,
): Band | null {
  if (records.length === 0) return null;
  if (records.some((record) => bandOf(record.band) === null)) return null;
  return writingBand(task1, task2);
}

function practiceSections(attempt: PracticeAttempt): SectionView[] {
  const writing = attempt.writing ?? {};
  const task1 = writing.task1;
  const task2 = writing.task2;
  const records = [task1, task2].filter((record): record is WritingTaskRecord => record !== undefined);
  return (attempt.sections ?? []).filter(isSectionName).map((section): SectionView => {
    if (section === "writing") {
      const band = practiceWritingBand(records, bandOf(task1?.band), bandOf(task2?.band));
      return { section, band, raw: null, total: null };
    }
    const score = attempt.scores?.[section];
    if (!score) return { section, band: null, raw: null, total: null };
    const view: SectionView = {
      section,
      band: bandOf(score.band),
      raw: countOf(score.raw),
      total: countOf(score.total),
      ...(Array.isArray(score.questions) ? { questions: score.questions } : {}),
    };
    return view;
  });
}

function practiceWriting(attempt: PracticeAttempt): WritingTaskView[] {
  const views: WritingTaskView[] = [];
  for (const [kind, number] of TASKS) {
    const record = attempt.writing?.[kind];
    if (!record) continue;
    views.push({
      number,
      status: stringOf(record.status),
      band: bandOf(record.band),
      result: record.result ?? null,
      text: stringOf(record.text),
      prompt: stringOf(record.prompt),
      words: countOf(record.words) ?? 0,
      error: typeof record.error === "string" ? record.error : null,
    });
  }
  return views;
}

const RUNNING: ReadonlySet<string> = new Set(["pending", "assessing"]);

export function practiceSummary(attempt: PracticeAttempt): ResultSummary {
  const sections = practiceSections(attempt);
  const writing = practiceWriting(attempt);
  const submitted = attempt.status === "submitted";
  const state: SummaryState = !submitted
    ? "in_progress"
    : writing.some((task) => RUNNING.has(task.status))
      ? "partial"
      : "done";
  return {
    kind: "practice",
    id: attempt.id,
    title: stringOf(attempt.testTitle),
    conditions: attempt.conditions === "relaxed" ? "relaxed" : "exam",
    variant: attempt.variant === "general" ? "general" : "academic",
    candidate: stringOf(attempt.candidate),
    date: typeof attempt.createdAt === "number" ? attempt.createdAt : 0,
    state,
    sections,
    overall: submitted ? overallBand(sections.map((view) => view.band)) : null,
    writing,
  };
}

// ---------------------------------------------------------------- rooms

function markedQuestions(value: unknown): MarkedQuestion[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const questions: MarkedQuestion[] = [];
  for (const item of value) {
    if (!isObject(item) || typeof item.number !== "number") continue;
    questions.push({
      number: item.number,
      answer: typeof item.answer === "string" ? item.answer : null,
      correct: item.correct === true,
      accepted: Array.isArray(item.accepted) ? item.accepted.filter((a): a is string => typeof a === "string") : [],
    });
  }
  return questions;
}

function roomSectionNames(entry: RoomEntry): SectionName[] {
  const listed = entry.attempt.room?.sections ?? entry.attempt.sections ?? [];
  const names = Array.isArray(listed) ? listed.map((item) => (isObject(item) ? item.section : undefined)) : [];
  return names.filter(isSectionName);
}

function roomSections(entry: RoomEntry, results: JsonObject | null): SectionView[] {
  return roomSectionNames(entry).map((section): SectionView => {
    const member = results?.[section];
    if (!isObject(member)) return { section, band: null, raw: null, total: null };
    if (section === "writing") return { section, band: bandOf(member.band), raw: null, total: null };
    const questions = markedQuestions(member.questions);
    return {
      section,
      band: bandOf(member.band),
      raw: countOf(member.raw),
      total: countOf(member.total),
      ...(questions ? { questions } : {}),
    };
  });
}

function whitespaceWords(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}

function roomWriting(entry: RoomEntry, results: JsonObject | null, normalise: AssessmentNormaliser): WritingTaskView[] {
  const writing = results?.writing;
  if (!isObject(writing)) return [];
  const answers = entry.work?.writing?.answers ?? {};
  const views: WritingTaskView[] = [];
  for (const [kind, number] of TASKS) {
    const task = writing[kind];
    if (!isObject(task) || task.status === "absent") continue;
    const result = normalise(task.result);
    const text = stringOf(answers[String(number)]);
    const counted = result ? countOf(result.word_count?.count) : null;
    views.push({
      number,
      status: stringOf(task.status),
      band: bandOf(task.band),
      result,
      text,
      prompt: "",
      words: counted ?? whitespaceWords(text),
      error: typeof task.error_code === "string" ? task.error_code : null,
    });
  }
  return views;
}

function parseTime(text: unknown): number | null {
  if (typeof text !== "string") return null;
  const time = Date.parse(text);
  return Number.isNaN(time) ? null : time;
}

export function roomSummary(
  entry: RoomEntry,
  normalise: AssessmentNormaliser = (raw) => normaliseAssessment(raw),
): ResultSummary {
  const attempt = entry.attempt;
  const room = isObject(attempt.room) ? attempt.room : undefined;
  const results = isObject(attempt.results) ? attempt.results : null;
  const writing = results && isObject(results.writing) ? results.writing : null;
  const overall = results && isObject(results.overall) ? bandOf(results.overall.band) : null;
  let state: SummaryState;
  if (attempt.status === "in_progress") state = "in_progress";
  else if (!results) state = "waiting";
  else state = attempt.status === "submitted" || writing?.pending === true ? "partial" : "done";
  const summary: ResultSummary = {
    kind: "room",
    id: entry.attemptId,
    title: stringOf(room?.test?.title),
    variant: room?.test?.variant === "general" ? "general" : "academic",
    candidate: stringOf(attempt.candidate_name),
    date: parseTime(attempt.started_at) ?? entry.joinedAt,
    state,
    sections: roomSections(entry, results),
    overall,
    writing: roomWriting(entry, results, normalise),
    code: stringOf(entry.code) || stringOf(room?.code),
    release: stringOf(room?.release),
    closesAt: stringOf(room?.closes_at),
  };
  return summary;
}

// ---------------------------------------------------------------- lookups

const practiceCache = new WeakMap<PracticeAttempt, ResultSummary>();
const roomCache = new WeakMap<RoomEntry, ResultSummary>();
const listCache = new WeakMap<Library, readonly ResultSummary[]>();

function cachedPractice(attempt: PracticeAttempt): ResultSummary {
  let summary = practiceCache.get(attempt);
  if (!summary) {
    summary = practiceSummary(attempt);
    practiceCache.set(attempt, summary);
  }
  return summary;
}

function cachedRoom(entry: RoomEntry): ResultSummary {
  let summary = roomCache.get(entry);
  if (!summary) {
    summary = roomSummary(entry);
    roomCache.set(entry, summary);
  }
  return summary;
}

/** The summary of one attempt, or null when the library holds no such attempt. */
export function findSummary(library: Library, kind: SummaryKind, id: string): ResultSummary | null {
  if (kind === "practice") {
    const attempt = library.practice.find((item) => item.id === id);
    return attempt ? cachedPractice(attempt) : null;
  }
  const entry = library.rooms.find((item) => item.attemptId === id);
  return entry ? cachedRoom(entry) : null;
}

/** Every practice and room summary, newest first (on equal dates practice before rooms). */
export function allSummaries(library: Library): readonly ResultSummary[] {
  let list = listCache.get(library);
  if (!list) {
    const all = [...library.practice.map(cachedPractice), ...library.rooms.map(cachedRoom)];
    list = Object.freeze(all.sort((a, b) => b.date - a.date));
    listCache.set(library, list);
  }
  return list;
}

/** Finished summaries are those with results to show: "done" or "partial". */
export function isFinished(summary: ResultSummary): boolean {
  return summary.state === "done" || summary.state === "partial";
}

/**
 * The section to practise next: the one with the lowest band, when every section
 * has a band, there are at least two, and no other section shares that band.
 */
export function lowestSection(summary: Pick<ResultSummary, "sections">): SectionName | null {
  const { sections } = summary;
  if (sections.length < 2 || sections.some((view) => view.band === null)) return null;
  const lowest = Math.min(...sections.map((view) => view.band as Band));
  const holders = sections.filter((view) => view.band === lowest);
  return holders.length === 1 && holders[0] ? holders[0].section : null;
}
