// How fast the Writing tab draws its feedback reports, in the real web view: a practice
// attempt whose two tasks are assessed, each with a 400-word essay and 40 corrections,
// criteria, rewrites and next steps, is put in the library before the application
// starts. Each run opens the results on the Overview tab and times the press on the
// Writing tab until both reports are drawn (median of 9, goal 100 ms). Then a marked
// passage is selected nine times, timed from the click to the frame that shows it
// selected (goal: one frame, about 16.7 ms). Every figure runs from the press to the
// first animation frame after the one that drew the result, so it is at most one frame
// late and never early.
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/writing-tab.mjs

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { practiceRecord } from "../fixtures.mjs";
import { call, launch, waitFor } from "../harness.mjs";
import { median } from "./stats.mjs";

const RUNS = 9;
const TYPES = ["grammar", "vocabulary", "spelling", "punctuation", "style", "coherence", "task"];
const WORDS = "the students often recieve their results quickly and discuss them with teachers before the next lesson".split(" ");

function essay(words) {
  const out = [];
  for (let i = 0; i < words; i += 1) out.push(`${WORDS[i % WORDS.length]}${i}`);
  // Paragraphs of about 80 words.
  return out.map((word, i) => (i > 0 && i % 80 === 0 ? `\n\n${word}` : word)).join(" ");
}

function result(text) {
  const words = text.split(/\s+/);
  return {
    exam: "diraz_academic",
    task: "task2",
    mode: "full",
    model: "examiner-2-1",
    overall: { score: 6.5, scale: "diraz_band", band: 6.5, level: null, label: "", summary: "A clear answer." },
    criteria: ["task_response", "coherence_cohesion", "lexical_resource", "grammatical_range_accuracy"].map((key) => ({
      key,
      name: key,
      score: 6.5,
      max: 9,
      summary: "A summary of this criterion.",
      strengths: ["One strength."],
      improvements: ["One thing to improve."],
    })),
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
    created_at: new Date().toISOString(),
  };
}

const text = essay(400);
const task = { words: 400, prompt: "Write about the following topic.", text, status: "done", band: 6.5, result: result(text) };
const attempt = practiceRecord("bench-writing", Date.now(), {
  sections: ["writing"],
  writing: { task1: task, task2: task },
  work: { writing: { answers: { 1: text, 2: text }, flags: [], highlights: {} } },
});

const TIME = `
  const [press, selector, count, done] = arguments;
  const button = document.querySelector(press);
  const start = performance.now();
  button.click();
  const check = () =>
    document.querySelectorAll(selector).length >= count
      ? requestAnimationFrame(() => done(performance.now() - start))
      : requestAnimationFrame(check);
  requestAnimationFrame(check);`;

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

const dataDir = mkdtempSync(join(tmpdir(), "diraz-bench-writing-"));
writeFileSync(
  join(dataDir, "diraz-library.json"),
  JSON.stringify({ format: "diraz.library", version: 1, practice: [attempt], rooms: [] }),
);

const app = await launch({ dataDir });
try {
  const { session } = app;
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window");
  await waitFor(() => session.executeScript("return document.getElementById('splash') === null"), "the splash to end");
  await waitFor(async () => {
    await session.executeScript("document.getElementById('home-latest-open')?.click()");
    return session.executeScript("return document.getElementById('results-tab-writing') !== null");
  }, "the results");
  const tab = [];
  for (let run = 0; run < RUNS; run += 1) {
    // Each run starts from the Overview tab, with no report drawn.
    await session.executeScript("document.getElementById('results-tab-overview').click()");
    await waitFor(() => session.executeScript("return document.querySelector('.report') === null"), "the Overview tab");
    tab.push(await session.executeAsyncScript(TIME, "#results-tab-writing", ".report .sheet", 2));
  }
  const frame = await session.executeAsyncScript(FRAME);
  const select = [];
  for (let run = 0; run < RUNS; run += 1) {
    select.push(
      await session.executeAsyncScript(
        `const [index, done] = arguments;
         const passages = document.querySelectorAll(".report[data-task='2'] .passage");
         const target = passages[index * 3];
         const start = performance.now();
         target.click();
         const check = () => target.classList.contains("selected")
           ? requestAnimationFrame(() => done(performance.now() - start))
           : requestAnimationFrame(check);
         requestAnimationFrame(check);`,
        run,
      ),
    );
  }
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log("Writing tab, two reports of 400 words and 40 corrections each (median of 9)");
  console.log(`  draw after pressing the tab   ${ms(median(tab)).padStart(9)}   goal 100 ms`);
  console.log(`  repaint after selecting       ${ms(median(select)).padStart(9)}   goal one frame (${ms(frame)}; figures end one frame after the drawing)`);
  if (process.env.BENCH_ALL) console.log({ tab, select });
} finally {
  await app.quit();
  rmSync(dataDir, { recursive: true, force: true });
}
