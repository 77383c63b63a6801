// The library document as text: reading it with the keep/drop rules, and writing it
// compactly with its members in their fixed order.

import type { Library, PracticeAttempt, RoomEntry, UnreadableText } from "./records";
import { EMPTY_LIBRARY, LIBRARY_FORMAT, LIBRARY_VERSION } from "./records";
import { isObject, type JsonObject } from "../shell/json";

function keep<T>(list: unknown, accept: (entry: JsonObject) => boolean): T[] {
  return Array.isArray(list) ? (list.filter((entry) => isObject(entry) && accept(entry)) as T[]) : [];
}

/**
 * The library a loaded text holds. No text (no file yet) and "" give the empty library;
 * text that is not JSON throws a SyntaxError. Entries are kept as stored once they have
 * their key: practice attempts need a string `id`, room entries a string `attemptId` and
 * an `attempt` object. `format`, `version` and other members are not checked.
 */
export function parseLibrary(text: string | null): Library {
  if (text === null || text === "") return EMPTY_LIBRARY;
  const value: unknown = JSON.parse(text);
  const document: JsonObject = isObject(value) ? value : {};
  const practice = keep<PracticeAttempt>(document["practice"], (entry) => typeof entry["id"] === "string");
  const rooms = keep<RoomEntry>(
    document["rooms"],
    (entry) => typeof entry["attemptId"] === "string" && isObject(entry["attempt"]),
  );
  const unreadable = keep<UnreadableText>(document["unreadable"], (entry) => typeof entry["text"] === "string");
  return unreadable.length > 0 ? { practice, rooms, unreadable } : { practice, rooms };
}

/** The document text: compact JSON, members absent from memory left out. */
export function serialiseLibrary(library: Library): string {
  const document: Record<string, unknown> = {
    format: LIBRARY_FORMAT,
    version: LIBRARY_VERSION,
    practice: library.practice,
    rooms: library.rooms,
  };
  if (library.unreadable !== undefined && library.unreadable.length > 0) document["unreadable"] = library.unreadable;
  return JSON.stringify(document);
}
