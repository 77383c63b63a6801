// Every practice test's recordings must last exactly as long as its transcript says,
// so that the `at` times shown and used for the transcript fall where the
// lines are spoken. The lengths are read from the Ogg Opus files themselves.

import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { catalogue, SOUNDCHECK_PATH } from "./catalogue";

const assets = resolve(dirname(fileURLToPath(import.meta.url)), "../assets");

interface OpusStream {
  channels: number;
  inputRate: number;
  preSkip: number;
  /** Granule position of the last page: samples at 48 kHz, pre-skip included. */
  lastGranule: bigint;
  endOfStream: boolean;
}

/**
 * Walks the pages of a single-stream Ogg file (RFC 3533) and reads the Opus
 * identification header (RFC 7845). Throws on anything that is not a
 * well-formed page sequence.
 */
function readOpus(bytes: Buffer): OpusStream {
  let offset = 0;
  let head: Buffer | null = null;
  let lastGranule = -1n;
  let endOfStream = false;
  while (offset < bytes.length) {
    if (bytes.toString("latin1", offset, offset + 4) !== "OggS") throw new Error(`no page at byte ${offset}`);
    if (bytes[offset + 4] !== 0) throw new Error(`unknown Ogg version at byte ${offset}`);
    const flags = bytes.readUInt8(offset + 5);
    const granule = bytes.readBigInt64LE(offset + 6);
    const segments = bytes.readUInt8(offset + 26);
    let size = 0;
    for (let i = 0; i < segments; i += 1) size += bytes.readUInt8(offset + 27 + i);
    const body = offset + 27 + segments;
    if (body + size > bytes.length) throw new Error(`page at byte ${offset} runs past the end`);
    if (head === null) head = bytes.subarray(body, body + size);
    // A page on which no packet ends carries granule position -1.
    if (granule !== -1n) lastGranule = granule;
    endOfStream = (flags & 4) !== 0;
    offset = body + size;
  }
  if (head === null || head.toString("latin1", 0, 8) !== "OpusHead") throw new Error("not an Opus stream");
  return {
    channels: head.readUInt8(9),
    preSkip: head.readUInt16LE(10),
    inputRate: head.readUInt32LE(12),
    lastGranule,
    endOfStream,
  };
}

function seconds(stream: OpusStream): number {
  return Number(stream.lastGranule - BigInt(stream.preSkip)) / 48000;
}

// Each test's Listening parts with their recordings and transcript parts.
const parts = await Promise.all(
  catalogue.map(async (entry) => {
    const [document, transcript] = await Promise.all([entry.load(), entry.transcript()]);
    return (document.listening?.parts ?? []).map((part) => ({
      entry,
      part,
      said: transcript.parts.find((p) => p.number === part.number),
    }));
  }),
).then((lists) => lists.flat());

describe("practice recordings", () => {
  it.each(parts.map((row) => [row.entry.id, row.part.audio, row] as const))(
    "%s: %s lasts as long as its transcript part",
    (_, audio, { entry, said }) => {
      if (!said) throw new Error(`${entry.id}: ${audio} has no transcript part`);
      const stream = readOpus(readFileSync(resolve(assets, entry.media(audio))));
      expect(stream.endOfStream).toBe(true);
      expect(stream.inputRate).toBe(48000);
      expect(stream.channels).toBe(1);
      expect(Math.abs(seconds(stream) - said.seconds)).toBeLessThanOrEqual(0.1);
      // The last line starts inside the recording.
      expect(said.lines.at(-1)?.at ?? Infinity).toBeLessThan(seconds(stream));
    },
  );

  it("soundcheck.ogg lasts about 14.7 s", () => {
    const stream = readOpus(readFileSync(resolve(assets, SOUNDCHECK_PATH)));
    expect(stream.inputRate).toBe(48000);
    expect(Math.abs(seconds(stream) - 14.7)).toBeLessThanOrEqual(0.1);
  });
});
