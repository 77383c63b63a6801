// The room fault soak: counts the answers a student would lose when the network
// misbehaves for whole sittings.
//
// The application's own room code (library store, centre link, answer uploads, section
// start and resume with reconciliation, hand-in with its retries, the section clock) is
// bundled from ui/ and run here in Node, once per application run, on the UI's test
// double of the bridge with real HTTP behind it (bridge.ts), sending its requests to the
// reference centre started in its fault mode (500, 429, hang, drop and delay mixed). Each sitting types a seeded random timeline into all
// three sections; some sittings close the application mid-section (tidily, or as a
// crash that loses what was not yet written to the library file) and start it again
// from the stored library text; the centre itself is stopped and started again at
// random moments; the sittings of a second room have short sections and run into
// time-up. After every section hand-in the answers the centre holds for that section
// are compared with the last answers in the library. Where the centre closed the
// section first (its deadline passed before the last answers got through), the answers
// it lacks must still be in the library: they are counted as kept, not lost.
//
// A second, healthy run (no faults, no restarts) measures the time from the last
// keystroke of a burst to "Saved" against the goals of 1.0 s outside Writing and 1.8 s
// in Writing at the 95th percentile.
//
// Prints both runs side by side; exits 1 when an answer was lost or a sitting could not
// be finished.
//
// Options: node e2e/soak/room-soak.mjs --help (an unknown option stops it before it starts).

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { median, percentile } from "../bench/stats.mjs";
import { startServer } from "../centre.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const uiDir = join(root, "ui");

const usage =
  "usage: node e2e/soak/room-soak.mjs [--sittings 100] [--healthy 30] [--concurrency 20]\n" +
  "         [--seed 1] [--fault-rate 0.4] [--centre build/diraz-reference-centre]";

/** Reads the options; an unknown option or a value that is not a number stops before any sitting runs. */
function readSettings() {
  let values;
  try {
    ({ values } = parseArgs({
      options: {
        sittings: { type: "string", default: "100" },
        healthy: { type: "string", default: "30" },
        concurrency: { type: "string", default: "20" },
        seed: { type: "string", default: "1" },
        "fault-rate": { type: "string", default: "0.4" },
        centre: { type: "string", default: join(root, "build/diraz-reference-centre") },
        help: { type: "boolean", default: false },
      },
    }));
  } catch (error) {
    console.error(`${error.message}\n${usage}`);
    process.exit(2);
  }
  if (values.help) {
    console.log(usage);
    process.exit(0);
  }
  const number = (name) => {
    const value = Number(values[name]);
    if (!Number.isFinite(value) || value < 0) {
      console.error(`--${name} needs a number of zero or more, not "${values[name]}"\n${usage}`);
      process.exit(2);
    }
    return value;
  };
  return {
    sittings: number("sittings"),
    healthy: number("healthy"),
    concurrency: Math.max(1, number("concurrency")),
    seed: number("seed"),
    faultRate: number("fault-rate"),
    centre: resolve(values.centre),
  };
}

const settings = readSettings();
// A hang lasts longer than the bridge waits (its BRIDGE_LIMIT_MS, 2.5 s), so the application
// sees it as the time limit running out, as it would with the host's 40 s limit and a longer hang.
const HANG_SECONDS = 4;
const DELAY_MS = 1000;
/** Share of sittings in the room whose sections end by time-up. */
const TIMED_SHARE = 0.2;
/** Length of each section of that room, in minutes. */
const TIMED_MINUTES = 0.4;
/** Chance that the application is closed and started again during a section. */
const APP_RESTART_SHARE = 0.4;
/** Of those closes, the share that are crashes (nothing more is written to the library file). */
const CRASH_SHARE = 0.3;
const ROOM = "CV-9101";
const TIMED_ROOM = "CV-9102";
/** A student presses Start or Continue again after a failure this long after it. */
const PRESS_AGAIN_MS = 1000;
const MAX_PRESSES = 60;

