// The sound-check sample: fetched once for the run and played from its bytes (the
// page's own asset addresses are not playable by an audio element), from its start,
// one play at a time. Each sound check owns one sample player and stops it when its
// screen closes.

import { SOUNDCHECK_PATH } from "../../content/catalogue";
import { readonly, writable } from "../../shell/store";

/** The members of an audio element the sample player uses. */
export interface SampleOutput {
  volume: number;
  currentTime: number;
  play(): Promise<void>;
  pause(): void;
  addEventListener(type: "ended" | "error", listener: () => void): void;
}

export interface SamplePlayerDeps {
  /** A playable address of the sample. */
  readonly load: () => Promise<string>;
  readonly output: (address: string) => SampleOutput;
  readonly log?: (message: string, error: unknown) => void;
}

export function createSamplePlayer(deps: SamplePlayerDeps) {
  const playing = writable(false);
  let current: SampleOutput | null = null;
  // Counts plays, so that a late answer about a stopped one is ignored.
  let generation = 0;

  function stop(): void {
    generation += 1;
    current?.pause();
    current = null;
    playing.set(false);
  }

  /** Plays the sample from its start; nothing while it plays. */
  async function play(volume: number): Promise<void> {
    if (playing.get()) return;
    playing.set(true);
    const mine = (generation += 1);
    let address: string;
    try {
      address = await deps.load();
    } catch (error) {
      (deps.log ?? console.error)("The sound-check sample could not be loaded", error);
      if (mine === generation) stop();
      return;
    }
    if (mine !== generation) return;
    const output = deps.output(address);
    output.volume = volume;
    output.currentTime = 0;
    const ended = (): void => {
      if (mine === generation) stop();
    };
    output.addEventListener("ended", ended);
    output.addEventListener("error", ended);
    current = output;
    output.play().catch(ended);
  }

  return {
    /** True from the press until the sample ends or fails. */
    playing: readonly(playing),
    play,
    stop,
    setVolume(volume: number): void {
      if (current) current.volume = Math.min(1, Math.max(0, volume));
    },
  };
}

export type SamplePlayer = ReturnType<typeof createSamplePlayer>;

let sampleAddress: Promise<string> | null = null;

/** The sample's object address, fetched once for the run; a failed fetch is tried again next time. */
export function sampleSource(): Promise<string> {
  if (sampleAddress === null) {
    const loading = fetch(SOUNDCHECK_PATH)
      .then((answer) => {
        if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
        return answer.blob();
      })
      .then((blob) => URL.createObjectURL(blob));
    sampleAddress = loading;
    loading.catch(() => {
      if (sampleAddress === loading) sampleAddress = null;
    });
  }
  return sampleAddress;
}

/** A sample player of the page. */
export function pageSamplePlayer(): SamplePlayer {
  return createSamplePlayer({ load: sampleSource, output: (address) => new Audio(address) });
}
