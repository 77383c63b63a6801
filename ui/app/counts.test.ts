import { describe, expect, it } from "vitest";
import type { Library, PracticeAttempt, RoomEntry } from "../library/records";
import { resultsCount } from "./counts";

const practice = (status: string): PracticeAttempt => ({ status }) as unknown as PracticeAttempt;
const room = (status: string | undefined): RoomEntry =>
  (status === undefined ? { attemptId: "x" } : { attemptId: "x", attempt: { status } }) as unknown as RoomEntry;

describe("the Results count", () => {
  it.each([
    { name: "an empty library", practice: [], rooms: [], count: 0 },
    { name: "unfinished work only", practice: ["in_progress"], rooms: ["in_progress"], count: 0 },
    {
      name: "finished and unfinished work",
      practice: ["submitted", "in_progress", "submitted"],
      rooms: ["submitted", "in_progress", "closed"],
      count: 4,
    },
  ])("counts $count for $name", ({ practice: p, rooms: r, count }) => {
    const library: Library = { practice: p.map(practice), rooms: r.map(room) };
    expect(resultsCount(library)).toBe(count);
  });
});
