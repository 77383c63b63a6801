// The test package model: the shape of a test document and of a section
// package, and the derived views the exam, results and marking code share
// (default times, question slots, question ranges, lookups, the candidate copy).
// Field names follow the documents as they are written and delivered, so the
// centre's snake_case names are kept as they are.

export type SectionName = "listening" | "reading" | "writing";

/** The sections that are marked against an answer key. */
export type KeyedSectionName = "listening" | "reading";

/** "general" selects the General Training reading table; anything else is Academic. */
export type Variant = "academic" | "general";

export type GroupType = "completion" | "single_choice" | "multi_choice" | "matching" | "tfng" | "ynng";

export const GROUP_TYPES: readonly GroupType[] = [
  "completion",
  "single_choice",
  "multi_choice",
  "matching",
  "tfng",
  "ynng",
];

export interface Option {
  /** A capital letter ("A"), or a lower-case roman numeral ("iv") in a list of headings. */
  key: string;
  text: string;
}

export interface Question {
  /** Absent on multi_choice questions, which use `numbers`. */
  number?: number;
  /** multi_choice only: one number per letter to choose, ascending. */
  numbers?: number[];
  prompt?: string;
  /** multi_choice only: the choices of this question. */
  options?: Option[];
  /** Practice only: the accepted answers; a single string is one accepted answer. */
  answer?: string | string[];
  /** Practice only: why the answer is right. */
  explanation?: string;
}

export interface QuestionGroup {
  // A room package may carry a group type this build does not know; such a
  // group still numbers its questions and is marked as completion.
  type: GroupType | (string & {});
  instructions?: string;
  word_limit?: number;
  context?: string;
  options?: Option[];
  questions: Question[];
}

export interface ListeningPart {
  number: number;
  title: string;
  audio: string;
  instructions?: string;
  groups: QuestionGroup[];
}

export interface Passage {
  number: number;
  title: string;
  text: string;
  image?: string;
  groups: QuestionGroup[];
}

export type WritingTaskKind = "task1" | "task2";

export interface WritingTask {
  number: number;
  kind: WritingTaskKind;
  prompt: string;
  image?: string;
  chart_data?: string;
  min_words?: number;
}

export interface ListeningContent {
  minutes?: number;
  review_minutes?: number | null;
  parts: ListeningPart[];
}

export interface ReadingContent {
  minutes?: number;
  passages: Passage[];
}

export interface WritingContent {
  minutes?: number;
  tasks: WritingTask[];
}

export type SectionContent = ListeningContent | ReadingContent | WritingContent;

export interface SectionContentMap {
  listening: ListeningContent;
  reading: ReadingContent;
  writing: WritingContent;
}

export interface TestDocument {
  title: string;
  variant: Variant;
  description: string;
  listening?: ListeningContent;
  reading?: ReadingContent;
  writing?: WritingContent;
}

export interface MediaRecord {
  url: string;
  content_type: string;
}

export interface ListeningPolicy {
  pause_allowed: boolean;
  replay_allowed: boolean;
}

interface SectionPackageOf<S extends SectionName> {
  section: S;
  content: SectionContentMap[S];
  media: Record<string, MediaRecord>;
  media_expires_in?: number;
  listening_policy?: ListeningPolicy;
}

/** One section of a room test as the centre delivers it. */
export type SectionPackage =
  | SectionPackageOf<"listening">
  | SectionPackageOf<"reading">
  | SectionPackageOf<"writing">;

/** A listening part or reading passage: the blocks that hold question groups. */
export type QuestionBlock = ListeningPart | Passage;

/** One numbered answer position of a section. */
export interface QuestionSlot {
  number: number;
  /** Index of the part, passage or task within the section, from 0. */
  block: number;
  /** Listening and Reading: the group and question that own the number. */
  group: QuestionGroup | null;
  question: Question | null;
  /** Writing: the task that owns the number. */
  task: WritingTask | null;
}

export interface QuestionRange {
  first: number;
  last: number;
}

/** What the results screen shows beside a marked answer. */
export interface QuestionInfo {
  prompt: string;
  options: Option[];
  explanation?: string;
}

/** Consecutive groups of one block shown under one heading. */
export interface QuestionSet {
  groups: QuestionGroup[];
  /** The rubric of the first group, if it has one. */
  instructions?: string;
  range: QuestionRange | null;
}
