// Where the marks go: from every finished attempt in the library, practice and room
// alike, and the test content each one used, the figures of each kind of question
// (the package's group types, Listening and Reading apart), each Writing criterion's
// band over the attempts, the issues that recur in the student's essays, and the one
// thing whose improvement would raise the overall band most. Pure: the screen and the
// score report gather the inputs and show what comes out, so both read the same figures.
//
// Shares are taken over the last attempts of a section and compared with the attempts
// before them (see `windows`). An attempt whose marked section has no test content to
// say which kind each question is (a room test the centre has since removed) is left
// out whole and counted.

import type { Band } from "../content/bands";
import { nearestHalf, overallBand, sectionBand, writingBand } from "../content/bands";
import type { MarkedQuestion } from "../content/marking";
import type { GroupType, KeyedSectionName, SectionContent, SectionContentMap, TestDocument } from "../content/package";
import { GROUP_TYPES, isAnswered, isGroupType, questionBlocks, questionRange, questionSlots } from "../content/package";
import type { AssessmentCriterion, AssessmentRecord, IssueType } from "../centre/assessment";
import { ISSUE_TYPES } from "../centre/assessment";
import type { Library } from "../library/records";
import { rewriteDifference, tokenise } from "./rewrite";
import { isSpellingSlip } from "./slip";
import type { ResultSummary, SectionView } from "./summary";
import { allSummaries, isFinished } from "./summary";

/** A kind of question: the package's group type (an unknown type is marked, and counted, as completion). */
export type QuestionKind = GroupType;

/** Below this many questions in the last attempts, a kind shows its count instead of a share. */
export const MIN_SEEN = 5;

/** At most this many attempts make up "the last attempts", and as many before them "the earlier". */
export const WINDOW = 3;

export interface SkillsSource {
  readonly summary: ResultSummary;
  /** The test content the attempt used; null when its package cannot be loaded. */
  readonly content: Readonly<Partial<SectionContentMap>> | null;
}

export interface KindTally {
  /** Questions of the kind. */
  seen: number;
  /** Of them, answered (not blank). */
  attempted: number;
  right: number;
  /** Completion only: wrong answers one or two letters off the key. */
  slips: number;
  /** Completion only: wrong answers that were another word. */
  wrongWords: number;
}

export interface KindFigures extends Readonly<KindTally> {
  readonly section: KeyedSectionName;
  readonly kind: QuestionKind;
  /** Right over seen in the last attempts; null when seen is 0. */
  readonly share: number | null;
  /** True when the share rests on at least MIN_SEEN questions. */
  readonly enough: boolean;
  /** The share minus the earlier attempts' share; null without enough questions on both sides. */
  readonly change: number | null;
  /** Questions of this kind missed per attempt in the last attempts, rounded. */
  readonly missed: number;
}

export interface SectionSkills {
  readonly section: KeyedSectionName;
  /** Attempts with this section marked. */
  readonly attempts: number;
  /** How many of them make up the last attempts. */
  readonly recent: number;
  /** Weakest first; kinds with too few questions for a share after the others. */
  readonly kinds: readonly KindFigures[];
}

export interface CriterionPoint {
  readonly date: number;
  readonly band: Band;
}

export interface CriterionFigures {
  readonly key: string;
  /** The name the newest record gives it (labels prefer the catalog's). */
  readonly name: string;
  /** Oldest first. */
  readonly points: readonly CriterionPoint[];
  readonly latest: Band;
  /** The mean band of the last attempts minus that of the earlier; null without earlier. */
  readonly change: number | null;
}

export interface IssueFigures {
  readonly type: IssueType;
  readonly count: number;
  /** Writing attempts in which the type was found. */
  readonly attempts: number;
}

/** A slip the student made more than once: what they wrote and what it should be. */
export interface RecurringSlip {
  readonly type: IssueType;
  readonly text: string;
  readonly fix: string;
  readonly count: number;
}

export interface WritingSkills {
  readonly attempts: number;
  readonly criteria: readonly CriterionFigures[];
  /** Most frequent first. */
  readonly issues: readonly IssueFigures[];
  /** Null when the report was asked for without them (see `skillsReport`). */
  readonly slips: readonly RecurringSlip[] | null;
}

