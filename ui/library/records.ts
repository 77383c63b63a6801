// The records of the library: practice attempts, room entries and the work record of a
// section. Every record is read-only: a change makes a new record and the store
// replaces the old one, so a subscriber always sees a new object when something changed.
// Times are whole milliseconds since the epoch from the local clock unless said otherwise.

import type { SectionScore } from "../content/marking";
import type {
  KeyedSectionName,
  ListeningPolicy,
  SectionContentMap,
  SectionName,
  Variant,
  WritingTaskKind,
} from "../content/package";

export type { SectionScore } from "../content/marking";

export const LIBRARY_FORMAT = "diraz.library";
export const LIBRARY_VERSION = 1;

/** A highlighted stretch of one paragraph: offsets into its text, end exclusive, start below end. */
export interface Highlight {
  readonly id: string;
  readonly start: number;
  readonly end: number;
  /** Present only when the student wrote a note; never empty. */
  readonly note?: string;
}

/** "r{passage}:{paragraph}", both counted from 0 within the section's reading content. */
export type HighlightKey = string;

/** What the student did in one section. */
export interface WorkRecord {
  /** Question number (or writing task number) as a decimal string to the answer text. */
  readonly answers: Readonly<Record<string, string>>;
  /** Question numbers flagged for review, ascending, no repeats. */
  readonly flags: readonly number[];
  /** Highlight key to that paragraph's highlights, sorted by start, never overlapping. */
  readonly highlights: Readonly<Record<HighlightKey, readonly Highlight[]>>;
  /** Listening only: when the recording first started playing. */
  readonly audioStartedAt?: number;
  /** Room sections only: the number of the latest local change. */
  readonly seq?: number;
  /** Room sections only: the highest change number the centre has accepted. */
  readonly savedSeq?: number;
  /** Room sections only: when the centre last accepted answers. */
  readonly savedAt?: number;
  /** Room sections only: the answers of the change the centre accepted last (`savedSeq`). */
  readonly savedAnswers?: Readonly<Record<string, string>>;
  /** Room sections only: what the centre acknowledged when the section was handed in. */
  readonly receipt?: HandInReceipt;
}

/** What the centre acknowledged for a room section at its hand-in. */
export interface HandInReceipt {
  /** The number of answers given (not empty after trimming) among those acknowledged. */
  readonly answers: number;
  /** The change number acknowledged; -1 when the centre accepted none. */
  readonly seq: number;
  /** When the hand-in was acknowledged (local time). */
  readonly at: number;
  /** The first eight hexadecimal digits of the answers' SHA-256; null when none were accepted. */
  readonly code: string | null;
}

/** A change from one work record to the next. */
export type WorkChange = (work: WorkRecord) => WorkRecord;

export interface SectionClock {
  readonly startedAt: number;
  /** Null under relaxed conditions. */
  readonly deadline: number | null;
  readonly pausedMs: number;
  readonly pausedAt: null;
  /** Absent until the section is handed in. */
  readonly submittedAt?: number;
}

export type Conditions = "exam" | "relaxed";
export type PracticeStatus = "in_progress" | "submitted";
export type FeedbackLanguage = "uz" | "ru" | "en";

export type WritingTaskStatus = "empty" | "too_short" | "not_assessed" | "pending" | "assessing" | "done" | "failed";

export interface AssessmentOverall {
  readonly score: number;
  readonly scale: string;
  readonly band: number | null;
  readonly level: string | null;
  readonly label: string;
  readonly summary: string;
}

export interface AssessmentCriterion {
  readonly key: string;
  readonly name: string;
  readonly score: number;
  readonly max: number;
  readonly summary: string;
  readonly strengths: readonly string[];
  readonly improvements: readonly string[];
}

export type IssueType = "grammar" | "vocabulary" | "spelling" | "punctuation" | "style" | "coherence" | "task";

export interface AssessmentIssue {
  readonly quote: string;
  readonly type: IssueType;
  readonly severity: "major" | "minor";
  readonly suggestion: string;
  readonly explanation: string;
}

export interface AssessmentRewrite {
  readonly original: string;
  readonly improved: string;
  readonly why: string;
}

/** The normalised result of one writing assessment, as it is stored. */
export interface AssessmentRecord {
  readonly exam: string;
  readonly task: string;
  readonly mode: "quick" | "full";
  readonly model?: string;
  readonly overall: AssessmentOverall;
  readonly criteria: readonly AssessmentCriterion[];
  readonly word_count: { readonly count: number; readonly minimum: number; readonly ok: boolean };
  readonly issues: readonly AssessmentIssue[];
  readonly rewrites: readonly AssessmentRewrite[];
  readonly next_steps: readonly string[];
  readonly band_up?: Readonly<Record<string, unknown>>;
  readonly created_at: string;
}

