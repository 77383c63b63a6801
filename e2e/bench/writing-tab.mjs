// How fast the Writing tab draws its feedback reports, in the real web view: a practice
// attempt whose two tasks are assessed, each with a 400-word essay and 40 corrections,
// criteria, rewrites and next steps, is put in the library before the application
// starts. Each run opens the results on the Overview tab and presses the Writing tab.
//
// Figures (medians of 9 runs), each taken at the end of a frame's rendering: a frame
// callback sets a zero timer, which the page runs only after that frame's style, layout
// and painting, so no figure is early. The callbacks are asked for before the press, so
// their timers run before any work the press left for after the frame.
// - first screen: from the press to the end of the first frame that shows the tab's
//   content (goal 100 ms). Each report draws its hero first and puts its other parts in
//   the page right after that frame, so this is what is on screen, not the whole page.
// - both reports whole: from the press to the end of the first frame drawn after both
//   reports are complete in the page.
// - the old measure, kept for comparison with earlier figures: from the press to the
//   first frame after the one that drew both whole reports (up to one frame late).
// - a selection: a marked passage is scrolled into view and clicked; from the click to the
//   end of the next frame, which shows it selected (goal: one frame; the frame interval is
//   printed beside it).
// - for reference, a press of the Overview tab to the end of its frame: what any tab change
//   on this screen costs.
// A breakdown of the first screen follows from separate runs that force style and layout
// right after the update, with the geometry reads made while the page was built counted
// apart.
//
// DIRAZ_BASELINE=/path/to/an/earlier/corvantel-diraz runs an earlier build beside this one,
// their runs taking turns, and prints both columns.
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/writing-tab.mjs
// (BENCH_ALL=1 also prints every run's figures.)

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assessmentCriterion, assessmentRecord, practiceRecord } from "../fixtures.mjs";
import { call, launch, waitFor } from "../harness.mjs";
import { median } from "./stats.mjs";

// The name of the performance measure the report takes of its own preparation.
const PREPARE_MEASURE = "diraz:writing-report-prepare";

const RUNS = 9;
const TYPES = ["grammar", "vocabulary", "spelling", "punctuation", "style", "coherence", "task"];
const WORDS =
  "the students often recieve their results quickly and discuss them with teachers before the next lesson".split(" ");

function essay(words) {
  const out = [];
  for (let i = 0; i < words; i += 1) out.push(`${WORDS[i % WORDS.length]}${i}`);
  // Paragraphs of about 80 words.
  return out.map((word, i) => (i > 0 && i % 80 === 0 ? `\n\n${word}` : word)).join(" ");
}

function result(text) {
  const words = text.split(/\s+/);
  return assessmentRecord({
    criteria: ["task_response", "coherence_cohesion", "lexical_resource", "grammatical_range_accuracy"].map((key) =>
      assessmentCriterion(key, {
        summary: "A summary of this criterion.",
        strengths: ["One strength."],
        improvements: ["One thing to improve."],
      }),
    ),
    word_count: { count: 400, minimum: 250, ok: true },
    issues: Array.from({ length: 40 }, (_, i) => ({
      quote: words[i * 10],
      type: TYPES[i % TYPES.length],
      severity: i % 5 === 0 ? "major" : "minor",
      suggestion: `${words[i * 10]}!`,
      explanation: "Why this is better.",
    })),
    rewrites: Array.from({ length: 3 }, () => ({
      original: "She go to school every days.",
      improved: "She goes to school every day.",
      why: "Agreement.",
    })),
    next_steps: ["Plan first.", "Check agreement.", "Vary linking words."],
    band_up: { target: 7, focus: "Link your ideas." },
  });
}

const text = essay(400);
const task = {
  words: 400,
  prompt: "Write about the following topic.",
  text,
  status: "done",
  band: 6.5,
  result: result(text),
};
const attempt = practiceRecord("bench-writing", Date.now(), {
  sections: ["writing"],
  writing: { task1: task, task2: task },
  work: { writing: { answers: { 1: text, 2: text }, flags: [], highlights: {} } },
});

