import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UPLOAD_DELAY_MS } from "./answers";
import { createRehearsal, RESTORE_AFTER_MS, type RehearsalPhase } from "./rehearsal";

function rehearse() {
  const r = createRehearsal({
    now: () => Date.now(),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    schedule: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
  });
  const phases: RehearsalPhase[] = [];
  const states: string[] = [];
  r.phase.subscribe((p) => phases.push(p));
  r.sync.subscribe((s) => states.push(s));
  return { r, phases, states };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the rehearsal of a lost connection", () => {
  it("cuts the stand-in off after the first save, shows offline, brings it back and ends with every answer held", async () => {
    const { r, phases, states } = rehearse();
    r.answer(1, "blue");
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(r.held().answers).toEqual({ "1": "blue" });
    expect(phases.at(-1)).toBe("cut");

    r.answer(2, "seven");
    r.answer(3, "Tashkent");
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    expect(states.at(-1)).toBe("offline");
    expect(r.held().answers).toEqual({ "1": "blue" });
    expect(r.lost()).toBe(2);

    await vi.advanceTimersByTimeAsync(RESTORE_AFTER_MS);
    expect(phases).toEqual(["ready", "first", "cut", "offline", "back", "done"]);
    expect(states.at(-1)).toBe("saved");
    expect(r.held()).toEqual({ answers: { "1": "blue", "2": "seven", "3": "Tashkent" }, seq: 3 });
    expect(r.lost()).toBe(0);
    r.stop();
  });

  it("stops uploading and restoring when the check closes", async () => {
    const { r } = rehearse();
    r.answer(1, "a");
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    r.answer(2, "b");
    await vi.advanceTimersByTimeAsync(UPLOAD_DELAY_MS);
    r.stop();
    const before = r.requests.get();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.requests.get()).toBe(before);
  });
});
