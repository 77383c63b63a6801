import { describe, expect, it } from "vitest";
import { freeResume, parsePosition, positionKey, strictResume } from "./resume";

// The lengths of the built-in test's four recordings, in seconds.
const PARTS = [286.7, 278.7, 339, 321.5];
const TOTAL = PARTS.reduce((sum, length) => sum + length, 0);

describe("strictResume", () => {
  it.each([
    ["the very start", PARTS, 0, { kind: "play", part: 0, time: 0 }],
    ["one second in, not before the start", PARTS, 1, { kind: "play", part: 0, time: 0 }],
    ["inside the first part", PARTS, 100, { kind: "play", part: 0, time: 98 }],
    // Five minutes of playing and three away: eight minutes after the first start.
    ["5 minutes in and 3 away, across the first part", PARTS, 8 * 60, { kind: "play", part: 1, time: 480 - 286.7 - 2 }],
    ["exactly at the end of the first part", PARTS, 286.7, { kind: "play", part: 1, time: 0 }],
    ["inside the last part", PARTS, TOTAL - 10, { kind: "play", part: 3, time: 321.5 - 12 }],
    ["exactly the total", PARTS, TOTAL, { kind: "finished", part: 3 }],
    ["beyond the total", PARTS, TOTAL + 600, { kind: "finished", part: 3 }],
    ["a part of unknown length is played from its start", [100, null, 50], 400, { kind: "play", part: 1, time: 0 }],
    ["a clock that went backwards counts as the start", PARTS, -30, { kind: "play", part: 0, time: 0 }],
  ] as const)("%s", (_, lengths, elapsed, expected) => {
    const place = strictResume(lengths, elapsed);
    expect(place.kind).toBe(expected.kind);
    expect(place.part).toBe(expected.part);
    if (place.kind === "play" && expected.kind === "play") expect(place.time).toBeCloseTo(expected.time, 6);
  });
});

describe("position memory", () => {
  it("is kept per kind and id", () => {
    expect(positionKey("practice", "a1")).toBe("diraz.audio.practice.a1");
    expect(positionKey("room", "r9")).toBe("diraz.audio.room.r9");
  });

  it.each([
    ['{"part":2,"time":128.5}', { part: 2, time: 128.5 }],
    [null, null],
    ["", null],
    ["not json", null],
    ["[1,2]", null],
    ['{"part":"2","time":1}', null],
    ['{"part":-1,"time":1}', null],
    ['{"part":1.5,"time":1}', null],
    ['{"part":1}', null],
    ["null", null],
  ])("reads %j as %j", (text, expected) => {
    expect(parsePosition(text)).toEqual(expected);
  });

  it.each([
    ["the last position written less 3 seconds", { part: 2, time: 128.5 }, { part: 2, time: 125.5 }],
    ["not before the start of the part", { part: 1, time: 2 }, { part: 1, time: 0 }],
    ["a part the section does not have", { part: 4, time: 20 }, { part: 0, time: 0 }],
    ["nothing remembered", null, { part: 0, time: 0 }],
  ])("free resume: %s", (_, remembered, expected) => {
    expect(freeResume(remembered, 4)).toEqual(expected);
  });
});
