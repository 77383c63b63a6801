import { describe, expect, it } from "vitest";
import type { CentreAttempt, CentreAttemptSection, RoomEntry } from "../library/records";
import { EMPTY_LIBRARY } from "../library/records";
import { attemptSection, centreAttempt, practiceAttempt } from "../library/testing";
import en from "../assets/i18n/en.json";
import type { SectionName, Variant } from "../content/package";
import type { Messages } from "../shell/i18n";
import { findTicket, roomSteps, roomTicket, sectionIntro } from "./ticket";

const section = ({
  section,
  state,
  ...more
}: Partial<CentreAttemptSection> & Pick<CentreAttemptSection, "section" | "state">) =>
  attemptSection(section, state, more);

function entry(attempt: CentreAttempt): RoomEntry {
  return { attemptId: attempt.id, base: "b", code: "CV-4827", joinedAt: 0, updatedAt: 0, attempt, work: {} };
}

describe("a room attempt's steps", () => {
  it("take the centre's states, minutes with review time and answered counts", () => {
    const attempt: CentreAttempt = {
      ...centreAttempt("r", null),
      sections: [
        section({ section: "listening", state: "submitted", minutes: 30, review_minutes: 2, answered: 31 }),
        section({ section: "reading", state: "in_progress", minutes: 60, answered: 12 }),
        section({ section: "writing", state: "paused", minutes: 60 }),
      ],
    };
    expect(roomSteps(attempt)).toEqual([
      { section: "listening", state: "submitted", minutes: 32, answered: 31 },
      { section: "reading", state: "in_progress", minutes: 60, answered: 12 },
      // A state this screen does not know is shown as not started.
      { section: "writing", state: "not_started", minutes: 60, answered: 0 },
    ]);
  });

  it("leave the count unknown when the centre sends none", () => {
    const attempt = {
      ...centreAttempt("r", null),
      sections: [{ ...section({ section: "reading", state: "in_progress" }), answered: null }],
    } as unknown as CentreAttempt;
    expect(roomSteps(attempt)[0]?.answered).toBeNull();
  });
});

describe("the ticket", () => {
  it.each([
    ["in progress", "in_progress", false],
    ["handed in", "submitted", true],
    ["with final results", "released", true],
  ])("of a room attempt %s", (_name, status, finished) => {
    const attempt: CentreAttempt = {
      ...centreAttempt("r", null),
      status,
      candidate_name: "Aziza Karimova",
      sections: [
        section({ section: "listening", state: "submitted" }),
        section({ section: "reading", state: "not_started" }),
      ],
    };
    expect(roomTicket(entry(attempt))).toMatchObject({
      kind: "room",
      code: "CV-4827",
      title: "Mock test",
      candidate: "Aziza Karimova",
      next: "reading",
      handInAll: true,
      finished,
    });
  });

  it("is found for the kind asked for only", () => {
    const room = entry(centreAttempt("same", null));
    const practice = practiceAttempt("same", 1_700_000_000_000);
    const library = { ...EMPTY_LIBRARY, rooms: [room], practice: [practice] };
    expect(findTicket(library, "room", "same")?.kind).toBe("room");
    expect(findTicket(library, "practice", "same")).toMatchObject({
      kind: "practice",
      handInAll: false,
      next: "listening",
    });
    expect(findTicket(library, "room", "other")).toBeNull();
  });
});

describe("a section's introduction", () => {
  const m = en as unknown as Messages;
  const generalReading = "Short texts and one longer passage";
  it.each<[Variant, SectionName, boolean, string, string]>([
    ["general", "reading", false, "Short everyday texts", `${generalReading}: 40 questions in 60 minutes.`],
    ["general", "reading", true, "Short everyday texts", `${generalReading}: 40 questions, with no clock.`],
    ["general", "writing", false, "Two tasks: a letter and an essay.", "Task 1: at least 150 words"],
    ["general", "listening", false, "Four recordings", "You will hear four recordings. Each plays once."],
    ["academic", "reading", false, "Three passages", "Three passages and 40 questions in 60 minutes."],
    ["academic", "writing", true, "Two tasks: a report on a chart", "Task 1: at least 150 words."],
  ])("of %s %s (relaxed: %s)", (variant, section, relaxed, detail, first) => {
    const intro = sectionIntro(m, section, variant, relaxed);
    expect(intro.detail.startsWith(detail)).toBe(true);
    expect(intro.instructions[0]?.startsWith(first)).toBe(true);
  });

  it("follows the variant of a room's test", () => {
    const attempt = centreAttempt("r", null);
    const general = { ...attempt, room: { ...attempt.room!, test: { title: "GT", variant: "general" as const } } };
    expect(roomTicket(entry(general)).variant).toBe("general");
    expect(roomTicket(entry(attempt)).variant).toBe("academic");
  });
});
