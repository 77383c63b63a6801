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
export type SectionPackage = SectionPackageOf<"listening"> | SectionPackageOf<"reading"> | SectionPackageOf<"writing">;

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

const DEFAULT_MINUTES: Readonly<Record<SectionName, number>> = {
  listening: 30,
  reading: 60,
  writing: 60,
};

const DEFAULT_REVIEW_MINUTES = 2;

/** The answering time of a section; a missing, zero or non-numeric value gives the default. */
export function sectionMinutes(section: SectionName, content: SectionContent | null | undefined): number {
  const minutes = Number(content?.minutes);
  return Number.isNaN(minutes) || minutes === 0 ? DEFAULT_MINUTES[section] : minutes;
}

/** Listening's time to check answers after the last recording; other sections have none. */
export function reviewMinutes(section: SectionName, content: SectionContent | null | undefined): number {
  if (section !== "listening") return 0;
  const value = content && "review_minutes" in content ? content.review_minutes : undefined;
  if (value === undefined || value === null) return DEFAULT_REVIEW_MINUTES;
  const minutes = Number(value);
  return Number.isNaN(minutes) ? DEFAULT_REVIEW_MINUTES : minutes;
}

/** The minimum words of a writing task: its own, else 150 for Task 1 and 250 for Task 2. */
export function minWords(task: WritingTask): number {
  if (typeof task.min_words === "number" && Number.isFinite(task.min_words)) return task.min_words;
  return task.kind === "task1" ? 150 : 250;
}

/**
 * The text of a task sheet's paragraph that is one point of a list (a letter's
 * "- describe the course" under "In your letter"), or null for any other paragraph.
 */
export function promptPoint(paragraph: string): string | null {
  const match = /^[-•]\s+/.exec(paragraph);
  return match ? paragraph.slice(match[0].length) : null;
}

export function isGroupType(type: string): type is GroupType {
  return (GROUP_TYPES as readonly string[]).includes(type);
}

/** The parts of listening content or the passages of reading content; writing has none. */
export function questionBlocks(content: SectionContent | null | undefined): QuestionBlock[] {
  if (!content) return [];
  if ("parts" in content && Array.isArray(content.parts)) return content.parts;
  if ("passages" in content && Array.isArray(content.passages)) return content.passages;
  return [];
}

function isQuestionNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value);
}

/** The slot numbers a question fills: its `numbers` in a multi_choice group, else its `number`. */
export function questionNumbers(group: QuestionGroup, question: Question): number[] {
  if (group.type === "multi_choice") {
    return Array.isArray(question.numbers) ? question.numbers.filter(isQuestionNumber) : [];
  }
  return isQuestionNumber(question.number) ? [question.number] : [];
}

/** Every numbered answer position of a section, sorted by number. */
export function questionSlots(content: SectionContent | null | undefined): QuestionSlot[] {
  if (!content) return [];
  if ("tasks" in content && Array.isArray(content.tasks)) {
    return content.tasks.map((task, block) => ({ number: task.number, block, group: null, question: null, task }));
  }
  const slots: QuestionSlot[] = [];
  questionBlocks(content).forEach((block, index) => {
    for (const group of block.groups ?? []) {
      for (const question of group.questions ?? []) {
        for (const number of questionNumbers(group, question)) {
          slots.push({ number, block: index, group, question, task: null });
        }
      }
    }
  });
  // Array.prototype.sort is stable, so equal numbers keep content order.
  return slots.sort((a, b) => a.number - b.number);
}

/** The smallest and largest question number over the groups, or null when there are none. */
export function questionRange(groups: readonly QuestionGroup[]): QuestionRange | null {
  let first = Infinity;
  let last = -Infinity;
  for (const group of groups) {
    for (const question of group.questions ?? []) {
      const numbers = [
        ...(isQuestionNumber(question.number) ? [question.number] : []),
        ...(Array.isArray(question.numbers) ? question.numbers.filter(isQuestionNumber) : []),
      ];
      for (const number of numbers) {
        first = Math.min(first, number);
        last = Math.max(last, number);
      }
    }
  }
  return first === Infinity ? null : { first, last };
}

/**
 * The groups of a block gathered under headings: a group with instructions,
 * or the first group, opens a set; a group without instructions joins the
 * set before it. A room package may send `instructions: null`, which counts as
 * no instructions.
 */
export function questionSets(groups: readonly QuestionGroup[]): QuestionSet[] {
  const sets: QuestionGroup[][] = [];
  for (const group of groups) {
    const current = sets[sets.length - 1];
    if (current === undefined || typeof group.instructions === "string") sets.push([group]);
    else current.push(group);
  }
  return sets.map((members) => {
    const set: QuestionSet = { groups: members, range: questionRange(members) };
    const instructions = members[0]?.instructions;
    if (typeof instructions === "string") set.instructions = instructions;
    return set;
  });
}

/** Prompt, options and explanation per slot number, for showing marked answers. */
export function questionLookup(content: SectionContent | null | undefined): Map<number, QuestionInfo> {
  const lookup = new Map<number, QuestionInfo>();
  for (const slot of questionSlots(content)) {
    if (slot.task) {
      lookup.set(slot.number, { prompt: slot.task.prompt ?? "", options: [] });
      continue;
    }
    const question = slot.question;
    if (!question) continue;
    const info: QuestionInfo = {
      prompt: question.prompt ?? "",
      options: question.options ?? slot.group?.options ?? [],
    };
    if (question.explanation !== undefined) info.explanation = question.explanation;
    lookup.set(slot.number, info);
  }
  return lookup;
}

/** An answer counts as answered when it is a string with a non-whitespace character. */
export function isAnswered(answer: unknown): answer is string {
  return typeof answer === "string" && answer.trim() !== "";
}

/**
 * The stored answers of a multi_choice question: the chosen keys sorted
 * ascending, one per number, and "" for the numbers left over.
 */
export function storedLetters(numbers: readonly number[], chosen: readonly string[]): Record<string, string> {
  const sorted = [...chosen].sort();
  const stored: Record<string, string> = {};
  numbers.forEach((number, index) => {
    stored[String(number)] = sorted[index] ?? "";
  });
  return stored;
}

/** A box of options is a list of headings when a key is a lower-case roman numeral. */
export function isHeadingList(options: readonly Option[]): boolean {
  return options.some((option) => /^[ivx]+$/.test(option.key));
}

function stripKeys(content: SectionContent): void {
  for (const block of questionBlocks(content)) {
    for (const group of block.groups ?? []) {
      for (const question of group.questions ?? []) {
        delete question.answer;
        delete question.explanation;
      }
    }
  }
}

/** A deep copy of section content in which no question carries `answer` or `explanation`. */
export function candidateContent<C extends SectionContent>(content: C): C {
  const copy = structuredClone(content);
  stripKeys(copy);
  return copy;
}

/** The candidate copy of every section of a test document. */
export function candidateDocument(document: TestDocument): TestDocument {
  const copy = structuredClone(document);
  if (copy.listening) stripKeys(copy.listening);
  if (copy.reading) stripKeys(copy.reading);
  return copy;
}
