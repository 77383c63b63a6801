// Helpers for the library's tests: record builders (the practice attempt's is shared with
// the real-window tests in fixtures.js) and a deep freeze that makes any change in place throw. The in-memory library file is part of the one bridge double
// in shell/testing.ts.

import type { CentreAttempt, CentreAttemptSection, RoomEntry } from "./records";

export { practiceAttempt } from "./fixtures.js";

/** A section of a centre attempt: 30 minutes, no review time, nothing answered, not started. */
export function attemptSection(
  section: CentreAttemptSection["section"],
  state: string,
  more: Partial<CentreAttemptSection> = {},
): CentreAttemptSection {
  return {
    section,
    state,
    minutes: 30,
    review_minutes: null,
    answered: 0,
    started_at: null,
    deadline: null,
    seconds_left: null,
    seq: null,
    ...more,
  } as CentreAttemptSection;
}

export function centreAttempt(id: string, startedAt: string | null, code = "CV-4827"): CentreAttempt {
  return {
    id,
    status: "in_progress",
    started_at: startedAt as string,
    candidate_name: "Ann Example",
    room: {
      code,
      title: "Mock",
      test: { title: "Mock test", variant: "academic" },
      state: "open",
      opens_at: "2025-03-07T08:00:00Z",
      closes_at: "2025-03-07T12:00:00Z",
      sections: [],
      listening_policy: { pause_allowed: false, replay_allowed: false },
      release: "manual",
    },
    sections: [],
    results: null,
  };
}

/** The library's entry of a room attempt, frozen; `extra` replaces any member. */
export function roomEntry(attempt: CentreAttempt, extra: Partial<RoomEntry> = {}): RoomEntry {
  return deepFreeze({
    attemptId: attempt.id,
    base: "https://centre.example/api/v1/",
    code: attempt.room.code,
    joinedAt: 77,
    updatedAt: 77,
    attempt,
    work: {},
    ...extra,
  });
}

export function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const member of Object.values(value)) deepFreeze(member);
  }
  return value;
}