// One press of the Writing tab.
const PRESS = `
  const [press, first, whole, count, measure, done] = arguments;
  performance.clearMeasures(measure);
  const at = {};
  const count_ = (selector) => document.querySelectorAll(selector).length;
  let start = 0;
  const since = () => performance.now() - start;
  const afterFrame = (then) => requestAnimationFrame(() => setTimeout(() => then(since()), 0));
  const finish = () => {
    if (at.whole === undefined || at.old === undefined || at.first === undefined) return;
    // A build that takes no such measure shows none rather than zero.
    const entries = performance.getEntriesByName(measure);
    at.prepare = entries.length > 0 ? entries.reduce((sum, entry) => sum + entry.duration, 0) : NaN;
    done(at);
  };
  afterFrame((t) => {
    at.first = t;
    // Whether the rest had already been put in the page when the figure was taken.
    at.firstHadWhole = count_(whole) >= count;
    finish();
  });
  // Checked in each frame callback (the old measure's way), the first time right away.
  const oldFrame = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
  const watchWhole = (inFrame) => {
    if (count_(whole) >= count) {
      afterFrame((t) => {
        at.whole = t;
        finish();
      });
      (inFrame ? requestAnimationFrame : oldFrame)(() => {
        at.old = since();
        finish();
      });
    } else {
      requestAnimationFrame(() => watchWhole(true));
    }
  };
  start = performance.now();
  document.querySelector(press).click();
  at.shownAtPress = count_(first) >= count;
  watchWhole(false);`;

// A press of the Overview tab, timed to the end of the frame that shows it: the cost of
// any tab change on this screen, for reference.
const OVERVIEW = `
  const done = arguments[0];
  const start = performance.now();
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
  document.getElementById("results-tab-overview").click();`;

// The same press, taken apart: the update up to the heroes in the page, with the style and
// layout forced there by geometry reads counted apart; style and layout forced right after;
// the wait for the frame; and that frame's rendering (its callback asked for before the
// press, as above).
const PARTS = `
  const [press, selector, count, done] = arguments;
  const at = { forced: 0, reads: 0 };
  const start = performance.now();
  const since = () => performance.now() - start;
  const wrapped = [
    [Element.prototype, "getBoundingClientRect"],
    [Element.prototype, "getClientRects"],
    [Range.prototype, "getClientRects"],
    [window, "getComputedStyle"],
  ].map(([owner, name]) => {
    const original = owner[name];
    owner[name] = function (...args) {
      const begin = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        at.forced += performance.now() - begin;
        at.reads += 1;
      }
    };
    return () => (owner[name] = original);
  });
  requestAnimationFrame(() => {
    at.frame = since();
    setTimeout(() => {
      at.painted = since();
      done(at);
    }, 0);
  });
  try {
    document.querySelector(press).click();
  } finally {
    for (const restore of wrapped) restore();
  }
  at.update = since();
  at.shown = document.querySelectorAll(selector).length >= count;
  getComputedStyle(document.querySelectorAll(selector)[count - 1]).color;
  at.style = since();
  void document.documentElement.offsetHeight;
  at.layout = since();`;

// One frame of the web view, for the goal of the selection.
const FRAME = `
  const done = arguments[0];
  let last = 0;
  const gaps = [];
  const tick = (t) => {
    if (last) gaps.push(t - last);
    last = t;
    if (gaps.length < 30) requestAnimationFrame(tick);
    else done(gaps.sort((a, b) => a - b)[15]);
  };
  requestAnimationFrame(tick);`;

