// The practice side of the sitting flow: the steps and the next section shown on the
// sitting screen, starting a section (its clock is made once, on the first start),
// handing a section in (marked and stored in one library change) and handing in the
// whole test. Everything here runs on this computer; rooms go through the centre.

import { assessAtHandIn, writingTaskRecords } from "../centre/assessing";
import { centreLink } from "../centre/link";
import { catalogueEntry as findEntry, outlineMinutes, type CatalogueEntry } from "../content/catalogue";
import { scoreSection } from "../content/marking";
import {
  candidateContent,
  isAnswered,
  reviewMinutes,
  sectionMinutes,
  type SectionContent,
  type SectionName,
  type TestDocument,
} from "../content/package";
import type { WritingAssessment } from "../content/words";
import * as libraryStore from "../library/library";
import type { PracticeAttempt, SectionClock, WorkRecord } from "../library/records";
import { EMPTY_WORK } from "../library/records";
import { navigate as shellNavigate, type NavState } from "../shell/navigation";
import { practiceMedia, type PracticeMedia } from "./audio/media";
import * as runtime from "./runtime";
import { makeLiveSection } from "./runtime";

export type StepState = "not_started" | "in_progress" | "submitted";

/** One section of an attempt as the sitting screen's ticket shows it. */
export interface SittingStep {
  readonly section: SectionName;
  readonly state: StepState;
  /** The section's time including Listening's review time; null when the sitting has no clock. */
  readonly minutes: number | null;
  /** Answers that are not blank; null when unknown. */
  readonly answered: number | null;
}

/** The answers of a work record that are non-empty after trimming. */
export function answeredCount(work: WorkRecord | undefined): number {
  return Object.values(work?.answers ?? {}).filter(isAnswered).length;
}

export function practiceSteps(attempt: PracticeAttempt, entry: CatalogueEntry | undefined): SittingStep[] {
  return attempt.sections.map((section) => {
    const clock = attempt.clocks[section];
    const state: StepState = clock?.submittedAt !== undefined ? "submitted" : clock ? "in_progress" : "not_started";
    const minutes = entry
      ? outlineMinutes(entry, section)
      : sectionMinutes(section, null) + reviewMinutes(section, null);
    return {
      section,
      state,
      minutes: attempt.conditions === "relaxed" ? null : minutes,
      answered: answeredCount(attempt.work[section]),
    };
  });
}

/** The first section of the attempt not yet handed in, or null when all are in. */
export function nextPracticeSection(attempt: PracticeAttempt): SectionName | null {
  return attempt.sections.find((section) => attempt.clocks[section]?.submittedAt === undefined) ?? null;
}

/** The clock of a section started at `now`: timed under exam conditions, untimed when relaxed. */
export function newSectionClock(
  attempt: Pick<PracticeAttempt, "conditions">,
  section: SectionName,
  content: SectionContent | undefined,
  now: number,
): SectionClock {
  const minutes = sectionMinutes(section, content) + reviewMinutes(section, content);
  return {
    startedAt: now,
    deadline: attempt.conditions === "exam" ? now + minutes * 60_000 : null,
    pausedMs: 0,
    pausedAt: null,
  };
}

function sectionContent(document: TestDocument, section: SectionName): SectionContent | undefined {
  return document[section];
}

/** Marks one section in: clock, score or writing tasks, and the attempt's status. */
export function handedIn(
  attempt: PracticeAttempt,
  section: SectionName,
  document: TestDocument,
  now: number,
  assessment: WritingAssessment,
): PracticeAttempt {
  const clock = attempt.clocks[section] ?? { startedAt: now, deadline: null, pausedMs: 0, pausedAt: null };
  const clocks = { ...attempt.clocks, [section]: { ...clock, submittedAt: now } };
  const work = attempt.work[section] ?? EMPTY_WORK;
  let { scores, writing } = attempt;
  if (section === "listening" || section === "reading") {
    scores = { ...scores, [section]: scoreSection(section, attempt.variant, document[section], work.answers) };
  } else {
    writing = { ...writing, ...writingTaskRecords(document.writing, work.answers, assessment, now) };
  }
  const status = attempt.sections.every((name) => clocks[name]?.submittedAt !== undefined)
    ? "submitted"
    : "in_progress";
  return { ...attempt, clocks, scores, writing, status };
}

export interface PracticeSittingDeps {
  readonly findPractice: (id: string) => PracticeAttempt | undefined;
  readonly updatePractice: (id: string, change: (attempt: PracticeAttempt) => PracticeAttempt) => unknown;
  readonly catalogueEntry: (testId: string) => CatalogueEntry | undefined;
  readonly runtime: Pick<runtime.ExamRuntime, "openExam" | "closeExam">;
  readonly navigate: (next: NavState) => void;
  readonly now: () => number;
  /** Whether the centre link offers AI writing assessment now. */
  readonly assessment: () => WritingAssessment;
  /** Starts the assessment of the attempt's pending writing tasks, with the section's minutes. */
  readonly assessWriting: (attemptId: string, minutes: number) => void;
  readonly log: (message: string, error: unknown) => void;
  /** Builds media tables and repairs media; the run's shared one by default. */
  readonly media?: PracticeMedia;
}

