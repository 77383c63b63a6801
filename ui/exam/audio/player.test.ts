import { describe, expect, it } from "vitest";
import { writable } from "../../shell/store";
import type { LivePolicy, MediaRepair } from "../runtime";
import { createPlayer, INITIAL_PLAYER, type AudioOutput, type PlayerState } from "./player";

const EXAM: LivePolicy = { pause: false, replay: false };
const RELAXED: LivePolicy = { pause: true, replay: true };
const START = 1_700_000_000_000;
const LENGTHS = [286.7, 278.7, 339, 321.5];
const NAMES = ["part1.ogg", "part2.ogg", "part3.ogg", "part4.ogg"];
const KEY = "diraz.audio.practice.a1";

type PlayAnswer = "ok" | "NotAllowedError" | "NotSupportedError" | "held";

/** An audio element that plays only when told: its length arrives, time passes, it ends or fails. */
class FakeOutput extends EventTarget implements AudioOutput {
  #src = "";
  duration = Number.NaN;
  currentTime = 0;
  volume = 1;
  ended = false;
  error: unknown = null;
  paused = true;
  plays = 0;
  answer: PlayAnswer = "ok";
  loads = 0;

  get src(): string {
    return this.#src;
  }
  set src(value: string) {
    this.#src = value;
    this.duration = Number.NaN;
    this.ended = false;
    this.error = null;
    this.paused = true;
  }
  removeAttribute(): void {
    this.#src = "";
  }
  load(): void {
    this.loads += 1;
  }
  play(): Promise<void> {
    this.plays += 1;
    if (this.answer === "held") return new Promise(() => undefined);
    if (this.answer !== "ok") return Promise.reject(new DOMException("refused", this.answer));
    this.paused = false;
    this.emit("play");
    return Promise.resolve();
  }
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.emit("pause");
  }
  emit(type: string): void {
    this.dispatchEvent(new Event(type));
  }
  // What the recording does by itself.
  meta(length: number): void {
    this.duration = length;
    this.emit("loadedmetadata");
  }
  at(time: number): void {
    this.currentTime = time;
    this.emit("timeupdate");
  }
  end(): void {
    this.currentTime = this.duration;
    this.ended = true;
    this.paused = true;
    this.emit("pause");
    this.emit("ended");
  }
  fail(): void {
    this.error = { code: 4 };
    this.emit("error");
  }
}

class MemoryStorage {
  readonly items = new Map<string, string>();
  writes = 0;
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.writes += 1;
    this.items.set(key, value);
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
}

interface Setup {
  policy?: LivePolicy;
  media?: Record<string, string>;
  startedAt?: number;
  repair?: MediaRepair | null;
  probe?: (address: string) => Promise<number | null>;
  memory?: string;
}