/** A small seeded generator (mulberry32), so a seed gives the same timelines. */
function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.int = (from, to) => from + Math.floor(next() * (to - from + 1));
  next.pick = (list) => list[Math.floor(next() * list.length)];
  return next;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Resolves once a store's value passes the test (checked at once, then on every change). */
function until(store, test) {
  return new Promise((done) => {
    let stop = null;
    let finished = false;
    stop = store.subscribe((value) => {
      if (finished || !test(value)) return;
      finished = true;
      if (stop) stop();
      done(value);
    });
    if (finished) stop();
  });
}

// ---------------------------------------------------------------------------------------
// The application bundle

async function bundle(outDir) {
  const vite = await import(pathToFileURL(join(uiDir, "node_modules/vite/dist/node/index.js")).href);
  await vite.build({
    root: uiDir,
    configFile: false,
    logLevel: "warn",
    publicDir: false,
    build: {
      ssr: join(here, "app.ts"),
      outDir,
      emptyOutDir: true,
      minify: false,
      target: "node20",
      rollupOptions: { output: { format: "es", entryFileNames: "app.mjs", codeSplitting: false } },
    },
    ssr: { noExternal: true },
  });
  return pathToFileURL(join(outDir, "app.mjs")).href;
}

// ---------------------------------------------------------------------------------------
// The reference centre

function dataSet(dir, candidates) {
  const mediaDir = join(dir, "media");
  mkdirSync(mediaDir);
  // The soak needs the downloads, not the sound: every medium is a few bytes.
  for (const name of ["part1.ogg", "part2.ogg", "part3.ogg", "part4.ogg"]) writeFileSync(join(mediaDir, name), "OggS");
  writeFileSync(join(mediaDir, "task1-chart.svg"), '<svg xmlns="http://www.w3.org/2000/svg"/>');
  const timed = (section) => ({ section, minutes: TIMED_MINUTES, review_minutes: 0 });
  const data = {
    centre: { name: "Soak Centre", ai_writing_assessment: false, assessments_per_day: 50 },
    candidates: Array.from({ length: candidates }, (_, i) => ({
      id: `soak-${i}`,
      name: `Soak Candidate ${i}`,
      token: `soak-token-${i}-5d1c`,
    })),
    tests: {
      "academic-1": { package: join(root, "reference-centre/data/academic-1.json"), media_dir: mediaDir },
    },
    rooms: [
      {
        code: ROOM,
        title: "Soak",
        test: "academic-1",
        opens_in_minutes: -5,
        closes_in_minutes: 600,
        release: "on_submit",
      },
      {
        code: TIMED_ROOM,
        title: "Soak, timed",
        test: "academic-1",
        opens_in_minutes: -5,
        closes_in_minutes: 600,
        sections: [timed("listening"), timed("reading"), timed("writing")],
        release: "on_submit",
      },
    ],
  };
  const file = join(dir, "soak.json");
  writeFileSync(file, JSON.stringify(data));
  return file;
}

/** The reference centre, stopped and started again on the same port and state; `up` while it runs. */
function createCentre(dataFile, stateDir, faultArgs) {
  let server = null;
  let port = 0;
  const centre = {
    base: "",
    up: false,
    async start() {
      server = await startServer(settings.centre, [
        "--test-mode",
        "--port",
        String(port),
        "--state",
        stateDir,
        "--data",
        dataFile,
        "--grace-seconds",
        "30",
        ...faultArgs,
      ]);
      centre.base = server.base;
      port = server.port;
      centre.up = true;
    },
    async stop() {
      if (server === null) return;
      centre.up = false;
      await server.stop();
      server = null;
    },
  };
  return centre;
}

// ---------------------------------------------------------------------------------------
// One sitting

