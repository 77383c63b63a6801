import { describe, expect, it } from "vitest";
import { firstWord, greetingKey } from "./home";

describe("greeting", () => {
  it.each([
    [0, "morning"],
    [11, "morning"],
    [12, "afternoon"],
    [17, "afternoon"],
    [18, "evening"],
    [23, "evening"],
  ])("at %i:00 is %s", (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });

  it("takes the hour of the local time, so 11:59 is still morning", () => {
    expect(greetingKey(new Date(2025, 2, 5, 11, 59).getHours())).toBe("morning");
  });

  it.each([
    ["Dilnoza Karimova", "Dilnoza"],
    ["  Aziz   Rahimov  ", "Aziz"],
    ["Madina", "Madina"],
    ["", ""],
    ["   ", ""],
  ])("first word of %j is %j", (name, first) => {
    expect(firstWord(name)).toBe(first);
  });
});
