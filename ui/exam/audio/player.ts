// The Listening player: plays the parts' recordings one after another while the
// Listening exam screen is shown, under the section's listening policy. Strict mode
// plays once and, when the candidate comes back, finds the place the recording has
// reached by now; free mode remembers the position and lets the candidate pause,
// replay and seek. The state is one shared store that the audio bar and the body read.
// The recording itself is any object with the few members of an audio element used
// here, so the player is tested without a page.

import { readonly, writable, type Readable, type Writable } from "../../shell/store";
import type { LivePolicy, MediaRepair, MediaTable } from "../runtime";
import { audioControls, playerMode, type AudioStatus } from "./policy";
import { freeResume, parsePosition, positionKey, strictResume } from "./resume";

export interface PlayerState {
  readonly status: AudioStatus;
  /** The part being played, from 0. */
  readonly part: number;
  /** Position in the current recording, in seconds. */
  readonly time: number;
  /** Length of the current recording in seconds; 0 until known. */
  readonly duration: number;
}

export const INITIAL_PLAYER: PlayerState = Object.freeze({ status: "loading", part: 0, time: 0, duration: 0 });

const shared = writable<PlayerState>(INITIAL_PLAYER);

/** The state of the Listening player; back to its start whenever the exam screen closes. */
export const audioState: Readable<PlayerState> = readonly(shared);

/** The members of an audio element the player uses. */
export interface AudioOutput {
  src: string;
  currentTime: number;
  readonly duration: number;
  volume: number;
  readonly ended: boolean;
  /** Set when loading or decoding the current source failed. */
  readonly error: unknown;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  removeAttribute(name: "src"): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface PositionStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** What the player needs of the live section. */
export interface PlayerSection {
  readonly kind: string;
  readonly id: string;
  readonly content: { readonly parts: readonly { readonly audio?: string | null }[] };
  readonly media: MediaTable;
  readonly policy: LivePolicy;
  readonly repair?: MediaRepair | null;
}

export interface PlayerDeps {
  readonly section: PlayerSection;
  readonly output: AudioOutput;
  /** The current work record's first start of playback, in milliseconds. */
  readonly audioStartedAt: () => number | undefined;
  /** Records the first successful start (`markAudioStart`). */
  readonly markStart: (now: number) => void;
  /** Makes a part the exam screen's current block. */
  readonly showPart: (part: number) => void;
  /** The length of a recording from its metadata alone; null after an error or too long a wait. */
  readonly probe: (address: string) => Promise<number | null>;
  readonly storage: PositionStorage | null;
  readonly now: () => number;
  readonly state?: Writable<PlayerState>;
  /** Runs a function after a delay; returns what cancels it. */
  readonly after?: (ms: number, run: () => void) => () => void;
}

/**
 * A start the web view neither begins nor refuses within this time is taken as refused
 * for want of a user action: the web view may hold such a start back instead of refusing it.
 */
export const HELD_START_MS = 3000;

/** Position memory is written at most this often, in milliseconds. */
export const MEMORY_INTERVAL_MS = 2000;
/** Seeking stops this far before the end, so that a seek never ends the part by itself. */
const END_MARGIN = 0.2;

const errorName = (error: unknown): string =>
  typeof error === "object" && error !== null && "name" in error ? String(error.name) : "";

export function createPlayer(deps: PlayerDeps) {
  const { section, output } = deps;
  const state = deps.state ?? shared;
  const mode = playerMode(section.policy);
  const parts = section.content.parts;
  const names = parts.map((part) => (typeof part.audio === "string" ? part.audio : null));
  const addresses = names.map((name) => (name !== null ? (section.media[name] ?? null) : null));
  const lengths: (number | null)[] = parts.map(() => null);
  const repaired = new Set<number>();
  const memoryKey = positionKey(section.kind, section.id);

  let running = false;
  let closed = false;
  let source: string | null = null;
  let current = 0;
  // Where to go once the length of the recording is known; null when already there.
  let startAt: number | null = null;
  let lastWrite = Number.NEGATIVE_INFINITY;
  // Counts sources and repairs, so that a late answer about an earlier one is ignored.
  let generation = 0;

  const patch = (change: Partial<PlayerState>): void => state.update((value) => ({ ...value, ...change }));
  const lengthKnown = (): boolean => Number.isFinite(output.duration) && output.duration > 0;
  const knownLength = (): number => (lengthKnown() ? output.duration : (lengths[current] ?? 0));

  function fail(part: number): void {
    generation += 1;
    output.pause();
    patch({ status: "error", part });
  }

  const after =
    deps.after ??
    ((ms: number, run: () => void) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    });
  let cancelHeld: () => void = () => undefined;