/** Where the questions of a kind are in the built-in test: a part or passage and its numbers. */
export interface PracticePlace {
  /** The part or passage number. */
  readonly block: number;
  readonly title: string;
  readonly ranges: readonly { readonly first: number; readonly last: number }[];
}

export type Recommendation =
  | {
      readonly type: "questions";
      readonly section: KeyedSectionName;
      readonly kind: QuestionKind;
      /** Questions of the kind missed per attempt: the rise in right answers counted. */
      readonly missed: number;
      readonly sectionFrom: Band;
      readonly sectionTo: Band;
      readonly overallFrom: Band;
      readonly overallTo: Band;
      readonly places: readonly PracticePlace[];
    }
  | {
      readonly type: "criterion";
      readonly key: string;
      readonly name: string;
      readonly from: Band;
      readonly to: Band;
      readonly sectionFrom: Band;
      readonly sectionTo: Band;
      readonly overallFrom: Band;
      readonly overallTo: Band;
      /** The Writing tasks the criterion is marked in. */
      readonly tasks: readonly (1 | 2)[];
    };

export interface SkillsReport {
  /** Finished attempts the figures rest on. */
  readonly attempts: number;
  /** Finished attempts left out because their test content cannot be loaded. */
  readonly skipped: number;
  /** Listening then Reading, each only when some attempt marked it. */
  readonly sections: readonly SectionSkills[];
  readonly writing: WritingSkills | null;
  readonly recommendation: Recommendation | null;
}

const KEYED: readonly KeyedSectionName[] = ["listening", "reading"];

const CRITERION_ORDER = [
  "task_achievement",
  "task_response",
  "coherence_cohesion",
  "lexical_resource",
  "grammatical_range_accuracy",
];

/** How a criterion is raised in the recommendation: one band. */
const CRITERION_STEP = 1;

/**
 * The last attempts and the earlier ones, out of n (newest first): one alone has no
 * earlier; otherwise at most half (rounded up) and at most WINDOW are the last, and
 * up to as many before them the earlier.
 */
export function windows(n: number): { recent: number; earlier: number } {
  if (n <= 1) return { recent: n, earlier: 0 };
  const recent = Math.min(WINDOW, Math.ceil(n / 2));
  return { recent, earlier: Math.min(recent, n - recent) };
}

// ---------------------------------------------------------------- kinds

const kindMaps = new WeakMap<object, ReadonlyMap<number, QuestionKind>>();

/** The kind of each question number of a section's content. */
export function questionKinds(content: SectionContent): ReadonlyMap<number, QuestionKind> {
  let kinds = kindMaps.get(content);
  if (!kinds) {
    const map = new Map<number, QuestionKind>();
    for (const slot of questionSlots(content)) {
      const type = slot.group?.type;
      if (type !== undefined) map.set(slot.number, isGroupType(type) ? type : "completion");
    }
    kinds = map;
    kindMaps.set(content, kinds);
  }
  return kinds;
}

function emptyTally(): KindTally {
  return { seen: 0, attempted: 0, right: 0, slips: 0, wrongWords: 0 };
}

/** Adds one marked question of a kind to a tally. */
export function tallyQuestion(tally: KindTally, kind: QuestionKind, question: MarkedQuestion): void {
  tally.seen += 1;
  const answered = isAnswered(question.answer);
  if (answered) tally.attempted += 1;
  if (question.correct) {
    tally.right += 1;
    return;
  }
  if (kind !== "completion" || !answered) return;
  if (isSpellingSlip(question.answer ?? "", question.accepted)) tally.slips += 1;
  else tally.wrongWords += 1;
}

type AttemptTallies = Map<QuestionKind, KindTally>;

const tallyCache = new WeakMap<readonly MarkedQuestion[], WeakMap<object, AttemptTallies>>();

