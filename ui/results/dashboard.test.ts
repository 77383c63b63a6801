import { describe, expect, it } from "vitest";
import type { CentreAttempt, Library, RoomEntry } from "../library/records";
import { attemptSection, centreAttempt, deepFreeze, practiceAttempt } from "../library/testing";
import { latestResult, resumeList } from "./dashboard";

type SectionState = CentreAttempt["sections"][number]["state"];

function room(
  id: string,
  joinedAt: number,
  roomState: string,
  states: SectionState[],
  status = "in_progress",
): RoomEntry {
  const base = centreAttempt(id, new Date(joinedAt).toISOString(), `CV-${id}`);
  const sections = (["listening", "reading", "writing"] as const)
    .slice(0, states.length)
    .map((section, i) => attemptSection(section, states[i] ?? "not_started"));
  return {
    attemptId: id,
    base: "https://c.example/api/v1/",
    code: `CV-${id}`,
    joinedAt,
    updatedAt: joinedAt,
    attempt: { ...base, status, room: { ...base.room, state: roomState }, sections },
    work: {},
  };
}

const clock = (submittedAt?: number) => ({
  startedAt: 1,
  deadline: null,
  pausedMs: 0,
  pausedAt: null,
  ...(submittedAt ? { submittedAt } : {}),
});

const lib = (library: Partial<Library>): Library => deepFreeze({ practice: [], rooms: [], ...library });

describe("resume list", () => {
  it("offers the open room first, then the practice attempt, each with its next section", () => {
    const library = lib({
      practice: [practiceAttempt("p", 50, { clocks: { listening: clock(60), reading: clock() } })],
      rooms: [room("1111", 40, "open", ["submitted", "in_progress", "not_started"])],
    });
    expect(resumeList(library)).toEqual([
      { kind: "room", id: "1111", code: "CV-1111", section: "reading" },
      { kind: "practice", id: "p", title: "Academic Practice Test 1", section: "reading" },
    ]);
  });

  it("skips a room that is no longer open and offers the newest open one", () => {
    const library = lib({
      rooms: [room("2222", 90, "closed", ["not_started"]), room("3333", 80, "open", ["not_started"])],
    });
    expect(resumeList(library)).toEqual([{ kind: "room", id: "3333", code: "CV-3333", section: "listening" }]);
  });

  it("takes the newest unfinished practice attempt only", () => {
    const library = lib({
      practice: [
        practiceAttempt("done", 90, { status: "submitted" }),
        practiceAttempt("newer", 80, { sections: ["writing"] }),
        practiceAttempt("older", 70),
      ],
    });
    expect(resumeList(library)).toEqual([
      { kind: "practice", id: "newer", title: "Academic Practice Test 1", section: "writing" },
    ]);
  });

  it("offers nothing for attempts without a section left", () => {
    const library = lib({
      practice: [practiceAttempt("p", 1, { sections: ["listening"], clocks: { listening: clock(5) } })],
      rooms: [
        room("4444", 1, "open", ["submitted", "submitted"]),
        room("5555", 0, "open", ["not_started"], "submitted"),
      ],
    });
    expect(resumeList(library)).toEqual([]);
  });
});

describe("latest result", () => {
  it("is the newest finished summary", () => {
    const score = { raw: 30, total: 40, band: 7, questions: [] };
    const library = lib({
      practice: [
        practiceAttempt("unfinished", 300),
        practiceAttempt("newest-done", 200, {
          status: "submitted",
          sections: ["listening"],
          scores: { listening: score },
        }),
        practiceAttempt("older-done", 100, {
          status: "submitted",
          sections: ["listening"],
          scores: { listening: score },
        }),
      ],
    });
    expect(latestResult(library)?.id).toBe("newest-done");
    expect(latestResult(lib({}))).toBeNull();
  });
});