  function begin(refusal: "blocked" | "auto"): void {
    const mine = generation;
    let settled = false;
    cancelHeld();
    cancelHeld = after(HELD_START_MS, () => {
      if (!settled && mine === generation && running && state.get().status === "loading") patch({ status: "blocked" });
    });
    output.play().then(
      () => {
        settled = true;
        if (mine !== generation || !running) return;
        deps.markStart(deps.now());
        patch({ status: "playing" });
      },
      (error: unknown) => {
        settled = true;
        if (mine !== generation || !running) return;
        const name = errorName(error);
        // An interrupted start (a pause or a new source) is no refusal, and a source that
        // failed to load is repaired from its error event.
        if (name === "AbortError" || output.error) return;
        patch({ status: refusal === "blocked" || name === "NotAllowedError" ? "blocked" : "error" });
      },
    );
  }

  function playPart(part: number, time: number): void {
    current = part;
    deps.showPart(part);
    const address = addresses[part] ?? null;
    if (address === null) {
      void repairPart(part, time);
      return;
    }
    generation += 1;
    source = address;
    output.src = address;
    output.currentTime = 0;
    startAt = time;
    state.set({ status: "loading", part, time, duration: lengths[part] ?? 0 });
    if (lengthKnown()) onLength();
  }

  async function repairPart(part: number, time: number): Promise<void> {
    const name = names[part] ?? null;
    if (repaired.has(part) || !section.repair || name === null) {
      fail(part);
      return;
    }
    repaired.add(part);
    generation += 1;
    patch({ status: "loading", part });
    let fresh: string | null | undefined = null;
    try {
      fresh = await section.repair(name, addresses[part] ?? source);
    } catch {
      fresh = null;
    }
    if (!running || current !== part) return;
    if (fresh) {
      addresses[part] = fresh;
      playPart(part, time);
    } else {
      fail(part);
    }
  }

  function onLength(): void {
    if (!running || source === null) return;
    if (lengthKnown()) lengths[current] = output.duration;
    if (startAt === null || !lengthKnown()) return;
    const at = startAt;
    startAt = null;
    if (at > 0) output.currentTime = Math.min(at, output.duration - END_MARGIN);
    begin("auto");
  }

  // A recording that can play but never told its length is played all the same.
  function onReady(): void {
    if (!running || source === null || startAt === null || lengthKnown()) return;
    const at = startAt;
    startAt = null;
    if (at > 0) output.currentTime = at;
    begin("auto");
  }

  function onTime(): void {
    if (!running || source === null || startAt !== null) return;
    const time = output.currentTime;
    patch({ time, duration: knownLength() });
    if (mode !== "free" || state.get().status !== "playing") return;
    const now = deps.now();
    if (now - lastWrite <= MEMORY_INTERVAL_MS) return;
    lastWrite = now;
    try {
      deps.storage?.setItem(memoryKey, JSON.stringify({ part: current, time }));
    } catch {
      // A full or missing local storage only costs the position memory.
    }
  }

  function onEnded(): void {
    if (!running || source === null) return;
    if (current + 1 < parts.length) {
      playPart(current + 1, 0);
      return;
    }
    const duration = knownLength();
    patch({ status: "finished", time: duration, duration });
    try {
      deps.storage?.removeItem(memoryKey);
    } catch {
      // Nothing to forget.
    }
  }

