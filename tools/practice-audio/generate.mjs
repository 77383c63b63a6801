#!/usr/bin/env node
// Generates the built-in practice test's recordings from its transcript.
//
//   node tools/practice-audio/generate.mjs fit     lays the lines out in time and
//                                                  writes their `at` values back
//                                                  into the transcript module
//   node tools/practice-audio/generate.mjs build   writes part1.ogg ... part4.ogg
//                                                  and soundcheck.ogg
//
// Speech comes from espeak-ng, resampling from sox and encoding from opusenc
// (Debian packages espeak-ng, sox and opus-tools). Every line is synthesised on
// its own, its leading and trailing silence trimmed, and placed so that its
// first sound falls exactly on its `at` time; the recording is padded with
// silence to the part's `seconds`. The transcript module stays the source of
// truth: `build` refuses to write a recording whose lines would overlap or run
// past its end.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const transcriptPath = join(root, "ui/content/academic1/transcript.ts");
const outDir = join(root, "ui/assets/practice/academic-1");
const soundcheckPath = join(root, "ui/assets/practice/soundcheck.ogg");
const cacheDir = join(tmpdir(), "diraz-practice-audio");

const RATE = 48000;
const BITRATE_KBPS = 24;
// Anything quieter than this (on a 16-bit scale) counts as silence when a
// synthesised line is trimmed.
const SILENCE_THRESHOLD = 300;
// A line must end this long before the next line starts.
const MIN_GAP_SECONDS = 0.3;

// One narrator for all parts; every other speaker has a voice of its own that
// differs from the others in the same part in variant, pitch or speed.
const NARRATOR = { voice: "en-gb-x-rp+m3", pitch: 38, speed: 150 };
const VOICES = {
  1: {
    Narrator: NARRATOR,
    Assistant: { voice: "en-gb+f3", pitch: 62, speed: 158 },
    Customer: { voice: "en-us+m1", pitch: 48, speed: 160 },
  },
  2: {
    Narrator: NARRATOR,
    "Park officer": { voice: "en-gb-scotland+f2", pitch: 55, speed: 170 },
  },
  3: {
    Narrator: NARRATOR,
    "Dr Okafor": { voice: "en-gb-x-rp+m5", pitch: 30, speed: 150 },
    Maya: { voice: "en-gb+f4", pitch: 66, speed: 162 },
    Tom: { voice: "en-us+m2", pitch: 50, speed: 162 },
  },
  4: {
    Narrator: NARRATOR,
    Lecturer: { voice: "en-us+m7", pitch: 44, speed: 138 },
  },
};

const SOUNDCHECK = {
  seconds: 14.7,
  at: 0.4,
  text: "This is a sound check. You should hear this voice clearly and at a comfortable level. If you cannot, adjust the volume now.",
};

// The transcript is written for readers; these spell out what the synthesiser
// would otherwise read wrongly ("£80" as "pound eighty").
function spoken(text) {
  return text
    .replace(/£(\d+)/g, "$1 pounds")
    .replace(/\b1998\b/g, "nineteen ninety-eight");
}

async function loadTranscript() {
  const require = createRequire(join(root, "ui/package.json"));
  const ts = require("typescript");
  const source = readFileSync(transcriptPath, "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  mkdirSync(cacheDir, { recursive: true });
  const file = join(cacheDir, `transcript-${hash(outputText)}.mjs`);
  writeFileSync(file, outputText);
  const module = await import(pathToFileURL(file).href);
  return module.transcript;
}

function hash(text) {
  return createHash("sha256").update(text).digest("hex").slice(0, 16);
}

function run(command, args) {
  execFileSync(command, args, { stdio: ["ignore", "ignore", "inherit"] });
}

/** Reads the samples of a 16-bit mono PCM WAV file. */
function readWav(file) {
  const bytes = readFileSync(file);
  let offset = 12;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString("ascii", offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    if (id === "data") {
      const end = Math.min(bytes.length, offset + 8 + size);
      const data = bytes.subarray(offset + 8, end);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.length & ~1)));
    }
    offset += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

function writeWav(file, samples) {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + samples.length * 2, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(samples.length * 2, 40);
  writeFileSync(file, Buffer.concat([header, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength)]));
}

/** Synthesises one line at 48 kHz with its silence trimmed; cached by voice and text. */
function synthesise(voice, text) {
  const key = hash(JSON.stringify([voice, text]));
  const raw = join(cacheDir, `${key}.raw.wav`);
  const resampled = join(cacheDir, `${key}.48k.wav`);
  if (!existsSync(resampled)) {
    run("espeak-ng", ["-v", voice.voice, "-p", String(voice.pitch), "-s", String(voice.speed), "-w", raw, spoken(text)]);
    run("sox", ["-D", raw, "-c", "1", "-b", "16", resampled, "gain", "-3", "rate", String(RATE)]);
  }
  const samples = readWav(resampled);
  let first = 0;
  while (first < samples.length && Math.abs(samples[first]) < SILENCE_THRESHOLD) first += 1;
  let last = samples.length - 1;
  while (last > first && Math.abs(samples[last]) < SILENCE_THRESHOLD) last -= 1;
  // Keep a few milliseconds after the last loud sample so the sound decays.
  return samples.subarray(first, Math.min(samples.length, last + 1 + RATE / 50));
}

function voiceOf(part, speaker) {
  const voice = VOICES[part.number]?.[speaker];
  if (!voice) throw new Error(`Part ${part.number}: no voice for speaker "${speaker}"`);
  return voice;
}