/** One attempt's section, tallied by kind (cached by the marked questions and the content). */
function attemptTallies(questions: readonly MarkedQuestion[], content: SectionContent): AttemptTallies {
  let byContent = tallyCache.get(questions);
  if (!byContent) {
    byContent = new WeakMap();
    tallyCache.set(questions, byContent);
  }
  let tallies = byContent.get(content);
  if (!tallies) {
    tallies = new Map();
    const kinds = questionKinds(content);
    for (const question of questions) {
      const kind = kinds.get(question.number) ?? "completion";
      let tally = tallies.get(kind);
      if (!tally) {
        tally = emptyTally();
        tallies.set(kind, tally);
      }
      tallyQuestion(tally, kind, question);
    }
    byContent.set(content, tallies);
  }
  return tallies;
}

function addInto(total: KindTally, part: KindTally | undefined): void {
  if (!part) return;
  total.seen += part.seen;
  total.attempted += part.attempted;
  total.right += part.right;
  total.slips += part.slips;
  total.wrongWords += part.wrongWords;
}

interface SectionAttempt {
  readonly summary: ResultSummary;
  readonly view: SectionView;
  readonly tallies: AttemptTallies;
}

function sum(attempts: readonly SectionAttempt[], kind: QuestionKind): KindTally {
  const total = emptyTally();
  for (const attempt of attempts) addInto(total, attempt.tallies.get(kind));
  return total;
}

function share(tally: KindTally): number | null {
  return tally.seen > 0 ? tally.right / tally.seen : null;
}

function sectionSkills(section: KeyedSectionName, attempts: readonly SectionAttempt[]): SectionSkills {
  const { recent, earlier } = windows(attempts.length);
  const last = attempts.slice(0, recent);
  const before = attempts.slice(recent, recent + earlier);
  const kinds: KindFigures[] = [];
  for (const kind of GROUP_TYPES) {
    const now = sum(last, kind);
    if (now.seen === 0) continue;
    const then = sum(before, kind);
    const nowShare = share(now);
    const thenShare = share(then);
    const enough = now.seen >= MIN_SEEN;
    kinds.push({
      section,
      kind,
      ...now,
      share: nowShare,
      enough,
      change: enough && then.seen >= MIN_SEEN && nowShare !== null && thenShare !== null ? nowShare - thenShare : null,
      missed: Math.round((now.seen - now.right) / Math.max(1, last.length)),
    });
  }
  const order = (figures: KindFigures): number => GROUP_TYPES.indexOf(figures.kind);
  kinds.sort((a, b) => {
    if (a.enough !== b.enough) return a.enough ? -1 : 1;
    if (a.enough && a.share !== b.share) return (a.share ?? 0) - (b.share ?? 0);
    return order(a) - order(b);
  });
  return { section, attempts: attempts.length, recent, kinds };
}

// ---------------------------------------------------------------- writing

interface WritingAttempt {
  readonly summary: ResultSummary;
  /** The records of the tasks assessed, Task 1 before Task 2. */
  readonly records: readonly {
    readonly number: 1 | 2;
    readonly band: Band | null;
    readonly record: AssessmentRecord;
  }[];
}

function criterionOf(record: AssessmentRecord | undefined, key: string): AssessmentCriterion | undefined {
  return record?.criteria.find((criterion) => criterion.key === key && criterion.max === 9);
}

/** A criterion's band in one attempt: Task 1 once and Task 2 twice, as for the Writing band. */
function attemptCriterion(attempt: WritingAttempt, key: string): Band | null {
  const task1 = criterionOf(attempt.records.find((item) => item.number === 1)?.record, key);
  const task2 = criterionOf(attempt.records.find((item) => item.number === 2)?.record, key);
  return writingBand(task1?.score ?? null, task2?.score ?? null);
}

function mean(values: readonly number[]): number | null {
  return values.length === 0 ? null : values.reduce((a, b) => a + b, 0) / values.length;
}

function criterionKeys(attempts: readonly WritingAttempt[]): { key: string; name: string }[] {
  const names = new Map<string, string>();
  for (const attempt of attempts) {
    for (const { record } of attempt.records) {
      for (const criterion of record.criteria) {
        if (criterion.max === 9 && criterion.key !== "" && !names.has(criterion.key)) {
          names.set(criterion.key, criterion.name);
        }
      }
    }
  }
  const rank = (key: string): number => {
    const index = CRITERION_ORDER.indexOf(key);
    return index === -1 ? CRITERION_ORDER.length : index;
  };
  return [...names]
    .map(([key, name]) => ({ key, name }))
    .sort((a, b) => rank(a.key) - rank(b.key) || a.key.localeCompare(b.key));
}