function setup(options: Setup = {}) {
  let now = START;
  const output = new FakeOutput();
  const storage = new MemoryStorage();
  if (options.memory !== undefined) storage.items.set(KEY, options.memory);
  const state = writable<PlayerState>(INITIAL_PLAYER);
  const marks: number[] = [];
  const shown: number[] = [];
  const repairs: [string, string | null | undefined][] = [];
  let startedAt = options.startedAt;
  const media = options.media ?? Object.fromEntries(NAMES.map((name) => [name, `blob:${name}`]));
  const repair: MediaRepair | null =
    options.repair === undefined ? async (name) => `blob:fresh-${name}` : options.repair;
  const timers: (() => void)[] = [];
  const player = createPlayer({
    section: {
      kind: "practice",
      id: "a1",
      content: { parts: NAMES.map((audio) => ({ audio })) },
      media,
      policy: options.policy ?? EXAM,
      repair:
        repair &&
        (async (name, failed) => {
          repairs.push([name, failed]);
          return repair(name, failed);
        }),
    },
    output,
    audioStartedAt: () => startedAt,
    markStart: (time) => {
      marks.push(time);
      startedAt ??= time;
    },
    showPart: (part) => shown.push(part),
    probe: options.probe ?? (async (address) => LENGTHS[NAMES.findIndex((name) => address.endsWith(name))] ?? null),
    storage,
    now: () => now,
    state,
    after: (_ms, run) => {
      timers.push(run);
      return () => {
        const index = timers.indexOf(run);
        if (index >= 0) timers.splice(index, 1);
      };
    },
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    timers,
    player,
    output,
    storage,
    marks,
    shown,
    repairs,
    settle,
    state: () => state.get(),
    advance: (ms: number) => (now += ms),
    /** The recording's length arrives and playback starts. */
    async loaded(part: number) {
      output.meta(LENGTHS[part] ?? 60);
      await settle();
    },
  };
}

describe("a section played for the first time", () => {
  it("plays part by part, shows each part, marks the first start once and ends finished", async () => {
    const t = setup();
    await t.player.start();
    expect(t.state()).toEqual({ status: "loading", part: 0, time: 0, duration: 0 });
    expect(t.output.src).toBe("blob:part1.ogg");
    await t.loaded(0);
    expect(t.state().status).toBe("playing");
    expect(t.marks).toEqual([START]);

    for (let part = 0; part < 3; part += 1) {
      t.output.end();
      expect(t.output.src).toBe(`blob:${NAMES[part + 1]}`);
      expect(t.state()).toMatchObject({ status: "loading", part: part + 1 });
      await t.loaded(part + 1);
      expect(t.state()).toMatchObject({ status: "playing", part: part + 1 });
    }
    expect(t.shown).toEqual([0, 1, 2, 3]);
    // `markAudioStart` keeps the first time whatever is passed later.
    expect(t.marks).toHaveLength(4);

    t.output.end();
    expect(t.state()).toEqual({ status: "finished", part: 3, time: 321.5, duration: 321.5 });
  });

  it("a recording that can play without telling its length plays all the same", async () => {
    const t = setup({ policy: RELAXED, startedAt: START - 60_000, memory: '{"part":1,"time":40}' });
    await t.player.start();
    t.output.emit("canplay");
    await t.settle();
    expect(t.state()).toMatchObject({ status: "playing", part: 1 });
    expect(t.output.currentTime).toBe(37);
  });

  it("closing stops the recording, drops the source and resets the shared state", async () => {
    const t = setup();
    await t.player.start();
    await t.loaded(0);
    t.output.at(12);
    t.player.close();
    expect(t.output.paused).toBe(true);
    expect(t.output.src).toBe("");
    expect(t.state()).toEqual(INITIAL_PLAYER);
    // Events after the close change nothing.
    t.output.at(13);
    t.output.end();
    expect(t.state()).toEqual(INITIAL_PLAYER);
  });
});

describe("strict resume", () => {
  it("5 minutes played and 3 away resumes 8 minutes (less 2 s) after the first start, across the parts", async () => {
    const t = setup({ startedAt: START - 8 * 60_000 });
    await t.player.start();
    expect(t.state()).toMatchObject({ status: "loading", part: 1, duration: 278.7 });
    await t.loaded(1);
    expect(t.output.currentTime).toBeCloseTo(480 - 286.7 - 2, 6);
    expect(t.state().status).toBe("playing");
    expect(t.shown.at(-1)).toBe(1);
  });

  it("beyond the total length shows the recording finished and plays nothing", async () => {
    const t = setup({ startedAt: START - 30 * 60_000 });
    await t.player.start();
    expect(t.state()).toEqual({ status: "finished", part: 3, time: 321.5, duration: 321.5 });
    expect(t.shown).toEqual([3]);
    expect(t.output.plays).toBe(0);
    expect(t.output.src).toBe("");
  });

  it("plays a part whose length could not be found from its start", async () => {
    const t = setup({
      startedAt: START - 400_000,
      probe: async (address) => (address.endsWith("part2.ogg") ? null : (LENGTHS[0] ?? 0)),
    });
    await t.player.start();
    await t.loaded(1);
    expect(t.state()).toMatchObject({ status: "playing", part: 1 });
    expect(t.output.currentTime).toBe(0);
  });

  it("never writes a position memory", async () => {
    const t = setup();
    await t.player.start();
    await t.loaded(0);
    for (let second = 1; second <= 10; second += 1) {
      t.advance(1000);
      t.output.at(second);
    }
    expect(t.storage.writes).toBe(0);
  });
});

describe("free mode", () => {
  it("writes the position at most every 2 seconds and resumes from it less 3 seconds", async () => {
    const t = setup({ policy: RELAXED, startedAt: START - 60_000, memory: '{"part":2,"time":0}' });
    await t.player.start();
    await t.loaded(2);
    // Time updates every quarter second up to 2:10, then the candidate pauses and leaves.
    for (let time = 0.25; time <= 130; time += 0.25) {
      t.advance(250);
      t.output.at(time);
    }
    t.player.pause();
    expect(t.state().status).toBe("paused");
    expect(t.storage.writes).toBeLessThanOrEqual(130 / 2 + 1);
    const kept = JSON.parse(t.storage.getItem(KEY) ?? "null") as { part: number; time: number };
    expect(kept.part).toBe(2);
    t.player.close();

    const again = setup({ policy: RELAXED, startedAt: START - 60_000, memory: JSON.stringify(kept) });
    await again.player.start();
    await again.loaded(2);
    expect(again.state().part).toBe(2);
    expect(again.output.currentTime).toBeGreaterThanOrEqual(125);
    expect(again.output.currentTime).toBeLessThanOrEqual(127);
  });

  it("ignores an unreadable memory and starts at the beginning", async () => {
    const t = setup({ policy: RELAXED, startedAt: START - 60_000, memory: "{broken" });
    await t.player.start();
    await t.loaded(0);
    expect(t.state()).toMatchObject({ status: "playing", part: 0 });
    expect(t.output.currentTime).toBe(0);
  });

  it("removes the memory when the last part ends", async () => {
    const t = setup({ policy: RELAXED, startedAt: START - 60_000, memory: '{"part":3,"time":300}' });
    await t.player.start();
    await t.loaded(3);
    t.advance(3000);
    t.output.at(310);
    expect(t.storage.items.has(KEY)).toBe(true);
    t.output.end();
    expect(t.state().status).toBe("finished");
    expect(t.storage.items.has(KEY)).toBe(false);
  });

  it("pauses, plays, replays and seeks within the recording", async () => {
    const t = setup({ policy: RELAXED });
    await t.player.start();
    await t.loaded(0);
    t.player.pause();
    expect(t.state().status).toBe("paused");
    t.player.play();
    await t.settle();
    expect(t.state().status).toBe("playing");
    t.output.at(90);
    t.player.replay();
    expect(t.output.currentTime).toBe(0);
    t.player.seek(0.5);
    expect(t.output.currentTime).toBeCloseTo(286.7 / 2, 6);
    t.player.seek(1.5);
    expect(t.output.currentTime).toBeCloseTo(286.7 - 0.2, 6);
    t.player.seek(-1);
    expect(t.output.currentTime).toBe(0);
  });
});

describe("strict mode controls", () => {
  it("refuses pause, replay and seek", async () => {
    const t = setup();
    await t.player.start();
    await t.loaded(0);
    t.output.at(40);
    t.player.pause();
    t.player.replay();
    t.player.seek(0.9);
    expect(t.output.paused).toBe(false);
    expect(t.output.currentTime).toBe(40);
    expect(t.state().status).toBe("playing");
  });

  it("a replay-only policy offers replay but not seeking", async () => {
    const t = setup({ policy: { pause: false, replay: true } });
    await t.player.start();
    await t.loaded(0);
    t.output.at(40);
    t.player.seek(0.9);
    expect(t.output.currentTime).toBe(40);
    t.player.replay();
    expect(t.output.currentTime).toBe(0);
  });
});

describe("refusals and failures", () => {
  it("playback refused for want of a user action waits for Play", async () => {
    const t = setup();
    t.output.answer = "NotAllowedError";
    await t.player.start();
    await t.loaded(0);
    expect(t.state().status).toBe("blocked");
    expect(t.marks).toEqual([]);
    t.output.answer = "ok";
    t.player.play();
    await t.settle();
    expect(t.state().status).toBe("playing");
    expect(t.marks).toEqual([START]);
  });

  it("a start the web view holds back without an answer is taken as refused", async () => {
    const t = setup();
    t.output.answer = "held";
    await t.player.start();
    await t.loaded(0);
    expect(t.state().status).toBe("loading");
    for (const run of [...t.timers]) run();
    expect(t.state().status).toBe("blocked");
    t.output.answer = "ok";
    t.player.play();
    await t.settle();
    expect(t.state().status).toBe("playing");
  });

  it("a start that answers in time leaves nothing waiting", async () => {
    const t = setup();
    await t.player.start();
    await t.loaded(0);
    for (const run of [...t.timers]) run();
    expect(t.state().status).toBe("playing");
  });

  it("any other refusal is an error", async () => {
    const t = setup();
    t.output.answer = "NotSupportedError";
    await t.player.start();
    await t.loaded(0);
    expect(t.state()).toMatchObject({ status: "error", part: 0 });
  });

  it("a recording that fails is repaired once with its failed address, then shows the error", async () => {
    const t = setup();
    await t.player.start();
    await t.loaded(0);
    t.output.at(30);
    t.output.fail();
    await t.settle();
    expect(t.repairs).toEqual([["part1.ogg", "blob:part1.ogg"]]);
    expect(t.output.src).toBe("blob:fresh-part1.ogg");
    await t.loaded(0);
    expect(t.output.currentTime).toBe(30);
    expect(t.state().status).toBe("playing");

    t.output.fail();
    await t.settle();
    expect(t.repairs).toHaveLength(1);
    expect(t.state()).toMatchObject({ status: "error", part: 0 });
    expect(t.output.paused).toBe(true);
  });

  it("a recording missing from the media table is repaired at the start", async () => {
    const media = Object.fromEntries(NAMES.slice(1).map((name) => [name, `blob:${name}`]));
    const t = setup({ media });
    await t.player.start();
    expect(t.repairs).toEqual([["part1.ogg", null]]);
    expect(t.output.src).toBe("blob:fresh-part1.ogg");
  });

  it("when that repair gives nothing, reaching the part shows the error and asks no more", async () => {
    const media = Object.fromEntries(
      NAMES.filter((name) => name !== "part2.ogg").map((name) => [name, `blob:${name}`]),
    );
    const t = setup({ media, repair: async () => null });
    await t.player.start();
    await t.loaded(0);
    expect(t.state()).toMatchObject({ status: "playing", part: 0 });
    t.output.end();
    await t.settle();
    expect(t.state()).toMatchObject({ status: "error", part: 1 });
    expect(t.shown.at(-1)).toBe(1);
    expect(t.repairs).toEqual([["part2.ogg", null]]);
  });

  it("without a repair a failing recording shows the error at once", async () => {
    const t = setup({ repair: null });
    await t.player.start();
    t.output.fail();
    await t.settle();
    expect(t.state()).toMatchObject({ status: "error", part: 0 });
  });
});

describe("volume", () => {
  it.each([
    [0, 0],
    [0.35, 0.35],
    [1.4, 1],
    [-0.2, 0],
    [Number.NaN, 0],
  ])("%s sets the recording's volume to %s", (volume, expected) => {
    const t = setup();
    t.player.setVolume(volume);
    expect(t.output.volume).toBe(expected);
  });
});
