// The home screen's greeting: the part of the day and the first word of the name.

export type GreetingKey = "morning" | "afternoon" | "evening";

export function greetingKey(hour: number): GreetingKey {
  if (hour < 12) return "morning";
  if (hour < 18) return "afternoon";
  return "evening";
}

/** The first word of a name, or "" when the name has none. */
export function firstWord(name: string): string {
  return name.trim().split(/\s+/u)[0] ?? "";
}