/** One writing task of a practice attempt, set when the writing section is handed in. */
export interface WritingTaskRecord {
  readonly words: number;
  readonly prompt: string;
  readonly text: string;
  readonly status: WritingTaskStatus;
  readonly band: number | null;
  readonly clientRef?: string;
  readonly startedAt?: number;
  readonly id?: string;
  readonly error?: string;
  readonly result?: AssessmentRecord;
}

/** One sitting of a built-in practice test. Members are listed in the order of a new attempt. */
export interface PracticeAttempt {
  readonly id: string;
  readonly testId: string;
  readonly testTitle: string;
  readonly variant: Variant;
  /** The sections chosen, in sitting order. */
  readonly sections: readonly SectionName[];
  readonly conditions: Conditions;
  /** The centre link's candidate name at creation, or "". */
  readonly candidate: string;
  readonly createdAt: number;
  readonly updatedAt: number;
  readonly status: PracticeStatus;
  readonly clocks: Readonly<Partial<Record<SectionName, SectionClock>>>;
  readonly work: Readonly<Partial<Record<SectionName, WorkRecord>>>;
  readonly scores: Readonly<Partial<Record<KeyedSectionName, SectionScore>>>;
  readonly writing: Readonly<Partial<Record<WritingTaskKind, WritingTaskRecord>>>;
  readonly feedbackLanguage: FeedbackLanguage;
}

/** A room as the centre sends it. */
export interface CentreRoom {
  readonly code: string;
  readonly title: string;
  readonly test: { readonly title: string; readonly variant: Variant };
  readonly state: "upcoming" | "open" | "closed" | "cancelled" | (string & {});
  readonly opens_at: string;
  readonly closes_at: string;
  readonly sections: readonly {
    readonly section: SectionName;
    readonly minutes: number;
    readonly review_minutes: number | null;
    readonly questions: number;
  }[];
  readonly listening_policy: ListeningPolicy;
  readonly release: "on_submit" | "after_close" | "manual" | (string & {});
}

/** One section of a centre attempt. */
export interface CentreAttemptSection {
  readonly section: SectionName;
  readonly state: "not_started" | "in_progress" | "submitted" | (string & {});
  readonly minutes: number;
  readonly review_minutes: number | null;
  readonly answered: number;
  readonly started_at: string | null;
  readonly deadline: string | null;
  readonly seconds_left: number | null;
  readonly seq: number | null;
}

/**
 * The centre's attempt object, kept whole as it was last received. Entries loaded
 * from the file are not checked beyond their `attemptId`, so readers stay defensive.
 */
export interface CentreAttempt {
  readonly id: string;
  readonly status: "in_progress" | "submitted" | (string & {});
  readonly started_at: string;
  readonly candidate_name: string;
  readonly room: CentreRoom;
  readonly sections: readonly CentreAttemptSection[];
  readonly results: Readonly<Record<string, unknown>> | null;
}

/** One attempt at a centre's room; `attemptId` is its key. */
export interface RoomEntry {
  readonly attemptId: string;
  /** The centre API base in force when the entry was made; later requests go there. */
  readonly base: string;
  readonly code: string;
  readonly joinedAt: number;
  readonly updatedAt: number;
  readonly attempt: CentreAttempt;
  readonly work: Readonly<Partial<Record<SectionName, WorkRecord>>>;
  /** Absent until the first section starts. */
  readonly content?: Readonly<Partial<SectionContentMap>>;
}

/**
 * A library text that could not be parsed at start-up, kept in the next library
 * written so that replacing the unreadable file loses nothing.
 */
export interface UnreadableText {
  /** When it was found unreadable. */
  readonly at: number;
  /** Why it could not be read. */
  readonly error: string;
  readonly text: string;
}

/** The library as held in memory. */
export interface Library {
  /** Newest `createdAt` first. */
  readonly practice: readonly PracticeAttempt[];
  /** Newest `joinedAt` first. */
  readonly rooms: readonly RoomEntry[];
  /** Unreadable library texts kept aside; absent when there are none. */
  readonly unreadable?: readonly UnreadableText[];
}

export const EMPTY_LIBRARY: Library = Object.freeze({ practice: Object.freeze([]), rooms: Object.freeze([]) });

export const EMPTY_WORK: WorkRecord = Object.freeze({
  answers: Object.freeze({}),
  flags: Object.freeze([]),
  highlights: Object.freeze({}),
});

/** The highlight key of a paragraph: passage and paragraph indices counted from 0. */
export function highlightKey(passage: number, paragraph: number): HighlightKey {
  return `r${passage}:${paragraph}`;
}