const WORDS = ["A", "B", "C", "D", "TRUE", "FALSE", "NOT GIVEN", "library", "14 May", "river", "3.5", "harbour"];
const ESSAY = (
  "The chart shows how the number of visitors changed over ten years and the most striking " +
  "change is the steady rise in the second half of the period while other categories stayed flat"
).split(" ");

/** One keystroke: the question (task) number, the new answer, and the pause before it. */
function timeline(rng, section, seconds) {
  const keys = [];
  let spent = 0;
  const texts = new Map();
  while (spent < seconds * 1000) {
    if (section === "writing") {
      const task = rng.int(1, 2);
      const words = rng.int(3, 10);
      for (let i = 0; i < words; i += 1) {
        const text = `${texts.get(task) ?? ""}${texts.has(task) ? " " : ""}${rng.pick(ESSAY)}`;
        texts.set(task, text);
        const gap = rng.int(120, 400);
        keys.push({ number: task, value: text, gap });
        spent += gap;
      }
    } else {
      const number = rng.int(1, 40);
      if (rng() < 0.12) {
        keys.push({ number, value: "", gap: rng.int(100, 300) });
      } else {
        const word = rng.pick(WORDS);
        for (let i = 1; i <= word.length; i += 1) {
          const gap = rng.int(60, 160);
          keys.push({ number, value: word.slice(0, i), gap });
          spent += gap;
        }
      }
    }
    const pause = rng.int(200, 2400);
    keys[keys.length - 1].pauseAfter = pause;
    spent += pause;
  }
  return keys;
}

/** The questions whose answers differ between two sets (a question missing from one counts). */
function differingKeys(a, b) {
  const keys = new Set([...Object.keys(a ?? {}), ...Object.keys(b ?? {})]);
  return [...keys].filter((key) => (a ?? {})[key] !== (b ?? {})[key]);
}

const differing = (a, b) => differingKeys(a, b).length;

/** The first question two sets of answers differ in, with its answer in each set given (`also` too). */
function firstDifference(a, b, ...also) {
  const [key] = differingKeys(a, b);
  if (key === undefined) return "none";
  return `question ${key}: ${[a, b, ...also].map((set) => JSON.stringify((set ?? {})[key] ?? null)).join(" | ")}`;
}

/** "name ×count, …" for a map of counts. */
const tally = (counts) => [...counts].map(([name, count]) => `${name} ×${count}`).join(", ");

/** What the centre holds for a section, read until the faulty centre answers. */
async function centreSection(centre, token, attemptId, section, limitMs) {
  for (;;) {
    try {
      const response = await fetch(`${centre.base}public/apps/diraz/attempts/${attemptId}/package/`, {
        headers: { Accept: "application/json", Authorization: `License ${token}` },
        signal: AbortSignal.timeout(limitMs),
      });
      const body = await response.json();
      if (response.status === 200 && body.success === true) {
        const state = body.data.attempt.sections.find((item) => item.section === section);
        return { answers: body.data.answers[section] ?? {}, state };
      }
    } catch {
      // A fault or a restart: ask again.
    }
    await sleep(200);
  }
}

/** Presses `press` again, PRESS_AGAIN_MS apart, until it succeeds; gives up after MAX_PRESSES. */
async function pressUntil(what, press) {
  for (let count = 0; ; count += 1) {
    const outcome = await press();
    if (outcome.ok) return outcome;
    if (count > MAX_PRESSES) throw new Error(`could not ${what}: ${outcome.error.code}`);
    await sleep(PRESS_AGAIN_MS);
  }
}

/**
 * One run of sittings, fault or healthy: `soak` is one import of the bundle (for its
 * counters and limits), `options` says whether sections may end by time-up, whether the
 * application is closed and started again mid-section, and the first sitting's number.
 */
