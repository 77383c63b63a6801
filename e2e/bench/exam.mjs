// How fast the exam screen answers, in the real web view:
// - a keystroke in a completion gap of the 40-question Reading section, and in a
//   Writing essay already holding 5 000 words (both essays do), from the key event to
//   the first moment after the next frame that follows the DOM update; the input
//   handler, the work-record update, the library change and the scheduling of its
//   save all run inside that time. Goals: 10 ms median, one frame (17 ms) at the 95th
//   percentile. Beside them, the engine's floor: the same keystrokes in a bare field
//   of the same page with the exam screen hidden, where no application code runs. And
//   the first keystroke in each other empty gap of the Reading parts, just after it
//   takes the focus (the gap's look and its navigator number change with it).
// - opening a section: from the press on "Continue" on the sitting screen to the
//   first frame after the exam screen's questions or essay and navigator are drawn.
//   Goal: under 300 ms. The first opening also loads the screen's code and the test;
//   later ones reopen it after "Leave".
// Every few keystrokes the typing pauses until the library has been saved, so the
// saves run between keystrokes as they do for a student; their time is printed, and the
// page's time making the library's text for each save (its JSON.stringify calls).
//
// The library holds 100 finished attempts besides the one being sat.
//
// DIRAZ_BASELINE=/path/to/an/earlier/corvantel-diraz runs an earlier build beside this
// one in the same run, the two taking turns section by section, and prints its figures
// under each of this build's.
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/exam.mjs

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { setTimeout as delay } from "node:timers/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { practiceRecord } from "../fixtures.mjs";
import { binary, call, launch, waitFor } from "../harness.mjs";
import { median, percentile } from "./stats.mjs";

const OPENS = 11;
const KEYS = 90;
const PAUSE_EVERY = 15;
const MINUTE = 60_000;
// How long the library waits for quiet before it saves, for the floor's pauses.
const SAVE_WAIT_MS = 450;
// The pause between a gap taking the focus and its first keystroke, as a student's.
const FOCUS_SETTLE_MS = 300;

// Short words keep a 5 000-word essay within the essay's 20 000 characters.
const SHORT = [
  "a",
  "to",
  "of",
  "we",
  "go",
  "in",
  "on",
  "at",
  "by",
  "it",
  "is",
  "so",
  "do",
  "up",
  "an",
  "as",
  "or",
  "be",
  "my",
  "no",
];
const essay = (words) =>
  Array.from({ length: words }, (_, i) => SHORT[(i * 7) % SHORT.length] + ((i + 1) % 12 === 0 ? ".\n" : " ")).join("");

function attempt(id, sections, extra) {
  return practiceRecord(id, Date.now() - 3 * MINUTE, {
    sections,
    conditions: "relaxed",
    status: "in_progress",
    ...extra,
  });
}

function finished(i) {
  const questions = Array.from({ length: 40 }, (_, n) => ({
    number: n + 1,
    answer: "answer",
    correct: n % 3 > 0,
    accepted: ["answer"],
  }));
  const createdAt = Date.now() - (i + 1) * 86_400_000;
  return attempt(`done-${i}`, ["listening", "reading", "writing"], {
    createdAt,
    updatedAt: createdAt,
    conditions: "exam",
    status: "submitted",
    work: { writing: { answers: { 1: essay(200), 2: essay(300) }, flags: [], highlights: {} } },
    scores: {
      listening: { raw: 27, total: 40, band: 6.5, questions },
      reading: { raw: 27, total: 40, band: 6.5, questions },
    },
    writing: {
      task1: { words: 200, prompt: "Describe the chart.", text: essay(200), status: "not_assessed", band: null },
      task2: { words: 300, prompt: "Discuss both views.", text: essay(300), status: "not_assessed", band: null },
    },
  });
}

const p95 = (values) => percentile(values, 0.95);
const ms = (value) => `${value.toFixed(1)} ms`;

// Presses the sitting screen's start button; resolves with the milliseconds until the
// first frame after every selector matches, or -1 when they never do.
const TIME_OPEN = `
  const [selectors, done] = arguments;
  const start = performance.now();
  document.getElementById("sitting-start").click();
  const drawn = () => selectors.every((s) => document.querySelector(s));
  const check = () => {
    if (performance.now() - start > 10000) return done(-1);
    if (!drawn()) return requestAnimationFrame(check);
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(performance.now() - start);
      channel.port2.postMessage(0);
    });
  };
  check();`;

