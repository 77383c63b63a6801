#!/usr/bin/env node
// Generates a practice test's recordings from the transcript in its source.
//
//   node tools/practice-audio/generate.mjs fit FOLDER     lays the lines out in time and
//                                                        writes their [at] times back
//                                                        into FOLDER/transcript.txt
//   node tools/practice-audio/generate.mjs build FOLDER   writes the recordings the
//                                                        Listening parts name
//   node tools/practice-audio/generate.mjs soundcheck     writes ui/assets/practice/soundcheck.ogg
//
// The transcript is read through diraz-compile-test (build/diraz-compile-test, or
// DIRAZ_COMPILE_TEST), so it is checked as the application reads it: each part's
// length, its speakers with the espeak-ng voice, pitch and speed each is read in
// (no two alike in a part), and its lines with their start times.
// Speech comes from espeak-ng, resampling from sox and encoding from opusenc
// (Debian packages espeak-ng, sox and opus-tools). Every line is synthesised on
// its own, its leading and trailing silence trimmed, and placed so that its
// first sound falls exactly on its `at` time; the recording is padded with
// silence to the part's length. The source stays the source of truth: `build`
// refuses to write a recording whose lines would overlap or run past its end.

import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const soundcheckPath = join(root, "ui/assets/practice/soundcheck.ogg");
const cacheDir = join(tmpdir(), "diraz-practice-audio");
const compiler = process.env.DIRAZ_COMPILE_TEST ?? join(root, "build/diraz-compile-test");

const RATE = 48000;
const BITRATE_KBPS = 24;
// Anything quieter than this (on a 16-bit scale) counts as silence when a
// synthesised line is trimmed.
const SILENCE_THRESHOLD = 300;
// A line must end this long before the next line starts.
const MIN_GAP_SECONDS = 0.3;

// The sound check's voice: the narrator's of the built-in tests.
const NARRATOR = { voice: "en-gb-x-rp+m3", pitch: 38, speed: 150 };

const SOUNDCHECK = {
  seconds: 14.7,
  at: 0.4,
  text: "This is a sound check. You should hear this voice clearly and at a comfortable level. If you cannot, adjust the volume now.",
};

const DECADES = ["", "tens", "twenties", "thirties", "forties", "fifties", "sixties", "seventies", "eighties", "nineties"];

// The transcript is written for readers; these spell out what the synthesiser
// would otherwise read wrongly ("£80" as "pound eighty").
function spoken(text) {
  return text
    .replace(/£(\d+)/g, "$1 pounds")
    .replace(/\b19([1-9])0s\b/g, (_, tens) => `nineteen ${DECADES[Number(tens)]}`)
    .replace(/\b1998\b/g, "nineteen ninety-eight");
}

/** The test's package and transcript, as diraz-compile-test reads them from the source. */
function loadSource(folder) {
  if (!existsSync(compiler)) throw new Error(`${compiler} is missing: ninja -C build diraz-compile-test`);
  const companion = join(cacheDir, `companion-${process.pid}.json`);
  const packageText = execFileSync(compiler, ["--no-media-check", "--companion", companion, folder], {
    encoding: "utf8",
    stdio: ["ignore", "pipe", "inherit"],
  });
  const { transcript } = JSON.parse(readFileSync(companion, "utf8"));
  if (!transcript) throw new Error(`${folder} has no transcript.txt`);
  const parts = JSON.parse(packageText).listening.parts;
  return transcript.parts.map((part, index) => ({ ...part, audio: parts[index].audio }));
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
  const voice = part.speakers.find((one) => one.name === speaker);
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
  const conversational = part.speakers.length > 2;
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

function fit(folder) {
  const times = [];
  for (const part of loadSource(folder)) {
    const durations = part.lines.map((line) => synthesise(voiceOf(part, line.speaker), line.text).length / RATE);
    const ats = layout(part, durations);
    const end = (ats.at(-1) ?? 0) + (durations.at(-1) ?? 0);
    console.log(
      `Part ${part.number}: speech ${durations.reduce((a, b) => a + b, 0).toFixed(1)} s, ` +
        `last line ends at ${end.toFixed(1)} s of ${part.seconds} s`,
    );
    times.push(...ats);
  }
  const transcriptPath = join(folder, "transcript.txt");
  let index = 0;
  const source = readFileSync(transcriptPath, "utf8").replace(/^\[[0-9.]+\]/gm, (match) => {
    const value = times[index++];
    return value === undefined ? match : `[${value.toFixed(1)}]`;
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
  const title = basename(name, ".ogg");
  const wav = join(cacheDir, `${title}.wav`);
  writeWav(wav, mix);
  const out = name === "soundcheck" ? soundcheckPath : name;
  mkdirSync(dirname(out), { recursive: true });
  // A fixed stream serial number keeps the output identical from run to run.
  run("opusenc", [
    "--quiet",
    "--bitrate", String(BITRATE_KBPS),
    "--comp", "10",
    "--serial", String(serial),
    "--title", title,
    wav,
    out,
  ]);
  console.log(`${out}: ${seconds} s`);
}

function build(folder) {
  for (const part of loadSource(folder)) {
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
    render(join(folder, part.audio), part.seconds, placed, 1000 + part.number);
  }
}

function soundcheck() {
  const sample = synthesise(NARRATOR, SOUNDCHECK.text);
  render("soundcheck", SOUNDCHECK.seconds, [{ at: SOUNDCHECK.at, samples: sample }], 1000);
}

mkdirSync(cacheDir, { recursive: true });
const [command, folder] = process.argv.slice(2);
if (command === "fit" && folder) fit(resolve(folder));
else if (command === "build" && folder) build(resolve(folder));
else if (command === "soundcheck") soundcheck();
else {
  console.error("usage: generate.mjs fit FOLDER | build FOLDER | soundcheck");
  process.exit(2);
}