/**
 * The slip an issue points at: the words of the quote its suggestion replaces and what
 * replaces them; a doubled word reads as written ("the the" → "the"). Null for a change
 * that only adds words, or one longer than a few words (a rewrite rather than a slip).
 */
export function slipOf(quote: string, suggestion: string): { text: string; fix: string } | null {
  if (suggestion.trim() === "" || suggestion === quote) return null;
  // The words both share at the start and at the end take no part in the change (the
  // longest common subsequence keeps them), so only what lies between them is compared.
  const a = tokenise(quote);
  const b = tokenise(suggestion);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start += 1;
  let end = 0;
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end += 1;
  const difference = rewriteDifference(
    a.slice(start, a.length - end).join(""),
    b.slice(start, b.length - end).join(""),
  );
  const text = difference.before
    .filter((run) => run.mark === "del")
    .map((run) => run.text)
    .join(" ")
    .trim();
  const fix = difference.after
    .filter((run) => run.mark === "ins")
    .map((run) => run.text)
    .join(" ")
    .trim();
  if (text === "" || text.split(/\s+/).length > 4) return null;
  if (fix === "") {
    const doubled = `${text} ${text}`;
    return quote.toLowerCase().includes(doubled.toLowerCase()) ? { text: doubled, fix: text } : null;
  }
  return { text, fix };
}

interface RecordSlip {
  /** The key that finds the same slip again. */
  readonly key: string;
  readonly type: IssueType;
  readonly text: string;
  readonly fix: string;
}

// Records are replaced whole on every change, so a record's issues are gone through once:
// counted by type, and (the longer work) each compared with its suggestion for a slip.
const typeCache = new WeakMap<AssessmentRecord, ReadonlyMap<IssueType, number>>();
const slipCache = new WeakMap<AssessmentRecord, readonly RecordSlip[]>();

function recordTypes(record: AssessmentRecord): ReadonlyMap<IssueType, number> {
  let types = typeCache.get(record);
  if (!types) {
    const counted = new Map<IssueType, number>();
    for (const issue of record.issues) counted.set(issue.type, (counted.get(issue.type) ?? 0) + 1);
    types = counted;
    typeCache.set(record, types);
  }
  return types;
}

function recordSlips(record: AssessmentRecord): readonly RecordSlip[] {
  let slips = slipCache.get(record);
  if (!slips) {
    const found: RecordSlip[] = [];
    for (const issue of record.issues) {
      const slip = slipOf(issue.quote, issue.suggestion);
      if (!slip) continue;
      const key = `${issue.type}\u0000${slip.text.toLowerCase()}\u0000${slip.fix.toLowerCase()}`;
      found.push({ key, type: issue.type, ...slip });
    }
    slips = found;
    slipCache.set(record, slips);
  }
  return slips;
}

function recurringSlips(attempts: readonly WritingAttempt[]): RecurringSlip[] {
  const slips = new Map<string, RecurringSlip & { count: number; newest: number }>();
  attempts.forEach((attempt, order) => {
    for (const { record } of attempt.records) {
      for (const { key, type, text, fix } of recordSlips(record)) {
        const known = slips.get(key);
        if (known) known.count += 1;
        else slips.set(key, { type, text, fix, count: 1, newest: order });
      }
    }
  });
  return [...slips.values()]
    .filter((slip) => slip.count >= 2)
    .sort((a, b) => b.count - a.count || a.newest - b.newest)
    .slice(0, 6)
    .map(({ type, text, fix, count }) => ({ type, text, fix, count }));
}

