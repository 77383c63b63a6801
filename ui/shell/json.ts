// Checks on values parsed from JSON that came from outside: the library file, stored
// preferences, the centre's replies. One home, so every reader means the same thing
// by "an object".

/** A JSON object's members, before any of them is checked. */
export type JsonObject = Readonly<Record<string, unknown>>;

/** True for a JSON object: not null, not an array, not a number or string. */
export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
