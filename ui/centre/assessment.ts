// The assessment record: the one shape in which a writing assessment from the centre is
// kept and read, for practice tasks assessed through this application and for room tasks
// the centre assessed itself. Whatever the centre sends passes through
// `normaliseAssessment` before anything reads it, so screens, the report and the PDF can
// trust every field's type without checking it again.
//
// The record types live with the library records (the library stores them); they are
// re-exported here so that callers find the record and its normaliser in one place.

import type {
  AssessmentCriterion,
  AssessmentIssue,
  AssessmentOverall,
  AssessmentRecord,
  AssessmentRewrite,
  IssueType,
} from "../library/records";
import { isObject, type JsonObject } from "../shell/json";

export type {
  AssessmentCriterion,
  AssessmentIssue,
  AssessmentOverall,
  AssessmentRecord,
  AssessmentRewrite,
  IssueType,
  WritingTaskRecord,
  WritingTaskStatus,
} from "../library/records";

/** Issue types in the fixed order of counts, legends and colours. */
export const ISSUE_TYPES: readonly IssueType[] = [
  "grammar",
  "vocabulary",
  "spelling",
  "punctuation",
  "style",
  "coherence",
  "task",
];

const ISSUE_TYPE_SET: ReadonlySet<string> = new Set(ISSUE_TYPES);

function text(value: unknown, fallback = ""): string {
  return typeof value === "string" ? value : fallback;
}

/** A finite number, or a string that reads as one ("7", " 6.5 "); anything else is undefined. */
function numeric(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && value.trim() !== "") {
    const parsed = Number(value);
    return Number.isFinite(parsed) ? parsed : undefined;
  }
  return undefined;
}

function list(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

/** Strings that hold something besides whitespace; everything else is dropped. */
function texts(value: unknown): string[] {
  return list(value).filter((item): item is string => typeof item === "string" && item.trim() !== "");
}

function overallOf(raw: unknown): AssessmentOverall {
  const input = isObject(raw) ? raw : {};
  const level = typeof input.level === "string" && input.level.trim() !== "" ? input.level.trim() : null;
  const scale = typeof input.scale === "string" && input.scale !== "" ? input.scale : level ? "cefr" : "diraz_band";
  const inputScore = numeric(input.score);
  const inputBand = numeric(input.band);
  // A score on the DIRAZ band scale is itself the band; on any other scale it is not.
  const band = inputBand ?? (scale === "diraz_band" ? (inputScore ?? null) : null);
  return {
    score: inputScore ?? inputBand ?? 0,
    scale,
    band,
    level,
    label: text(input.label),
    summary: text(input.summary),
  };
}

function criterionOf(input: JsonObject): AssessmentCriterion {
  const key = text(input.key);
  return {
    key,
    name: text(input.name, key),
    score: numeric(input.score) ?? 0,
    max: numeric(input.max) ?? 9,
    summary: text(input.summary),
    strengths: texts(input.strengths),
    improvements: texts(input.improvements),
  };
}

function issueOf(input: JsonObject): AssessmentIssue | null {
  if (typeof input.quote !== "string" || input.quote === "") return null;
  return {
    quote: input.quote,
    type: typeof input.type === "string" && ISSUE_TYPE_SET.has(input.type) ? (input.type as IssueType) : "style",
    severity: input.severity === "major" ? "major" : "minor",
    suggestion: text(input.suggestion),
    explanation: text(input.explanation),
  };
}

function rewriteOf(input: JsonObject): AssessmentRewrite | null {
  if (typeof input.original !== "string" || typeof input.improved !== "string") return null;
  return { original: input.original, improved: input.improved, why: text(input.why) };
}

function objects(value: unknown): JsonObject[] {
  return list(value).filter(isObject);
}

function present<T>(value: T | null): value is T {
  return value !== null;
}

/**
 * The assessment record of whatever the centre sent, or null when it is not an object.
 * `now` stamps a record that does not say when it was made.
 */
export function normaliseAssessment(raw: unknown, now: () => number = Date.now): AssessmentRecord | null {
  if (!isObject(raw)) return null;
  const wordCount = isObject(raw.word_count) ? raw.word_count : {};
  const record: AssessmentRecord = {
    exam: text(raw.exam, "diraz_academic"),
    task: text(raw.task, "task2"),
    mode: raw.mode === "quick" ? "quick" : "full",
    ...(typeof raw.model === "string" ? { model: raw.model } : {}),
    overall: overallOf(raw.overall),
    criteria: objects(raw.criteria).map(criterionOf),
    word_count: {
      count: numeric(wordCount.count) ?? 0,
      minimum: numeric(wordCount.minimum) ?? 0,
      ok: wordCount.ok !== false,
    },
    issues: objects(raw.issues).map(issueOf).filter(present),
    rewrites: objects(raw.rewrites).map(rewriteOf).filter(present),
    next_steps: texts(raw.next_steps),
    ...(isObject(raw.band_up) ? { band_up: raw.band_up } : {}),
    created_at: typeof raw.created_at === "string" ? raw.created_at : new Date(now()).toISOString(),
  };
  return record;
}

/** The band a record gives its task: the overall band, else the overall score. */
export function recordBand(record: AssessmentRecord): number {
  return record.overall.band ?? record.overall.score;
}

/**
 * The examiner model's name for people: "examiner-2-1" reads "Examiner 2.1". Words get
 * a capital first letter; parts made only of digits form the version, joined by dots
 * and put last.
 */
export function modelDisplayName(identifier: string): string {
  const parts = identifier.split(/[-_ ]+/).filter((part) => part !== "");
  const words = parts.filter((part) => !/^\d+$/.test(part)).map((part) => part.charAt(0).toUpperCase() + part.slice(1));
  const version = parts.filter((part) => /^\d+$/.test(part)).join(".");
  return [...words, ...(version ? [version] : [])].join(" ");
}

/** The band-up advice of a record: what to reach and what to work on, when it has a focus. */
export function bandUpOf(
  record: AssessmentRecord,
): { readonly target: number | string | null; readonly focus: string } | null {
  const bandUp = record.band_up;
  if (!bandUp || typeof bandUp.focus !== "string" || bandUp.focus.trim() === "") return null;
  const target = bandUp.target;
  return {
    target: typeof target === "number" && Number.isFinite(target) ? target : typeof target === "string" ? target : null,
    focus: bandUp.focus,
  };
}