function writingSkills(attempts: readonly WritingAttempt[], withSlips: boolean): WritingSkills {
  const { recent, earlier } = windows(attempts.length);
  const criteria: CriterionFigures[] = [];
  for (const { key, name } of criterionKeys(attempts)) {
    const bands = attempts.map((attempt) => ({ date: attempt.summary.date, band: attemptCriterion(attempt, key) }));
    const known = (list: typeof bands): number[] =>
      list.map((item) => item.band).filter((band): band is Band => band !== null);
    const points = bands.filter((item): item is CriterionPoint => item.band !== null).reverse();
    const latest = points[points.length - 1];
    if (!latest) continue;
    const now = mean(known(bands.slice(0, recent)));
    const then = mean(known(bands.slice(recent, recent + earlier)));
    criteria.push({
      key,
      name,
      points,
      latest: latest.band,
      change: now !== null && then !== null ? now - then : null,
    });
  }

  const counts = new Map<IssueType, { count: number; attempts: number }>();
  for (const attempt of attempts) {
    const found = new Set<IssueType>();
    for (const { record } of attempt.records) {
      for (const [type, count] of recordTypes(record)) {
        const entry = counts.get(type) ?? { count: 0, attempts: 0 };
        entry.count += count;
        if (!found.has(type)) {
          entry.attempts += 1;
          found.add(type);
        }
        counts.set(type, entry);
      }
    }
  }
  const issues = ISSUE_TYPES.flatMap((type) => {
    const entry = counts.get(type);
    return entry ? [{ type, ...entry }] : [];
  }).sort((a, b) => b.count - a.count);
  return { attempts: attempts.length, criteria, issues, slips: withSlips ? recurringSlips(attempts) : null };
}

// ---------------------------------------------------------------- recommendation

/** Where a kind's questions are in a test: each part or passage holding them, with their numbers. */
export function practicePlaces(
  document: TestDocument | null,
  section: KeyedSectionName,
  kind: QuestionKind,
): PracticePlace[] {
  const places: PracticePlace[] = [];
  for (const block of questionBlocks(document?.[section])) {
    const groups = (block.groups ?? []).filter(
      (group) => (isGroupType(group.type) ? group.type : "completion") === kind,
    );
    const ranges: { first: number; last: number }[] = [];
    for (const group of groups) {
      const range = questionRange([group]);
      if (!range) continue;
      const previous = ranges[ranges.length - 1];
      if (previous && previous.last + 1 === range.first) previous.last = range.last;
      else ranges.push({ ...range });
    }
    if (ranges.length > 0) places.push({ block: block.number, title: block.title, ranges });
  }
  return places;
}

interface Profile {
  /** The latest band of each section some attempt has. */
  readonly bands: Map<string, Band>;
  readonly overall: Band | null;
}

function profileWith(profile: Profile, section: string, band: Band): Band | null {
  const bands = new Map(profile.bands);
  bands.set(section, band);
  return overallBand([...bands.values()]);
}

interface Candidate {
  readonly recommendation: Recommendation;
  readonly overallGain: number;
  readonly sectionGain: number;
  readonly weight: number;
}

function kindCandidates(
  skills: readonly SectionSkills[],
  latest: ReadonlyMap<KeyedSectionName, SectionAttempt>,
  profile: Profile,
  builtIn: TestDocument | null,
): Candidate[] {
  const candidates: Candidate[] = [];
  for (const section of skills) {
    const base = latest.get(section.section);
    const { raw, total, band } = base?.view ?? {};
    if (!base || raw === null || raw === undefined || !total || band === null || band === undefined) continue;
    if (profile.overall === null) continue;
    for (const figures of section.kinds) {
      if (figures.missed <= 0) continue;
      const to = sectionBand(section.section, base.summary.variant, Math.min(total, raw + figures.missed), total);
      const overallTo = profileWith(profile, section.section, to) ?? profile.overall;
      candidates.push({
        recommendation: {
          type: "questions",
          section: section.section,
          kind: figures.kind,
          missed: figures.missed,
          sectionFrom: band,
          sectionTo: to,
          overallFrom: profile.overall,
          overallTo,
          places: practicePlaces(builtIn, section.section, figures.kind),
        },
        overallGain: overallTo - profile.overall,
        sectionGain: to - band,
        weight: figures.missed,
      });
    }
  }
  return candidates;
}