// Focuses a field with its caret at the end, and times every keystroke from the key
// event to the moment after the frame that follows the field's input. Also wraps the
// library save to time each one.
const WATCH_KEYS = `
  const field = document.getElementById(arguments[0]);
  field.focus();
  field.setSelectionRange(field.value.length, field.value.length);
  const keys = (window.__keys = []);
  const saves = (window.__saves = []);
  let down = null;
  window.addEventListener("keydown", (event) => {
    const now = performance.now();
    down = event.timeStamp > 0 && event.timeStamp <= now && now - event.timeStamp < 1000 ? event.timeStamp : now;
  }, true);
  const parts = (window.__parts = []);
  document.addEventListener("input", () => {
    const from = down;
    const input = performance.now();
    requestAnimationFrame(() => {
      const frame = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const end = performance.now();
        keys.push(end - from);
        parts.push([input - from, frame - input, end - frame]);
      };
      channel.port2.postMessage(0);
    });
  });
  // The page's time in JSON.stringify from one save's hand-off to the next one's: the
  // making of the library's text that each save costs the page.
  const texts = (window.__texts = []);
  let stringifying = 0;
  const stringify = JSON.stringify;
  JSON.stringify = function (...args) {
    const from = performance.now();
    try {
      return stringify.apply(this, args);
    } finally {
      stringifying += performance.now() - from;
    }
  };
  const bridge = window.dirazBridge;
  const save = bridge.saveLibrary.bind(bridge);
  bridge.saveLibrary = (text) => {
    const from = performance.now();
    const saving = save(text);
    texts.push(stringifying);
    stringifying = 0;
    return saving.finally(() => saves.push(performance.now() - from));
  };`;

