// How fast the home and history screens draw with a large library, in the real web
// view: a generated library of 1 000 finished practice attempts (about 20 MB) is put
// in the data directory, then the time from a sidebar press to the drawn screen, and
// from deleting one attempt to the redrawn list, is measured several times and the
// medians are printed next to their goals (200 ms and 50 ms).
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/results-screens.mjs

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, launch, waitFor } from "../harness.mjs";

const ATTEMPTS = 1000;
const RUNS = 9;
const DAY = 86_400_000;

function questions(raw) {
  return Array.from({ length: 40 }, (_, i) => ({
    number: i + 1,
    answer: i < raw ? "answer text" : "wrong",
    correct: i < raw,
    accepted: ["answer text", "another accepted answer"],
  }));
}

function attempt(i) {
  const createdAt = Date.now() - i * DAY;
  const raw = 18 + (i % 20);
  const essay = "A sentence of the essay that the student wrote for this task. ".repeat(40);
  return {
    id: `bench-${i}`,
    testId: "academic-1",
    testTitle: "Academic Practice Test 1",
    variant: "academic",
    sections: ["listening", "reading", "writing"],
    conditions: "exam",
    candidate: "",
    createdAt,
    updatedAt: createdAt,
    status: "submitted",
    clocks: {},
    work: {
      listening: { answers: Object.fromEntries(questions(raw).map((q) => [q.number, q.answer])), flags: [], highlights: {} },
      writing: { answers: { 1: essay, 2: essay }, flags: [], highlights: {} },
    },
    scores: {
      listening: { raw, total: 40, band: 6, questions: questions(raw) },
      reading: { raw, total: 40, band: 6.5, questions: questions(raw) },
    },
    writing: {
      task1: { words: 400, prompt: "Describe the chart.", text: essay, status: "done", band: 6 },
      task2: { words: 400, prompt: "Discuss both views.", text: essay, status: "done", band: 6.5 },
    },
    feedbackLanguage: "en",
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Presses a sidebar item and resolves with the milliseconds until `ready` matches after a paint.
const TIME_NAV = `
  const [label, ready, done] = arguments;
  const button = [...document.querySelectorAll("nav button")].find((b) => b.querySelector(".label")?.textContent.trim() === label);
  const start = performance.now();
  button.click();
  const check = () => document.querySelector(ready) ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(check);
  check();`;

const TIME_DELETE = `
  const [id, done] = arguments;
  const start = performance.now();
  document.querySelector("li[data-id='" + id + "'] .delete").click();
  const check = () => document.querySelector("li[data-id='" + id + "']") ? requestAnimationFrame(check) : requestAnimationFrame(() => done(performance.now() - start));
  check();`;

const dataDir = mkdtempSync(join(tmpdir(), "diraz-bench-results-"));
const library = { format: "diraz.library", version: 1, practice: Array.from({ length: ATTEMPTS }, (_, i) => attempt(i)), rooms: [] };
const text = JSON.stringify(library);
writeFileSync(join(dataDir, "diraz-library.json"), text);

const app = await launch({ dataDir });
try {
  const { session } = app;
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window");
  await waitFor(async () => {
    await session.executeScript(`document.querySelector("button.lang[lang='en']").click()`);
    return session.executeScript(
      `return [...document.querySelectorAll("nav .label")].some((l) => l.textContent.trim() === "Results")`,
    );
  }, "English");
  const home = [];
  const history = [];
  const change = [];
  for (let run = 0; run < RUNS; run++) {
    history.push(await session.executeAsyncScript(TIME_NAV, "Results", "#history-list li"));
    change.push(await session.executeAsyncScript(TIME_DELETE, `bench-${run}`));
    home.push(await session.executeAsyncScript(TIME_NAV, "Home", "#home-latest"));
  }
  console.log(`library: ${ATTEMPTS} attempts, ${(text.length / 1e6).toFixed(1)} MB, ${RUNS} runs`);
  console.log(`home drawn after navigation:    median ${median(home).toFixed(1)} ms (goal 200 ms, ratio ${(median(home) / 200).toFixed(2)})`);
  console.log(`history drawn after navigation: median ${median(history).toFixed(1)} ms (goal 200 ms, ratio ${(median(history) / 200).toFixed(2)})`);
  console.log(`history redrawn after a change: median ${median(change).toFixed(1)} ms (goal 50 ms, ratio ${(median(change) / 50).toFixed(2)})`);
} finally {
  await app.quit();
  rmSync(dataDir, { recursive: true, force: true });
}