/** A task's band moved by the change its criteria's mean makes when one criterion rises. */
function raisedTask(record: AssessmentRecord, band: Band, key: string): Band {
  const scores = record.criteria.filter((criterion) => criterion.max === 9).map((criterion) => criterion.score);
  const raised = record.criteria
    .filter((criterion) => criterion.max === 9)
    .map((criterion) => (criterion.key === key ? Math.min(9, criterion.score + CRITERION_STEP) : criterion.score));
  const before = mean(scores);
  const after = mean(raised);
  if (before === null || after === null) return band;
  return Math.min(9, Math.max(0, band + nearestHalf(after) - nearestHalf(before)));
}

function criterionCandidates(
  writing: WritingSkills | null,
  latest: WritingAttempt | null,
  profile: Profile,
): Candidate[] {
  if (!writing || !latest || profile.overall === null) return [];
  const band = latest.summary.sections.find((view) => view.section === "writing")?.band ?? null;
  if (band === null) return [];
  const taskBand = (number: 1 | 2, key: string | null): Band | null => {
    const item = latest.records.find((entry) => entry.number === number);
    if (!item || item.band === null) return null;
    return key === null ? item.band : raisedTask(item.record, item.band, key);
  };
  const candidates: Candidate[] = [];
  for (const criterion of writing.criteria) {
    const from = attemptCriterion(latest, criterion.key);
    if (from === null || from >= 9) continue;
    const tasks = latest.records
      .filter((item) => criterionOf(item.record, criterion.key) !== undefined)
      .map((item) => item.number);
    const to = writingBand(taskBand(1, criterion.key), taskBand(2, criterion.key));
    if (to === null) continue;
    const overallTo = profileWith(profile, "writing", to) ?? profile.overall;
    candidates.push({
      recommendation: {
        type: "criterion",
        key: criterion.key,
        name: criterion.name,
        from,
        to: Math.min(9, from + CRITERION_STEP),
        sectionFrom: band,
        sectionTo: to,
        overallFrom: profile.overall,
        overallTo,
        tasks,
      },
      overallGain: overallTo - profile.overall,
      sectionGain: to - band,
      // Every criterion weighs the same in a task, so among equal gains the weakest goes first.
      weight: 9 - from,
    });
  }
  return candidates;
}

/**
 * The candidate that raises the overall band most; on a tie the one that raises its
 * section most, then the one that costs most marks now (the weakest criterion), then the first in the order
 * Listening, Reading (kinds weakest first), Writing criteria.
 */
function best(candidates: readonly Candidate[]): Recommendation | null {
  let chosen: Candidate | null = null;
  for (const candidate of candidates) {
    if (candidate.overallGain <= 0 && candidate.sectionGain <= 0) continue;
    if (
      !chosen ||
      candidate.overallGain > chosen.overallGain ||
      (candidate.overallGain === chosen.overallGain &&
        (candidate.sectionGain > chosen.sectionGain ||
          (candidate.sectionGain === chosen.sectionGain && candidate.weight > chosen.weight)))
    ) {
      chosen = candidate;
    }
  }
  return chosen?.recommendation ?? null;
}

// ---------------------------------------------------------------- report

function writingAttempt(summary: ResultSummary): WritingAttempt | null {
  const records = summary.writing.flatMap((task) =>
    task.result && task.result.criteria.length > 0
      ? [{ number: task.number, band: task.band, record: task.result }]
      : [],
  );
  return records.length > 0 ? { summary, records } : null;
}

/** The Listening and Reading sections of an attempt whose questions were marked. */
function markedSections(summary: ResultSummary): (SectionView & { section: KeyedSectionName })[] {
  return summary.sections.filter(
    (view): view is SectionView & { section: KeyedSectionName } =>
      view.section !== "writing" && (view.questions?.length ?? 0) > 0,
  );
}

/**
 * Works out what the diagnosis keeps of one attempt: its marked sections tallied by kind
 * and its essays' issues and slips. A report afterwards only adds the figures up, so the
 * longest part of the first report can be done beforehand, an attempt at a time.
 */