function createRun(kind, centre, appUrl, soak, options) {
  const counts = soak.createCounts();
  const figures = {
    sittings: 0,
    finished: 0,
    appRestarts: 0,
    crashes: 0,
    timeUps: 0,
    sections: 0,
    lost: 0,
    kept: 0,
    latency: { other: [], writing: [] },
    problems: [],
  };
  let instances = 0;

  /** Starts the application on what the sitting kept (its library file and secrets). */
  async function launch(kept) {
    instances += 1;
    const app = await import(`${appUrl}?${kind}-${instances}`);
    const bridge = new app.SoakBridge(kept, centre, counts);
    await app.boot(bridge, centre.base);
    return { app, bridge, clock: null };
  }

  /** One student's sitting of a whole attempt; its steps are the methods below. */
  class Sitting {
    constructor(index) {
      this.index = index;
      this.rng = random(settings.seed * 100_003 + index * 7919 + (kind === "healthy" ? 1 : 0));
      this.timed = options.timeUps && this.rng() < TIMED_SHARE;
      this.token = `soak-token-${index}-5d1c`;
      this.kept = { file: null, secrets: new Map(), refusals: new Map() };
      this.run = null;
      this.attemptId = null;
      this.stopWatch = null;
      this.pending = null;
    }

    problem(text) {
      figures.problems.push(`sitting ${this.index}: ${text}`);
    }

    stored(section) {
      return this.run.app.findRoom(this.attemptId)?.attempt.sections.find((item) => item.section === section);
    }

    /** Connecting and joining, pressed again until the centre answers. */
    async join() {
      this.run = await launch(this.kept);
      figures.sittings += 1;
      await pressUntil("connect", () => this.run.app.connectCentre(centre.base, this.token));
      const joined = await pressUntil("join", () => this.run.app.joinRoom(this.timed ? TIMED_ROOM : ROOM, ""));
      this.attemptId = joined.data.id;
      return this.run.app.findRoom(this.attemptId).attempt.sections.map((item) => item.section);
    }

    /** Times each burst from its last keystroke to the section's "Saved" covering it. */
    watchLatency(section) {
      this.stopWatch?.();
      this.pending = null;
      this.stopWatch = this.run.app.syncState.subscribe((state) => {
        if (state.state !== "saved" || this.pending === null) return;
        const record = this.run.app.findRoom(this.attemptId)?.work[section];
        if ((record?.savedSeq ?? -1) < this.pending.seq) return;
        figures.latency[section === "writing" ? "writing" : "other"].push(performance.now() - this.pending.at);
        this.pending = null;
      });
    }

    unwatchLatency() {
      this.stopWatch?.();
      this.stopWatch = null;
    }

    /**
     * The sitting screen: Start or Continue, pressed again until the exam screen opens, or
     * until the attempt as last read shows the section closed (the screen then offers the
     * next one). A refusal saying the attempt moved on is followed by a re-read, as on the
     * screen; the soak also re-reads after any other failure, as a student waiting would.
     */
    async enter(section) {
      const codes = new Map();
      for (let press = 0; ; press += 1) {
        const stored = this.stored(section);
        if (stored?.state === "submitted") {
          // Only the timed room's deadlines can close a section before the student starts it.
          if (!this.timed) this.problem(`${section} closed before it could be started`);
          return false;
        }
        const started = await this.run.app.startRoomSection(this.attemptId, section);
        if (!started.ok) codes.set(started.code, (codes.get(started.code) ?? 0) + 1);
        const screen = this.run.app.navigation.get().screen;
        if (started.ok && screen === "exam") return true;
        // The centre no longer offers the section: the sitting screen shows it closed.
        if (started.ok) return false;
        if (press > MAX_PRESSES) {
          throw new Error(
            `could not start ${section} (stored as ${stored?.state}): ${tally(codes)}; ` +
              `the centre's refusals in the sitting: ${tally(this.kept.refusals) || "none"}`,
          );
        }
        if (!this.run.app.ATTEMPT_MOVED_ON.has(started.code)) await sleep(PRESS_AGAIN_MS);
        await this.run.app.refreshAttempt(this.attemptId);
      }
    }

    /** Closes the application (tidily, or as a crash) and starts it again; true when the section is open again. */
    async restart(section) {
      const crash = this.rng() < CRASH_SHARE;
      figures.appRestarts += 1;
      if (crash) figures.crashes += 1;
      // A tidy close writes the library at once, as the window's close does.
      if (!crash) await this.run.app.saveLibraryNow().catch(() => undefined);
      this.run.clock?.stop();
      this.unwatchLatency();
      this.run.bridge.kill();
      await sleep(this.rng.int(300, 2500));
      this.run = await launch(this.kept);
      await this.run.app.refreshAttempt(this.attemptId);
      return { crash, open: await this.enter(section) };
    }

    /** The answers the library holds for a section now. */
    libraryAnswers(section) {
      return { ...this.run.app.findRoom(this.attemptId).work[section]?.answers };
    }

    /**
     * Types the section's timeline on the open exam screen until the section ends (the last
     * key, the clock's time-up, the section moving on) or the application is restarted.
     * `typing` holds the keys left, the count typed so far, the key to restart at, and
     * `model`, what the student has typed (the library's answers after a crash).
     */
    async type(section, typing) {
      const { app } = this.run;
      const live = app.liveSection.get();
      const ended = () => app.liveSection.get() !== live || this.run.clock.view.get().timeUp;
      for (;;) {
        if (typing.keys.length === 0) {
          if (!this.timed && typing.typed > 0) return "ended";
          typing.keys.push(...timeline(this.rng, section, this.timed ? 20 : this.rng.int(4, 9)));
        }
        if (ended()) return "ended";
        if (typing.typed === typing.restartAt) {
          typing.typed += 1;
          const { crash, open } = await this.restart(section);
          // After a crash the library holds what was written before it; that is the student's work
          // now, whether or not the section is still open (its deadline may pass while the
          // application is down).
          if (crash) typing.model = this.libraryAnswers(section);
          return open ? "restarted" : "closed";
        }
        const key = typing.keys.shift();
        await sleep(key.gap);
        if (ended()) return "ended";
        app.updateWork(app.setAnswer(key.number, key.value));
        typing.model[String(key.number)] = key.value;
        typing.typed += 1;
        const record = app.findRoom(this.attemptId).work[section];
        this.pending = { seq: record.seq, at: performance.now() };
        if (key.pauseAfter && !(typing.eager && !this.timed && typing.keys.length === 0)) await sleep(key.pauseAfter);
      }
    }

    /** Hands the section in (by the student, or by the clock at time-up); true once the centre holds it closed. */
    async handIn(section) {
      const { app } = this.run;
      if (this.timed) {
        // The clock hands the section in 1.6 s after time-up; the screen waits for it.
        await until(app.liveSection, (value) => value === null);
        await until(app.handingIn, (value) => value === false);
        figures.timeUps += 1;
      } else {
        await app.handIn("student");
      }
      this.run.clock.stop();
      return this.stored(section)?.state === "submitted";
    }

    /** Sits one section from the sitting screen to its hand-in; resolves with what the student typed. */
    async sitSection(section) {
      let open = await this.enter(section);
      const restartAt = options.restarts && this.rng() < APP_RESTART_SHARE ? this.rng.int(3, 30) : -1;
      // Half the students hand in right after their last keystroke, so the final flush carries it.
      const typing = { keys: [], typed: 0, restartAt, eager: this.rng() < 0.5, model: {} };
      while (open) {
        this.watchLatency(section);
        this.run.clock = this.run.app.liveSectionClock(this.run.app.liveSection.get());
        this.run.clock.start();
        if (typing.typed === 0 || restartAt < 0) typing.model = this.libraryAnswers(section);
        const end = await this.type(section, typing);
        if (end === "restarted") continue;
        if (end === "closed") break;
        if (await this.handIn(section)) break;
        // The hand-in did not reach the centre: the sitting screen offers Continue.
        open = await this.enter(section);
      }
      this.unwatchLatency();
      return typing.model;
    }

    /** Compares what the student typed, the library and the centre for a handed-in section. */
    async check(section, model) {
      const held = await centreSection(centre, this.token, this.attemptId, section, soak.BRIDGE_LIMIT_MS);
      const record = this.run.app.findRoom(this.attemptId).work[section] ?? { answers: {} };
      figures.sections += 1;
      const deadline = Date.parse(held.state.deadline ?? "");
      const submittedAt = Date.parse(held.state.submitted_at ?? "");
      const closedFirst = Number.isFinite(deadline) && Number.isFinite(submittedAt) && submittedAt >= deadline;
      const notReached = differing(held.answers, record.answers);
      const dropped = differing(model, record.answers);
      if (held.state.state !== "submitted") this.problem(`${section} is ${held.state.state} on the centre`);
      if (dropped > 0) {
        figures.lost += dropped;
        this.problem(
          `${section}: the library lost ${dropped} typed answers ` +
            `(typed | library | centre: ${firstDifference(model, record.answers, held.answers)})`,
        );
      }
      if (closedFirst) {
        figures.kept += notReached;
      } else if (notReached > 0) {
        figures.lost += notReached;
        this.problem(
          `${section}: ${notReached} answers differ on the centre ` +
            `(centre | library: ${firstDifference(held.answers, record.answers)})`,
        );
      }
    }
  }

  async function sit(index) {
    const sitting = new Sitting(index);
    for (const section of await sitting.join()) {
      const model = await sitting.sitSection(section);
      await sitting.check(section, model);
    }
    sitting.run.clock?.stop();
    figures.finished += 1;
  }

  async function go(count) {
    let next = 0;
    const worker = async () => {
      while (next < count) {
        const index = options.first + next;
        next += 1;
        try {
          await sit(index);
        } catch (error) {
          figures.problems.push(`sitting ${index}: ${error instanceof Error ? error.message : String(error)}`);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(settings.concurrency, count) }, worker));
  }

  return { counts, figures, go };
}