export function createPracticeSitting(deps: PracticeSittingDeps) {
  const media = deps.media ?? practiceMedia;

  async function loadFor(
    attemptId: string,
  ): Promise<{ attempt: PracticeAttempt; entry: CatalogueEntry; document: TestDocument } | null> {
    const attempt = deps.findPractice(attemptId);
    const entry = attempt ? deps.catalogueEntry(attempt.testId) : undefined;
    if (!attempt || !entry) return null;
    try {
      return { attempt, entry, document: await entry.load() };
    } catch (error) {
      deps.log("The practice test could not be loaded", error);
      return null;
    }
  }

  async function startPracticeSection(attemptId: string, section: SectionName): Promise<void> {
    const found = await loadFor(attemptId);
    if (!found) return;
    const { entry, document } = found;
    const content = sectionContent(document, section);
    if (!content) return;
    // The attempt is read again after loading: it may have changed meanwhile.
    if (!deps.findPractice(attemptId)?.clocks[section]) {
      const clock = newSectionClock(found.attempt, section, content, deps.now());
      deps.updatePractice(attemptId, (current) =>
        current.clocks[section] ? current : { ...current, clocks: { ...current.clocks, [section]: clock } },
      );
    }
    // Recordings are fetched into memory before the screen opens, so that playing starts at once.
    const table = await media.table(entry, content);
    const attempt = deps.findPractice(attemptId);
    const clock = attempt?.clocks[section];
    if (!attempt || !clock) return;
    const relaxed = attempt.conditions === "relaxed";
    const live = makeLiveSection(
      {
        kind: "practice",
        id: attempt.id,
        order: attempt.sections,
        title: attempt.testTitle,
        candidate: attempt.candidate,
        media: table,
        policy: { pause: relaxed, replay: relaxed },
        deadline: clock.deadline,
        proctored: false,
        repair: media.repair(entry),
      },
      section,
      candidateContent(content),
    );
    deps.runtime.openExam(live, attempt.work[section] ?? EMPTY_WORK, {
      persist: (work) => {
        deps.updatePractice(attemptId, (current) => ({ ...current, work: { ...current.work, [section]: work } }));
      },
      submit: () => handInPracticeSection(attemptId, section),
      leave: () => {
        deps.runtime.closeExam();
        deps.navigate({ screen: "sitting", kind: "practice", id: attemptId });
      },
    });
  }

  /** Hands one section in; false when the attempt or its test cannot be found. */
  async function markIn(attemptId: string, section: SectionName): Promise<boolean> {
    const found = await loadFor(attemptId);
    if (!found) return false;
    const now = deps.now();
    const assessment = deps.assessment();
    deps.updatePractice(attemptId, (attempt) => handedIn(attempt, section, found.document, now, assessment));
    if (section === "writing") deps.assessWriting(attemptId, sectionMinutes("writing", found.document.writing));
    return true;
  }

  // Whatever became of the hand-in, the live section closes and the exam screen is left.
  function moveOn(attemptId: string): void {
    deps.runtime.closeExam();
    const attempt = deps.findPractice(attemptId);
    if (!attempt) {
      deps.navigate({ screen: "home" });
      return;
    }
    deps.navigate(
      attempt.status === "submitted"
        ? { screen: "results", kind: "practice", id: attemptId }
        : { screen: "sitting", kind: "practice", id: attemptId },
    );
  }

  async function handInPracticeSection(attemptId: string, section: SectionName): Promise<void> {
    await markIn(attemptId, section);
    moveOn(attemptId);
  }

  async function handInWholePractice(attemptId: string): Promise<void> {
    const attempt = deps.findPractice(attemptId);
    if (!attempt) return;
    for (const section of attempt.sections) {
      if (deps.findPractice(attemptId)?.clocks[section]?.submittedAt !== undefined) continue;
      if (!(await markIn(attemptId, section))) return;
    }
    moveOn(attemptId);
  }

  return { startPracticeSection, handInPracticeSection, handInWholePractice };
}

const main = createPracticeSitting({
  findPractice: libraryStore.findPractice,
  updatePractice: libraryStore.updatePractice,
  catalogueEntry: findEntry,
  runtime,
  navigate: shellNavigate,
  now: () => Date.now(),
  // Without a centre link offering assessment, Writing is kept with its word count.
  assessment: () => (centreLink.get()?.aiWriting === true ? "available" : "unavailable"),
  assessWriting: assessAtHandIn,
  log: (message, error) => console.error(message, error),
});

export const { startPracticeSection, handInPracticeSection, handInWholePractice } = main;
