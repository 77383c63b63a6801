// What the listening policy lets the candidate do with the recording, and how the
// audio bar shows each state of the player. Plain logic, read by the bar and tested
// without a page.

import type { LivePolicy } from "../runtime";

export type AudioStatus = "loading" | "playing" | "paused" | "blocked" | "error" | "finished";

/** Free mode keeps the position and lets the candidate act; strict mode plays once. */
export type PlayerMode = "free" | "strict";

export function playerMode(policy: LivePolicy): PlayerMode {
  return policy.pause || policy.replay ? "free" : "strict";
}

export interface AudioControls {
  /** The primary Play button. */
  readonly play: boolean;
  readonly pause: boolean;
  /** "Replay this part". */
  readonly replay: boolean;
  /** The progress bar seeks when clicked; otherwise it only shows progress. */
  readonly seek: boolean;
}

/** The controls the bar offers under a policy in a state of the player. */
export function audioControls(policy: LivePolicy, status: AudioStatus): AudioControls {
  return {
    play: status === "blocked" || (policy.pause && status === "paused"),
    pause: policy.pause && status === "playing",
    replay: policy.replay && status !== "finished" && status !== "loading",
    seek: policy.pause && policy.replay,
  };
}

export type AudioIcon = "equaliser" | "checkCircle" | "alertCircle" | "headphones";

export function audioIcon(status: AudioStatus): AudioIcon {
  if (status === "playing") return "equaliser";
  if (status === "finished") return "checkCircle";
  if (status === "error") return "alertCircle";
  return "headphones";
}

/** The catalog key (under `exam.audio`) of the bar's title. */
export function audioTitleKey(status: AudioStatus): "review" | "unavailable" | "paused" | "waiting" | "playing" {
  switch (status) {
    case "finished":
      return "review";
    case "error":
      return "unavailable";
    case "paused":
      return "paused";
    case "playing":
      return "playing";
    default:
      return "waiting";
  }
}

/** Seconds as minutes and two-digit seconds, rounded down: 187.9 → "3:07". */
export function clockText(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** The part of the recording played, from 0 to 1; 0 while the length is unknown. */
export function progressOf(time: number, duration: number): number {
  if (!(duration > 0)) return 0;
  return Math.min(1, Math.max(0, time / duration));
}
