// The ticket the sitting screen shows, for a practice attempt or a room attempt: the
// test, the candidate, each section's step and the section to sit next. Practice steps
// come from the attempt's clocks and work; room steps are the centre's own counts.

import { nextRoomSection } from "../centre/sync";
import { catalogueEntry as findEntry, type CatalogueEntry } from "../content/catalogue";
import type { SectionName, Variant } from "../content/package";
import type { Messages } from "../shell/i18n";
import type { CentreAttempt, Library, PracticeAttempt, RoomEntry } from "../library/records";
import { nextPracticeSection, practiceSteps, type SittingStep, type StepState } from "./practiceSitting";

interface TicketBase {
  readonly id: string;
  readonly title: string;
  /** Chooses how Reading and Writing are introduced ("general": short texts, a letter). */
  readonly variant: Variant;
  /** The candidate's name, possibly "". */
  readonly candidate: string;
  readonly steps: readonly SittingStep[];
  readonly next: SectionName | null;
  /** Whether "Hand in the whole test" is offered. */
  readonly handInAll: boolean;
  /** The attempt is over: the screen moves on to its results. */
  readonly finished: boolean;
}

export type Ticket =
  | (TicketBase & { readonly kind: "practice"; readonly conditions: PracticeAttempt["conditions"] })
  | (TicketBase & { readonly kind: "room"; readonly code: string });

export function practiceTicket(attempt: PracticeAttempt, entry: CatalogueEntry | undefined): Ticket {
  const steps = practiceSteps(attempt, entry);
  return {
    kind: "practice",
    id: attempt.id,
    conditions: attempt.conditions,
    title: attempt.testTitle,
    variant: attempt.variant,
    candidate: attempt.candidate,
    steps,
    next: nextPracticeSection(attempt),
    handInAll: steps.some((step) => step.state === "submitted"),
    finished: attempt.status === "submitted",
  };
}

const STEP_STATES: ReadonlySet<string> = new Set<StepState>(["not_started", "in_progress", "submitted"]);

/** The attempt's sections as the centre counts them: its state, minutes with review time, answers. */
export function roomSteps(attempt: CentreAttempt): SittingStep[] {
  const sections = Array.isArray(attempt.sections) ? attempt.sections : [];
  return sections.map((section) => ({
    section: section.section,
    state: STEP_STATES.has(section.state) ? (section.state as StepState) : "not_started",
    minutes: (section.minutes ?? 0) + (section.review_minutes ?? 0),
    answered: typeof section.answered === "number" ? section.answered : null,
  }));
}

export function roomTicket(entry: RoomEntry): Ticket {
  const attempt = entry.attempt;
  return {
    kind: "room",
    id: entry.attemptId,
    code: entry.code,
    title: attempt.room?.test?.title ?? "",
    variant: attempt.room?.test?.variant === "general" ? "general" : "academic",
    candidate: typeof attempt.candidate_name === "string" ? attempt.candidate_name : "",
    steps: roomSteps(attempt),
    next: nextRoomSection(attempt),
    // A room can always be handed in whole.
    handInAll: true,
    finished: attempt.status !== "in_progress",
  };
}

/**
 * What the sitting screen says of a section before it starts: one line on what it holds
 * and the instructions, for the test's variant and the chosen conditions.
 */
export function sectionIntro(
  m: Messages,
  section: SectionName,
  variant: Variant,
  relaxed: boolean,
): { detail: string; instructions: readonly string[] } {
  const general = variant === "general" && section === "reading";
  const instructions = relaxed
    ? general
      ? m.sitting.instructionsRelaxedGeneral.reading
      : m.sitting.instructionsRelaxed[section]
    : general
      ? m.sitting.instructionsGeneral.reading
      : m.sitting.instructions[section];
  const sectionTexts = m.sections[section];
  const detail =
    variant === "general" && "detailGeneral" in sectionTexts ? sectionTexts.detailGeneral : sectionTexts.detail;
  return { detail, instructions };
}

/** The ticket of an attempt in the library, or null while it is not there. */
export function findTicket(
  library: Library,
  kind: Ticket["kind"],
  id: string,
  catalogueEntry: (testId: string) => CatalogueEntry | undefined = findEntry,
): Ticket | null {
  if (kind === "room") {
    const entry = library.rooms.find((item) => item.attemptId === id);
    return entry ? roomTicket(entry) : null;
  }
  const attempt = library.practice.find((item) => item.id === id);
  return attempt ? practiceTicket(attempt, catalogueEntry(attempt.testId)) : null;
}