  function onError(): void {
    if (!running || source === null) return;
    const { status, time } = state.get();
    if (status === "error") return;
    void repairPart(current, status === "loading" ? time : output.currentTime || time);
  }

  function onPause(): void {
    if (!running || output.ended) return;
    if (state.get().status === "playing") patch({ status: "paused" });
  }

  function onPlay(): void {
    if (!running) return;
    const { status } = state.get();
    if (status === "paused" || status === "blocked") patch({ status: "playing" });
  }

  const listeners: [string, () => void][] = [
    ["loadedmetadata", onLength],
    ["durationchange", onLength],
    ["canplay", onReady],
    ["timeupdate", onTime],
    ["ended", onEnded],
    ["error", onError],
    ["pause", onPause],
    ["play", onPlay],
  ];

  function readMemory(): string | null {
    try {
      return deps.storage?.getItem(memoryKey) ?? null;
    } catch {
      return null;
    }
  }

  /** Starts the player when the Listening screen opens. */
  async function start(): Promise<void> {
    if (running || closed) return;
    running = true;
    for (const [type, listener] of listeners) output.addEventListener(type, listener);
    state.set(INITIAL_PLAYER);

    const missing = names.flatMap((name, part) => (name !== null && addresses[part] === null ? [part] : []));
    if (missing.length > 0 && section.repair) {
      const repair = section.repair;
      await Promise.all(
        missing.map(async (part) => {
          repaired.add(part);
          try {
            addresses[part] = (await repair(names[part] ?? "", null)) || null;
          } catch {
            // The part stays without an address and shows the error when it is reached.
          }
        }),
      );
      if (!running) return;
    }

    const startedAt = deps.audioStartedAt();
    if (startedAt === undefined) {
      playPart(0, 0);
      return;
    }
    if (mode === "free") {
      const place = freeResume(parsePosition(readMemory()), parts.length);
      playPart(place.part, place.time);
      return;
    }
    const found = await Promise.all(addresses.map((address) => (address === null ? null : deps.probe(address))));
    if (!running) return;
    found.forEach((length, part) => (lengths[part] = length));
    const place = strictResume(found, (deps.now() - startedAt) / 1000);
    if (place.kind === "play") {
      playPart(place.part, place.time);
      return;
    }
    current = place.part;
    deps.showPart(place.part);
    const duration = found[place.part] ?? 0;
    state.set({ status: "finished", part: place.part, time: duration, duration });
  }

  /** Stops playback, lets the recording go and resets the shared state. */
  function close(): void {
    if (closed) return;
    closed = true;
    running = false;
    generation += 1;
    cancelHeld();
    for (const [type, listener] of listeners) output.removeEventListener(type, listener);
    output.pause();
    output.removeAttribute("src");
    output.load();
    source = null;
    state.set(INITIAL_PLAYER);
  }

  return {
    state: readonly(state),
    mode,
    start,
    close,
    /** Starts playback (after a refusal, or to resume from a pause). */
    play(): void {
      if (!running) return;
      const { status } = state.get();
      if (status === "blocked" && source === null) {
        playPart(current, 0);
        if (source === null) return;
        startAt = null;
      }
      begin("blocked");
    },
    pause(): void {
      if (running && section.policy.pause) output.pause();
    },
    /** The current part again from its start. */
    replay(): void {
      if (!running || !section.policy.replay) return;
      const { status } = state.get();
      if (source === null || status === "error") {
        playPart(current, 0);
        return;
      }
      output.currentTime = 0;
      patch({ time: 0 });
      begin("auto");
    },
    /** Moves to a fraction of the current recording. */
    seek(fraction: number): void {
      if (!running || !audioControls(section.policy, state.get().status).seek || !lengthKnown()) return;
      const length = output.duration;
      const time = Math.min(Math.max(0, fraction * length), length - END_MARGIN);
      output.currentTime = time;
      patch({ time });
    },
    setVolume(volume: number): void {
      output.volume = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 0));
    },
  };
}

export type Player = ReturnType<typeof createPlayer>;
