// What the home dashboard offers from the library: the unfinished tests to resume
// (the room first) and the latest finished result.

import type { SectionName } from "../content/package";
import type { Library } from "../library/records";
import type { ResultSummary } from "./summary";
import { allSummaries, isFinished } from "./summary";

export type ResumeItem =
  | { readonly kind: "room"; readonly id: string; readonly code: string; readonly section: SectionName }
  | { readonly kind: "practice"; readonly id: string; readonly title: string; readonly section: SectionName };

const SECTIONS: ReadonlySet<string> = new Set(["listening", "reading", "writing"]);

function isSection(value: unknown): value is SectionName {
  return typeof value === "string" && SECTIONS.has(value);
}

/**
 * The newest unfinished room attempt whose room is still open, then the newest
 * unfinished practice attempt; each only when a section is left to sit.
 */
export function resumeList(library: Library): ResumeItem[] {
  const items: ResumeItem[] = [];
  const room = library.rooms.find(
    (entry) => entry.attempt.status === "in_progress" && entry.attempt.room?.state === "open",
  );
  if (room) {
    const next = (room.attempt.sections ?? []).find((section) => section.state !== "submitted");
    if (next && isSection(next.section)) {
      items.push({ kind: "room", id: room.attemptId, code: room.code, section: next.section });
    }
  }
  const practice = library.practice.find((attempt) => attempt.status === "in_progress");
  if (practice) {
    const next = (practice.sections ?? []).find((section) => practice.clocks?.[section]?.submittedAt === undefined);
    if (next) items.push({ kind: "practice", id: practice.id, title: practice.testTitle, section: next });
  }
  return items;
}

/** The newest finished result, if any. */
export function latestResult(library: Library): ResultSummary | null {
  return allSummaries(library).find(isFinished) ?? null;
}
