import { describe, expect, it } from "vitest";
import type { CentreAttempt, CentreAttemptSection, RoomEntry } from "../library/records";
import { EMPTY_LIBRARY } from "../library/records";
import { attemptSection, centreAttempt, practiceAttempt } from "../library/testing";
import { findTicket, roomSteps, roomTicket } from "./ticket";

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