export function prepareSource({ summary, content }: SkillsSource): void {
  if (!isFinished(summary)) return;
  for (const view of markedSections(summary)) {
    const sectionContent = content?.[view.section];
    if (sectionContent && view.questions) attemptTallies(view.questions, sectionContent);
  }
  for (const { record } of writingAttempt(summary)?.records ?? []) {
    recordTypes(record);
    recordSlips(record);
  }
}

/** True when the slips of every finished source's essays have been worked out (see `prepareSource`). */
export function slipsPrepared(sources: readonly SkillsSource[]): boolean {
  return sources.every(
    ({ summary }) =>
      !isFinished(summary) || (writingAttempt(summary)?.records ?? []).every(({ record }) => slipCache.has(record)),
  );
}

/**
 * The diagnosis of the finished attempts among the sources (newest first or not). The
 * recurring slips are the longest part to work out the first time (every issue of every
 * record against its suggestion); `withSlips` false leaves them out (null), so a screen can
 * draw the rest first.
 */
export function skillsReport(
  sources: readonly SkillsSource[],
  builtIn: TestDocument | null,
  { withSlips = true }: { withSlips?: boolean } = {},
): SkillsReport {
  const finished = sources.filter((source) => isFinished(source.summary));
  finished.sort((a, b) => b.summary.date - a.summary.date);
  const bySection = new Map<KeyedSectionName, SectionAttempt[]>(KEYED.map((section) => [section, []]));
  const writingAttempts: WritingAttempt[] = [];
  let attempts = 0;
  let skipped = 0;
  for (const { summary, content } of finished) {
    const marked = markedSections(summary);
    if (marked.some((view) => !content?.[view.section])) {
      skipped += 1;
      continue;
    }
    attempts += 1;
    for (const view of marked) {
      const sectionContent = content?.[view.section];
      if (!sectionContent || !view.questions) continue;
      bySection.get(view.section)?.push({ summary, view, tallies: attemptTallies(view.questions, sectionContent) });
    }
    const writing = writingAttempt(summary);
    if (writing) writingAttempts.push(writing);
  }

  const sections = KEYED.flatMap((section) => {
    const list = bySection.get(section) ?? [];
    return list.length > 0 ? [sectionSkills(section, list)] : [];
  });
  const writing = writingAttempts.length > 0 ? writingSkills(writingAttempts, withSlips) : null;

  const latest = new Map<KeyedSectionName, SectionAttempt>();
  const bands = new Map<string, Band>();
  for (const section of KEYED) {
    const first = bySection.get(section)?.[0];
    if (first && first.view.band !== null) {
      latest.set(section, first);
      bands.set(section, first.view.band);
    }
  }
  const latestWriting = writingAttempts.find(
    (attempt) => attempt.summary.sections.find((view) => view.section === "writing")?.band != null,
  );
  const writingBandNow = latestWriting?.summary.sections.find((view) => view.section === "writing")?.band;
  if (writingBandNow !== undefined && writingBandNow !== null) bands.set("writing", writingBandNow);
  const profile: Profile = { bands, overall: overallBand([...bands.values()]) };
  const recommendation = best([
    ...kindCandidates(sections, latest, profile, builtIn),
    ...criterionCandidates(writing, latestWriting ?? null, profile),
  ]);
  return { attempts, skipped, sections, writing, recommendation };
}

// ---------------------------------------------------------------- sources

/** The test ids of the library's practice attempts, each once. */
export function practiceTestIds(library: Library): string[] {
  return [...new Set(library.practice.map((attempt) => attempt.testId))];
}

/**
 * Each summary with its content: a practice attempt's from the loaded test documents
 * (null when its test could not be loaded), a room attempt's as the library keeps it.
 */
export function skillsSources(library: Library, documents: ReadonlyMap<string, TestDocument | null>): SkillsSource[] {
  const practice = new Map(library.practice.map((attempt) => [attempt.id, attempt]));
  const rooms = new Map(library.rooms.map((entry) => [entry.attemptId, entry]));
  return allSummaries(library).map((summary) => {
    if (summary.kind === "practice") {
      const attempt = practice.get(summary.id);
      return { summary, content: (attempt && documents.get(attempt.testId)) ?? null };
    }
    return { summary, content: rooms.get(summary.id)?.content ?? null };
  });
}