// ---------------------------------------------------------------------------------------

const ms = (value) => (Number.isFinite(value) ? `${Math.round(value)} ms` : "—");

async function main() {
  const work = mkdtempSync(join(tmpdir(), "diraz-soak-"));
  try {
    const appUrl = await bundle(join(work, "bundle"));
    // One import of the bundle for its counters and limits; every application run imports its own.
    const soak = await import(`${appUrl}?soak`);
    const { faultsMet } = soak;
    const dataFile = dataSet(work, settings.sittings + settings.healthy);

    // The fault run: faults on every kind of request, the centre restarted now and then.
    const faulty = createCentre(dataFile, join(work, "state-faults"), [
      "--fault-rate",
      String(settings.faultRate),
      "--fault-kinds",
      "500,429,hang,drop,delay",
      "--fault-seed",
      String(settings.seed),
      "--fault-hang-seconds",
      String(HANG_SECONDS),
      "--fault-delay-ms",
      String(DELAY_MS),
    ]);
    await faulty.start();
    const faultRun = createRun("faults", faulty, appUrl, soak, { timeUps: true, restarts: true, first: 0 });
    let running = true;
    let centreRestarts = 0;
    const restarter = (async () => {
      const rng = random(settings.seed * 31 + 7);
      while (running) {
        await sleep(rng.int(15_000, 35_000));
        if (!running) break;
        await faulty.stop();
        await sleep(rng.int(500, 3000));
        await faulty.start();
        centreRestarts += 1;
      }
    })();
    const faultStarted = performance.now();
    await faultRun.go(settings.sittings);
    const faultSeconds = (performance.now() - faultStarted) / 1000;
    running = false;
    await faulty.stop();
    await restarter.catch(() => undefined);

    // The healthy run: the same sittings' kind of typing, no faults, no restarts.
    const healthy = createCentre(dataFile, join(work, "state-healthy"), []);
    await healthy.start();
    const healthyRun = createRun("healthy", healthy, appUrl, soak, {
      timeUps: false,
      restarts: false,
      first: settings.sittings,
    });
    await healthyRun.go(settings.healthy);
    await healthy.stop();

    const f = faultRun.figures;
    const h = healthyRun.figures;
    const rows = [
      ["sittings (finished)", `${f.sittings} (${f.finished})`, `${h.sittings} (${h.finished})`],
      ["sections handed in", f.sections, h.sections],
      ["requests", faultRun.counts.requests, healthyRun.counts.requests],
      [
        "faults met",
        `${faultsMet(faultRun.counts)} (${Math.round((100 * faultsMet(faultRun.counts)) / Math.max(1, faultRun.counts.requests))} %)`,
        faultsMet(healthyRun.counts),
      ],
      [
        "  500 / 429 / hang / drop / delay",
        ["500", "429", "hang", "drop", "delay"].map((k) => faultRun.counts[k]).join(" / "),
        ["500", "429", "hang", "drop", "delay"].map((k) => healthyRun.counts[k]).join(" / "),
      ],
      ["refused while the centre restarted", faultRun.counts.refused, healthyRun.counts.refused],
      ["uploads turned down for a later number", faultRun.counts.turnedDown, healthyRun.counts.turnedDown],
      ["centre restarts", centreRestarts, 0],
      ["application restarts (crashes)", `${f.appRestarts} (${f.crashes})`, `${h.appRestarts} (${h.crashes})`],
      ["sections ended by time-up", f.timeUps, h.timeUps],
      ["answers lost", f.lost, h.lost],
      ["answers kept locally (centre closed first)", f.kept, h.kept],
      ["last keystroke to Saved, median", ms(median(f.latency.other)), ms(median(h.latency.other))],
      [
        "last keystroke to Saved, p95 (goal 1000 ms)",
        ms(percentile(f.latency.other, 0.95)),
        ms(percentile(h.latency.other, 0.95)),
      ],
      ["  in Writing, median", ms(median(f.latency.writing)), ms(median(h.latency.writing))],
      [
        "  in Writing, p95 (goal 1800 ms)",
        ms(percentile(f.latency.writing, 0.95)),
        ms(percentile(h.latency.writing, 0.95)),
      ],
      [
        "bursts measured (other / Writing)",
        `${f.latency.other.length} / ${f.latency.writing.length}`,
        `${h.latency.other.length} / ${h.latency.writing.length}`,
      ],
    ];
    const width = Math.max(...rows.map((row) => row[0].length));
    console.log(
      `Room fault soak: seed ${settings.seed}, ${Math.round(settings.faultRate * 100)} % of requests faulted, ${settings.concurrency} sittings at once, ${cpus()[0]?.model ?? "unknown CPU"}`,
    );
    console.log(`${"".padEnd(width)}  ${"fault run".padStart(18)}  ${"healthy run".padStart(14)}`);
    for (const [name, a, b] of rows)
      console.log(`${name.padEnd(width)}  ${String(a).padStart(18)}  ${String(b).padStart(14)}`);
    console.log(`fault run took ${faultSeconds.toFixed(0)} s`);
    if (settings.healthy > 0) {
      const otherMet = percentile(h.latency.other, 0.95) <= 1000;
      const writingMet = percentile(h.latency.writing, 0.95) <= 1800;
      console.log(
        `healthy p95 goals: outside Writing ${otherMet ? "met" : "NOT met"}, Writing ${writingMet ? "met" : "NOT met"}`,
      );
    }
    const problems = [...f.problems, ...h.problems];
    for (const problem of problems) console.log(`problem: ${problem}`);
    const failed = f.lost + h.lost > 0 || problems.length > 0;
    if (failed) console.log("FAILED: answers were lost or sittings did not finish");
    process.exitCode = failed ? 1 : 0;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
process.exit(process.exitCode ?? 0);
