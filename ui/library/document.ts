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

// The text of each record written, kept for as long as the record itself. Records are
// values: a change makes a new record and never alters one in place, so a kept text
// never goes stale, and a save writes afresh only the records changed since the last
// one (a keystroke changes one attempt; the other hundred are copied as they were).
const recordTexts = new WeakMap<object, string>();

function recordText(record: unknown): string {
  if (typeof record !== "object" || record === null) return JSON.stringify(record) ?? "null";
  let text = recordTexts.get(record);
  if (text === undefined) {
    text = JSON.stringify(record);
    recordTexts.set(record, text);
  }
  return text;
}

function listText(list: readonly unknown[]): string {
  return `[${Array.from(list, recordText).join(",")}]`;
}

/**
 * The document text: compact JSON, members absent from memory left out. The same text
 * as `JSON.stringify` of the document, built from the kept texts of its records.
 */
export function serialiseLibrary(library: Library): string {
  const head = `{"format":${JSON.stringify(LIBRARY_FORMAT)},"version":${JSON.stringify(LIBRARY_VERSION)}`;
  const lists = `"practice":${listText(library.practice)},"rooms":${listText(library.rooms)}`;
  const unreadable =
    library.unreadable !== undefined && library.unreadable.length > 0
      ? `,"unreadable":${JSON.stringify(library.unreadable)}`
      : "";
  return `${head},${lists}${unreadable}}`;
}
