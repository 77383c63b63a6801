import { describe, expect, it } from "vitest";
import { audioControls, audioIcon, audioTitleKey, clockText, playerMode, progressOf, type AudioStatus } from "./policy";

const EXAM = { pause: false, replay: false };
const RELAXED = { pause: true, replay: true };
const REPLAY_ONLY = { pause: false, replay: true };
const PAUSE_ONLY = { pause: true, replay: false };

describe("audioControls", () => {
  // play, pause, replay, seek
  it.each([
    [EXAM, "playing", [false, false, false, false]],
    [EXAM, "blocked", [true, false, false, false]],
    [EXAM, "loading", [false, false, false, false]],
    [EXAM, "error", [false, false, false, false]],
    [RELAXED, "playing", [false, true, true, true]],
    [RELAXED, "paused", [true, false, true, true]],
    [RELAXED, "loading", [false, false, false, true]],
    [RELAXED, "finished", [false, false, false, true]],
    [RELAXED, "error", [false, false, true, true]],
    [RELAXED, "blocked", [true, false, true, true]],
    [REPLAY_ONLY, "playing", [false, false, true, false]],
    [REPLAY_ONLY, "paused", [false, false, true, false]],
    [PAUSE_ONLY, "playing", [false, true, false, false]],
    [PAUSE_ONLY, "paused", [true, false, false, false]],
  ] as const)("%j while %s", (policy, status, [play, pause, replay, seek]) => {
    expect(audioControls(policy, status)).toEqual({ play, pause, replay, seek });
  });

  it.each([
    [EXAM, "strict"],
    [RELAXED, "free"],
    [REPLAY_ONLY, "free"],
    [PAUSE_ONLY, "free"],
  ] as const)("%j plays in %s mode", (policy, mode) => {
    expect(playerMode(policy)).toBe(mode);
  });
});

describe("the bar's texts", () => {
  it.each<[AudioStatus, string, string]>([
    ["loading", "waiting", "headphones"],
    ["blocked", "waiting", "headphones"],
    ["playing", "playing", "equaliser"],
    ["paused", "paused", "headphones"],
    ["error", "unavailable", "alertCircle"],
    ["finished", "review", "checkCircle"],
  ])("%s shows exam.audio.%s with the %s icon", (status, title, icon) => {
    expect(audioTitleKey(status)).toBe(title);
    expect(audioIcon(status)).toBe(icon);
  });

  it.each([
    [0, "0:00"],
    [7.99, "0:07"],
    [187.9, "3:07"],
    [286.7, "4:46"],
    [600, "10:00"],
    [Number.NaN, "0:00"],
    [-4, "0:00"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });

  it.each([
    [30, 0, 0],
    [30, 120, 0.25],
    [130, 120, 1],
    [-1, 120, 0],
  ])("%s of %s fills %s of the bar", (time, duration, fraction) => {
    expect(progressOf(time, duration)).toBe(fraction);
  });
});
