import { describe, expect, it } from "vitest";
import { createSamplePlayer, type SampleOutput } from "./sample";

class FakeSample extends EventTarget implements SampleOutput {
  volume = 1;
  currentTime = 5;
  paused = true;
  constructor(
    readonly address: string,
    private readonly refuse: boolean,
  ) {
    super();
  }
  play(): Promise<void> {
    if (this.refuse) return Promise.reject(new DOMException("refused", "NotSupportedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
  finish(type: "ended" | "error"): void {
    this.dispatchEvent(new Event(type));
  }
}

function setup({
  load = async () => "blob:sample",
  refuse = false,
}: { load?: () => Promise<string>; refuse?: boolean } = {}) {
  const outputs: FakeSample[] = [];
  const player = createSamplePlayer({
    load,
    log: () => undefined,
    output: (address) => {
      const output = new FakeSample(address, refuse);
      outputs.push(output);
      return output;
    },
  });
  return { player, outputs, settle: () => new Promise((resolve) => setTimeout(resolve, 0)) };
}

describe("sound-check sample", () => {
  it.each<["ended" | "error"]>([["ended"], ["error"]])(
    "plays from the start at the chosen volume, once at a time, and is idle again after %s",
    async (end) => {
      const t = setup();
      const first = t.player.play(0.35);
      expect(t.player.playing.get()).toBe(true);
      await first;
      await t.player.play(0.35);
      expect(t.outputs).toHaveLength(1);
      const [sample] = t.outputs;
      expect(sample).toMatchObject({ address: "blob:sample", volume: 0.35, currentTime: 0, paused: false });
      t.player.setVolume(0);
      expect(sample?.volume).toBe(0);
      sample?.finish(end);
      expect(t.player.playing.get()).toBe(false);
      await t.player.play(0.8);
      expect(t.outputs).toHaveLength(2);
    },
  );

  it("is idle again when the sample cannot be loaded or is refused", async () => {
    const failing = setup({ load: () => Promise.reject(new Error("missing")) });
    await failing.player.play(1);
    expect(failing.player.playing.get()).toBe(false);
    expect(failing.outputs).toHaveLength(0);

    const refused = setup({ refuse: true });
    await refused.player.play(1);
    await refused.settle();
    expect(refused.player.playing.get()).toBe(false);
  });

  it("stops the sample when its screen closes, also while it is still loading", async () => {
    const t = setup();
    await t.player.play(1);
    t.player.stop();
    expect(t.outputs[0]?.paused).toBe(true);
    expect(t.player.playing.get()).toBe(false);

    let release: (address: string) => void = () => undefined;
    const slow = setup({ load: () => new Promise((resolve) => (release = resolve)) });
    const pending = slow.player.play(1);
    slow.player.stop();
    release("blob:late");
    await pending;
    expect(slow.outputs).toHaveLength(0);
    expect(slow.player.playing.get()).toBe(false);
  });
});