// A marked passage of the second report, brought into view and drawn there first.
const SHOW_PASSAGE = `
  const [index, done] = arguments;
  const target = document.querySelectorAll(".report[data-task='2'] .passage")[index];
  target.scrollIntoView({ block: "center" });
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

const SELECT = `
  const [index, done] = arguments;
  const target = document.querySelectorAll(".report[data-task='2'] .passage")[index];
  const start = performance.now();
  target.click();
  requestAnimationFrame(() => {
    const shown = target.classList.contains("selected");
    setTimeout(() => done(shown ? performance.now() - start : NaN), 0);
  });`;

async function open(label, executable, dataDir) {
  const app = await launch({ dataDir, executable });
  const { session } = app;
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window");
  await waitFor(() => session.executeScript("return document.getElementById('splash') === null"), "the splash to end");
  await waitFor(async () => {
    await session.executeScript("document.getElementById('home-latest-open')?.click()");
    return session.executeScript("return document.getElementById('results-tab-writing') !== null");
  }, "the results");
  return { label, app, session, press: [], parts: [], select: [], overview: [] };
}

async function toOverview(one) {
  one.overview.push(await one.session.executeAsyncScript(OVERVIEW));
  await waitFor(
    () => one.session.executeScript("return document.querySelector('.report') === null"),
    "the Overview tab",
  );
}

const library = JSON.stringify({ format: "diraz.library", version: 1, practice: [attempt], rooms: [] });
const dataDirs = [];

const builds = [["this build", process.env.DIRAZ_BINARY]];
if (process.env.DIRAZ_BASELINE) builds.push(["baseline", process.env.DIRAZ_BASELINE]);
const apps = [];
try {
  // Each application gets its own copy of the library.
  for (const [label, executable] of builds) {
    const dataDir = mkdtempSync(join(tmpdir(), "diraz-bench-writing-"));
    dataDirs.push(dataDir);
    writeFileSync(join(dataDir, "diraz-library.json"), library);
    apps.push(await open(label, executable, dataDir));
  }
  // The builds take turns, so a change in the machine's load falls on both alike.
  for (let run = 0; run < RUNS; run += 1) {
    for (const one of apps) {
      await toOverview(one);
      one.press.push(
        await one.session.executeAsyncScript(
          PRESS,
          "#results-tab-writing",
          ".report .hero",
          ".report .sheet",
          2,
          PREPARE_MEASURE,
        ),
      );
    }
  }
  for (let run = 0; run < RUNS; run += 1) {
    for (const one of apps) {
      await toOverview(one);
      one.parts.push(await one.session.executeAsyncScript(PARTS, "#results-tab-writing", ".report .hero", 2));
    }
  }
  for (const one of apps) {
    await waitFor(
      () => one.session.executeScript("return document.querySelectorAll('.report .sheet').length === 2"),
      "both reports whole",
    );
    one.frame = await one.session.executeAsyncScript(FRAME);
  }
  for (let run = 0; run < RUNS; run += 1) {
    for (const one of apps) {
      await one.session.executeAsyncScript(SHOW_PASSAGE, run * 3);
      one.select.push(await one.session.executeAsyncScript(SELECT, run * 3));
    }
  }

  const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : "—");
  const column = (f) => apps.map((one) => ms(f(one)).padStart(12)).join("");
  const pressed = (key) => (one) => median(one.press.map((at) => at[key]));
  const part = (f) => (one) => median(one.parts.map(f));
  const line = (name, f, goal = "") => console.log(`  ${name.padEnd(58)}${column(f)}   ${goal}`);
  console.log("Writing tab, two reports of 400 words and 40 corrections each (medians of 9)");
  console.log(`  ${"".padEnd(58)}${apps.map((one) => one.label.padStart(12)).join("")}`);
  line("first screen drawn after pressing the tab", pressed("first"), "goal 100 ms");
  line("both reports whole and drawn", pressed("whole"));
  line("old measure: the frame after both whole reports were drawn", pressed("old"));
  line("repaint after selecting a passage in view", (one) => median(one.select), "goal one frame");
  line("one frame of the web view", (one) => one.frame);
  line("for reference: pressing the Overview tab, to its frame's end", (one) => median(one.overview));
  console.log("  the first screen taken apart (separate runs, style and layout forced after the update):");
  line(
    "  the update, up to the heroes in the page",
    part((at) => at.update),
  );
  line(
    "    of which style and layout forced by geometry reads",
    part((at) => at.forced),
  );
  line(
    "  style after the update",
    part((at) => at.style - at.update),
  );
  line(
    "  layout after the update",
    part((at) => at.layout - at.style),
  );
  line(
    "  waiting for the frame",
    part((at) => at.frame - at.layout),
  );
  line(
    "  rendering that frame (painting)",
    part((at) => at.painted - at.frame),
  );
  line(
    "  first screen drawn",
    part((at) => at.painted),
  );
  line("locating corrections and rewrite differences, both reports", pressed("prepare"));
  for (const one of apps) {
    const early = one.press.filter((at) => at.firstHadWhole).length;
    if (early > 0)
      console.log(`  (${one.label}: in ${early} of ${RUNS} runs the whole reports were already in the first frame)`);
    if ([...one.press, ...one.parts].some((at) => !(at.shown ?? at.shownAtPress))) {
      console.log(`  (${one.label}: in some runs the heroes were not in the page right after the press)`);
    }
  }
  if (process.env.BENCH_ALL) {
    for (const { label, press, parts, select, frame, overview } of apps) {
      console.dir({ label, press, parts, select, frame, overview }, { depth: 3 });
    }
  }
} finally {
  for (const one of apps) await one.app.quit();
  for (const dataDir of dataDirs) rmSync(dataDir, { recursive: true, force: true });
}