// Where the candidate is given time to read questions, the recording pauses
// longer; the pauses take up whatever time the speech leaves free.
const isReadingPause = (line) => line.speaker === "Narrator" && /look at questions/.test(line.text);
const isLeadIn = (line) => line.speaker === "Narrator" && /^Now listen/.test(line.text);
const isClosing = (line) => line.speaker === "Narrator" && /^That is the end/.test(line.text);

/** Chooses `at` times for the lines of one part from their synthesised lengths. */
function layout(part, durations) {
  const lines = part.lines;
  const conversational = Object.keys(part.speakers).length > 2;
  const gaps = lines.slice(0, -1).map((line, index) => {
    const next = lines[index + 1];
    if (isReadingPause(line)) return { reading: true, seconds: 0 };
    if (isLeadIn(line)) return { reading: false, seconds: 1.4 };
    if (next && (isClosing(next) || isReadingPause(next))) return { reading: false, seconds: 2.0 };
    return { reading: false, seconds: conversational ? 0.75 : 1.3 };
  });
  const tail = 2.0;
  const speech = durations.reduce((sum, d) => sum + d, 0);
  const fixed = gaps.reduce((sum, gap) => sum + gap.seconds, 0);
  const readingCount = gaps.filter((gap) => gap.reading).length;
  const free = part.seconds - 0.4 - speech - fixed - tail;
  if (free < readingCount * 8) {
    throw new Error(
      `Part ${part.number}: the speech takes ${speech.toFixed(1)} s and leaves ${free.toFixed(1)} s for ` +
        `${readingCount} reading pauses; shorten the lines or raise the speaking rate`,
    );
  }
  // Reading pauses are capped; anything beyond the cap widens the other gaps.
  const cap = 30;
  const reading = Math.min(cap, free / readingCount);
  const spare = free - reading * readingCount;
  const ordinary = gaps.filter((gap) => !gap.reading).length;
  const extra = Math.min(0.6, spare / ordinary);
  let at = 0.4;
  return lines.map((line, index) => {
    const start = Math.round(at * 10) / 10;
    const gap = gaps[index];
    const duration = durations[index] ?? 0;
    if (gap) at = start + duration + (gap.reading ? reading : gap.seconds + extra);
    return start;
  });
}

async function fit() {
  const transcript = await loadTranscript();
  const times = [];
  for (const part of transcript.parts) {
    const durations = part.lines.map((line) => synthesise(voiceOf(part, line.speaker), line.text).length / RATE);
    const ats = layout(part, durations);
    const end = (ats.at(-1) ?? 0) + (durations.at(-1) ?? 0);
    console.log(
      `Part ${part.number}: speech ${durations.reduce((a, b) => a + b, 0).toFixed(1)} s, ` +
        `last line ends at ${end.toFixed(1)} s of ${part.seconds} s`,
    );
    times.push(...ats);
  }
  let source = readFileSync(transcriptPath, "utf8");
  let index = 0;
  source = source.replace(/\bat: [0-9.]+/g, (match) => {
    const value = times[index++];
    return value === undefined ? match : `at: ${Number(value.toFixed(1))}`;
  });
  if (index !== times.length) throw new Error(`found ${index} line times for ${times.length} lines`);
  writeFileSync(transcriptPath, source);
}

/** Mixes placed lines into one recording of exactly `seconds` and encodes it. */
function render(name, seconds, placed, serial) {
  const total = Math.round(seconds * RATE);
  const mix = new Int16Array(total);
  for (const { at, samples } of placed) {
    const start = Math.round(at * RATE);
    if (start + samples.length > total) throw new Error(`${name}: a line runs past the end`);
    mix.set(samples, start);
  }
  const wav = join(cacheDir, `${name}.wav`);
  writeWav(wav, mix);
  const out = name === "soundcheck" ? soundcheckPath : join(outDir, `${name}.ogg`);
  mkdirSync(dirname(out), { recursive: true });
  // A fixed stream serial number keeps the output identical from run to run.
  run("opusenc", [
    "--quiet",
    "--bitrate", String(BITRATE_KBPS),
    "--comp", "10",
    "--serial", String(serial),
    "--title", name,
    wav,
    out,
  ]);
  console.log(`${out}: ${seconds} s`);
}

async function build() {
  const transcript = await loadTranscript();
  for (const part of transcript.parts) {
    const placed = part.lines.map((line) => ({
      at: line.at,
      samples: synthesise(voiceOf(part, line.speaker), line.text),
    }));
    placed.forEach((line, index) => {
      const next = placed[index + 1];
      const end = line.at + line.samples.length / RATE;
      const limit = next ? next.at - MIN_GAP_SECONDS : part.seconds;
      if (end > limit) {
        throw new Error(`Part ${part.number}, line ${index + 1} ends at ${end.toFixed(2)} s, after ${limit.toFixed(2)} s; run "fit"`);
      }
    });
    render(`part${part.number}`, part.seconds, placed, 1000 + part.number);
  }
  const sample = synthesise(NARRATOR, SOUNDCHECK.text);
  render("soundcheck", SOUNDCHECK.seconds, [{ at: SOUNDCHECK.at, samples: sample }], 1000);
}

mkdirSync(cacheDir, { recursive: true });
const command = process.argv[2];
if (command === "fit") await fit();
else if (command === "build") await build();
else {
  console.error("usage: generate.mjs fit|build");
  process.exit(2);
}