async function session(executable, section, seeded, selectors, field) {
  const dataDir = mkdtempSync(join(tmpdir(), `diraz-bench-exam-${section}-`));
  const library = {
    format: "diraz.library",
    version: 1,
    practice: [...Array.from({ length: 100 }, (_, i) => finished(i)), seeded],
    rooms: [],
  };
  writeFileSync(join(dataDir, "diraz-library.json"), JSON.stringify(library));
  const app = await launch({ dataDir, executable });
  try {
    const { session } = app;
    await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window");
    await waitFor(
      () => session.executeScript("return document.getElementById('splash') === null"),
      "the splash to end",
    );
    await waitFor(
      () =>
        session.executeScript(
          `document.querySelector("button.lang[lang='en']")?.click(); return !!document.querySelector("#home-resume button[data-kind='practice']")`,
        ),
      "the unfinished attempt on the home screen",
    );
    await session.executeScript(`document.querySelector("#home-resume button[data-kind='practice']").click()`);
    const ready = () =>
      session.executeScript(`const b = document.getElementById("sitting-start"); return !!b && !b.disabled;`);

    const opens = [];
    for (let run = 0; run < OPENS; run++) {
      await waitFor(ready, "the sitting screen");
      const time = await session.executeAsyncScript(TIME_OPEN, selectors);
      if (time < 0) throw new Error(`the ${section} exam screen was not drawn`);
      opens.push(time);
      if (run < OPENS - 1) {
        await waitFor(
          () => session.executeScript(`const b = document.getElementById("exam-leave"); b?.click(); return !!b;`),
          "Leave",
        );
      }
    }

    await session.executeScript(WATCH_KEYS, field);
    const letters = "abcdefghijklmnopqrstuvwxyz";
    // Types the k-th letter and waits until `drawn` keystrokes have been drawn.
    const typeKey = async (k, drawn) => {
      await session
        .actions()
        .sendKeys(letters[k % letters.length])
        .perform();
      await waitFor(
        async () => (await session.executeScript("return window.__keys.length")) >= drawn,
        "the keystroke to be drawn",
      );
    };
    for (let k = 0; k < KEYS; k++) {
      await typeKey(k, k + 1);
      if ((k + 1) % PAUSE_EVERY === 0) {
        const saves = await session.executeScript("return window.__saves.length");
        await waitFor(
          async () => (await session.executeScript("return window.__saves.length")) > saves,
          "the library to be saved",
          15000,
        );
      }
    }
    const typed = await session.executeScript(`return document.getElementById(arguments[0]).value.length`, field);
    // The first character typed into each other empty gap of every Reading part, just after the
    // gap takes the focus: the gap's look and the navigator's number change with it.
    let typedFirst = 0;
    for (
      let block = 0;
      section === "reading" && (await session.executeScript(`return !!document.getElementById("nav-block-${block}")`));
      block++
    ) {
      if (block > 0) {
        await session.executeScript(`document.getElementById("nav-block-${block}").click()`);
        await delay(FOCUS_SETTLE_MS);
      }
      const gaps = await session.executeScript(
        `return [...document.querySelectorAll(".gap input")].filter((g) => g.value === "").map((g) => g.id)`,
      );
      for (const id of gaps) {
        await session.executeScript(`document.getElementById(arguments[0]).focus()`, id);
        await delay(FOCUS_SETTLE_MS);
        typedFirst += 1;
        await typeKey(typedFirst, KEYS + typedFirst);
      }
    }
    const firsts = (await session.executeScript("return window.__keys")).slice(KEYS);
    const keys = (await session.executeScript("return window.__keys")).slice(0, KEYS);
    const parts = (await session.executeScript("return window.__parts")).slice(0, KEYS);
    const saves = await session.executeScript("return window.__saves");
    const texts = await session.executeScript("return window.__texts");

    // The engine's floor: the same keystrokes, pauses included, in a bare field of the
    // page with the exam screen hidden, where nothing of the application runs.
    await session.executeScript(`
      document.getElementById("exam-screen").style.display = "none";
      const bare = document.createElement("input");
      bare.id = "bench-bare";
      document.body.append(bare);
      bare.focus();`);
    const before = KEYS + firsts.length;
    for (let k = 0; k < KEYS; k++) {
      await typeKey(k, before + k + 1);
      if ((k + 1) % PAUSE_EVERY === 0) await delay(median(saves) + SAVE_WAIT_MS);
    }
    const bare = (await session.executeScript("return window.__keys")).slice(before);
    return { opens, keys, firsts, parts, saves, texts, typed, bare };
  } finally {
    await app.quit();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

const builds = [["this build", binary]];
if (process.env.DIRAZ_BASELINE) builds.push(["baseline", process.env.DIRAZ_BASELINE]);

const now = Date.now();
const readingAttempt = () =>
  attempt("bench-reading", ["reading"], {
    clocks: { reading: { startedAt: now, deadline: null, pausedMs: 0, pausedAt: null } },
  });
const writingAttempt = () =>
  attempt("bench-writing", ["writing"], {
    clocks: { writing: { startedAt: now, deadline: null, pausedMs: 0, pausedAt: null } },
    work: { writing: { answers: { 1: essay(5000), 2: essay(5000) }, flags: [], highlights: {} } },
  });
// The builds take turns, so a change in the machine's load falls on both alike.
const results = builds.map(([label]) => ({ label }));
for (const [i, [, executable]] of builds.entries()) {
  results[i].reading = await session(
    executable,
    "reading",
    readingAttempt(),
    ["#q-1 input", "#q-13", "#nav-q-13", "#nav-hand-in", ".passage p"],
    "q-8",
  );
}
for (const [i, [, executable]] of builds.entries()) {
  results[i].writing = await session(
    executable,
    "writing",
    writingAttempt(),
    ["textarea#q-1", "#word-count", "#nav-block-1", "#nav-hand-in"],
    "q-1",
  );
}

const line = (what, pick, goalMedian, goalP95) => {
  for (const [i, one] of results.entries()) {
    const values = pick(one);
    const name = i === 0 ? what : `  ${one.label}`;
    console.log(
      `${name.padEnd(44)} median ${ms(median(values)).padStart(9)} (goal ${goalMedian} ms, ratio ${(median(values) / goalMedian).toFixed(2)})` +
        `   p95 ${ms(p95(values)).padStart(9)}${goalP95 ? ` (goal ${goalP95} ms, ratio ${(p95(values) / goalP95).toFixed(2)})` : ""}`,
    );
  }
};
const single = (what, pick) => {
  for (const [i, one] of results.entries()) {
    console.log(`${(i === 0 ? what : `  ${one.label}`).padEnd(44)} ${ms(pick(one))}`);
  }
};

console.log(`${OPENS} openings and ${KEYS} keystrokes per section; library of 101 attempts`);
if (results.length > 1) console.log(`each figure of this build is followed by the baseline's (${builds[1][1]})`);
line("keystroke in a Reading gap", (one) => one.reading.keys, 10, 17);
line("keystroke in a 5 000-word essay", (one) => one.writing.keys, 10, 17);
line("first keystroke in a newly focused empty gap", (one) => one.reading.firsts, 10, 17);
line("keystroke in a bare field (engine's floor)", (one) => [...one.reading.bare, ...one.writing.bare], 10, 17);
line("Reading opened (all runs)", (one) => one.reading.opens, 300, 300);
line("Reading opened again (after Leave)", (one) => one.reading.opens.slice(1), 300, 300);
single("Reading opened the first time", (one) => one.reading.opens[0]);
line("Writing opened (all runs)", (one) => one.writing.opens, 300, 300);
line("Writing opened again (after Leave)", (one) => one.writing.opens.slice(1), 300, 300);
single("Writing opened the first time", (one) => one.writing.opens[0]);
for (const one of results) {
  console.log(
    `library saves while typing (${one.label}): Reading median ${ms(median(one.reading.saves))}, Writing median ${ms(median(one.writing.saves))}`,
  );
  console.log(
    `the library's text made for each save (${one.label}): Reading median ${ms(median(one.reading.texts))}, Writing median ${ms(median(one.writing.texts))}`,
  );
  console.log(`essay length after typing (${one.label}): ${one.writing.typed} characters`);
}
// Where the keystrokes over one frame went: the handlers up to the page's input event,
// the wait for the next frame, and that frame's style, layout and painting.
for (const one of results) {
  for (const section of ["reading", "writing"]) {
    const slow = one[section].parts.filter((p) => p[0] + p[1] + p[2] > 17);
    const mean = (k) => (slow.length ? slow.reduce((sum, p) => sum + p[k], 0) / slow.length : NaN);
    console.log(
      `  ${section} keystrokes over 17 ms (${one.label}): ${slow.length} of ${one[section].parts.length}; mean handlers ${ms(mean(0))}, wait for the frame ${ms(mean(1))}, the frame ${ms(mean(2))}`,
    );
  }
}
if (process.env.BENCH_ALL) for (const one of results) console.dir(one, { depth: 2, maxArrayLength: 200 });
