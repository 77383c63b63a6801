// The record operations on a library value. Each returns a new library (or the same one
// when nothing changes) and never changes the one it was given; `now` is the time the
// change is stamped with.

import type { SectionContentMap, SectionName } from "../content/package";
import type { CentreAttempt, Library, PracticeAttempt, RoomEntry, WorkChange } from "./records";
import { EMPTY_WORK } from "./records";

/** Newest first by a time member; entries without a usable time go last. Stable. */
function newestFirst<T>(time: (entry: T) => unknown): (a: T, b: T) => number {
  const key = (entry: T): number => {
    const value = time(entry);
    return typeof value === "number" && !Number.isNaN(value) ? value : Number.NEGATIVE_INFINITY;
  };
  return (a, b) => {
    const x = key(a);
    const y = key(b);
    return x === y ? 0 : x > y ? -1 : 1;
  };
}

const byCreated = newestFirst<PracticeAttempt>((attempt) => attempt.createdAt);
const byJoined = newestFirst<RoomEntry>((entry) => entry.joinedAt);

export function findPractice(library: Library, id: string): PracticeAttempt | undefined {
  return library.practice.find((attempt) => attempt.id === id);
}

/**
 * Puts an attempt first in place of any with its id, stamped now, then orders all by
 * `createdAt`, newest first; on equal times the attempt just put comes first.
 */
export function putPractice(library: Library, attempt: PracticeAttempt, now: number): Library {
  const stored: PracticeAttempt = { ...attempt, updatedAt: now };
  const others = library.practice.filter((other) => other.id !== attempt.id);
  return { ...library, practice: [stored, ...others].sort(byCreated) };
}

/** Replaces the attempt with that id by change(attempt), stamped now, in its place. */
export function updatePractice(
  library: Library,
  id: string,
  change: (attempt: PracticeAttempt) => PracticeAttempt,
  now: number,
): Library {
  const index = library.practice.findIndex((attempt) => attempt.id === id);
  const current = library.practice[index];
  if (current === undefined) return library;
  const practice = library.practice.slice();
  practice[index] = { ...change(current), updatedAt: now };
  return { ...library, practice };
}

/** The library without the attempt with that id, and the attempt removed, if there was one. */
export function removePractice(library: Library, id: string): { library: Library; removed?: PracticeAttempt } {
  const removed = findPractice(library, id);
  if (removed === undefined) return { library };
  return { library: { ...library, practice: library.practice.filter((attempt) => attempt.id !== id) }, removed };
}

export function findRoom(library: Library, attemptId: string): RoomEntry | undefined {
  return library.rooms.find((entry) => entry.attemptId === attemptId);
}

/** When the student joined: the centre's start time, else the local time of creation. */
function joinedTime(attempt: CentreAttempt, now: number): number {
  const started = typeof attempt.started_at === "string" ? Date.parse(attempt.started_at) : Number.NaN;
  return Number.isNaN(started) ? now : started;
}

/**
 * Stores an attempt the centre returned. A known attempt keeps its entry's base, code and
 * join time and gets the new attempt object; an unknown one gets a new entry. The entry
 * goes first and all are ordered by `joinedAt`, newest first.
 */
export function putRoomAttempt(library: Library, base: string, attempt: CentreAttempt, now: number): Library {
  const id: unknown = attempt.id;
  if (typeof id !== "string") return library;
  const existing = findRoom(library, id);
  const entry: RoomEntry =
    existing !== undefined
      ? { ...existing, attempt, updatedAt: now }
      : {
          attemptId: id,
          base,
          code: typeof attempt.room?.code === "string" ? attempt.room.code : "",
          joinedAt: joinedTime(attempt, now),
          updatedAt: now,
          attempt,
          work: {},
        };
  const others = library.rooms.filter((other) => other.attemptId !== id);
  return { ...library, rooms: [entry, ...others].sort(byJoined) };
}

function replaceRoom(library: Library, attemptId: string, change: (entry: RoomEntry) => RoomEntry): Library {
  const index = library.rooms.findIndex((entry) => entry.attemptId === attemptId);
  const current = library.rooms[index];
  if (current === undefined) return library;
  const rooms = library.rooms.slice();
  rooms[index] = change(current);
  return { ...library, rooms };
}

/** Stores one section's content in a room entry, keeping the other sections'; `updatedAt` stays. */
export function setRoomContent<S extends SectionName>(
  library: Library,
  attemptId: string,
  section: S,
  content: SectionContentMap[S],
): Library {
  return replaceRoom(library, attemptId, (entry) => ({
    ...entry,
    content: { ...entry.content, [section]: content },
  }));
}

/** Applies a change to one section's work record of a room entry (the empty record when it has none). */
export function updateRoomWork(
  library: Library,
  attemptId: string,
  section: SectionName,
  change: WorkChange,
  now: number,
): Library {
  return replaceRoom(library, attemptId, (entry) => ({
    ...entry,
    work: { ...entry.work, [section]: change(entry.work[section] ?? EMPTY_WORK) },
    updatedAt: now,
  }));
}
