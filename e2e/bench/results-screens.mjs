// How fast the home and history screens draw with a large library, in the real web
// view: a generated library of 1 000 finished practice attempts (about 20 MB) is put
// in the data directory. Each run opens the history and waits until its rows have
// settled (the list draws the rows in reach and grows as it is scrolled), deletes one
// of the newest attempts there, opens the home screen and presses the toast's Undo
// there, so that each screen is timed on a change to one attempt that also moves the
// chart. A last series repeats the deletion after the list was scrolled to its end,
// with every row drawn. Every figure runs from the press to the first animation frame
// after the one that drew the result: that frame cannot start before the drawing is
// over, so a figure is at most one frame late and never early. The library saves
// 450 ms after a change; each run waits for that save to reach the file before the
// next press, so no figure includes the saving of an earlier change. The medians are
// printed next to their goals (200 ms to draw after navigation, 50 ms to redraw after
// a change).
//
// DIRAZ_BASELINE=/path/to/an/earlier/corvantel-diraz runs an earlier build beside this
// one in the same run and prints its medians under this build's (see frames.mjs).
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/results-screens.mjs
// (BENCH_ALL=1 also prints every run's figure.)

import { statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { practiceRecord } from "../fixtures.mjs";
import { call, waitFor } from "../harness.mjs";
import { benchScreens, librarySaved, printMedian, TIME } from "./frames.mjs";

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
  return practiceRecord(`bench-${i}`, createdAt, {
    work: {
      listening: {
        answers: Object.fromEntries(questions(raw).map((q) => [q.number, q.answer])),
        flags: [],
        highlights: {},
      },
      writing: { answers: { 1: essay, 2: essay }, flags: [], highlights: {} },
    },
    scores: {
      listening: { raw, total: 40, band: 6, questions: questions(raw) },
      reading: { raw, total: 40, band: 6.5, questions: questions(raw) },
    },
    writing: {
      task1: {
        words: 400,
        prompt: "Describe the chart.",
        text: essay,
        status: "done",
        band: 6,
      },
      task2: {
        words: 400,
        prompt: "Discuss both views.",
        text: essay,
        status: "done",
        band: 6.5,
      },
    },
  });
}

// Resolves once the number of history rows has stayed the same for three frames: the
// list draws the rows in reach of the view and grows only as it is scrolled.
const SETTLED = `
  const done = arguments[0];
  const count = () => document.querySelectorAll("#history-list > li").length;
  let last = -1;
  let same = 0;
  const check = () => {
    const now = count();
    same = now === last ? same + 1 : 0;
    last = now;
    if (same >= 3) done(now);
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

const library = {
  format: "diraz.library",
  version: 1,
  practice: Array.from({ length: ATTEMPTS }, (_, i) => attempt(i)),
  rooms: [],
};
const text = JSON.stringify(library);

const prepare = (dataDir) => writeFileSync(join(dataDir, "diraz-library.json"), text);

async function run(session, dataDir) {
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window");
  await waitFor(async () => {
    await session.executeScript(`document.querySelector("button.lang[lang='en']").click()`);
    return session.executeScript(
      `return [...document.querySelectorAll("nav .label")].some((l) => l.textContent.trim() === "Results")`,
    );
  }, "English");
  const file = join(dataDir, "diraz-library.json");
  const saved = (before) => librarySaved(file, before);
  // Deletes the history row of `id`, times it until the row is gone, and waits for the save.
  const timeDelete = async (id) => {
    const before = statSync(file).mtimeMs;
    const ms = await session.executeAsyncScript(TIME, `li[data-id='${id}'] .delete`, `li[data-id='${id}']`, false);
    await saved(before);
    return ms;
  };
  const homeDrawn = [];
  const historyDrawn = [];
  const historyChange = [];
  const homeChange = [];
  for (let run = 0; run < RUNS; run++) {
    // The newest twelve attempts are in the chart, so each change redraws it too.
    const id = `bench-${run % 12}`;
    historyDrawn.push(await session.executeAsyncScript(TIME, "nav:Results", "#history-list li", true));
    await session.executeAsyncScript(SETTLED);
    historyChange.push(await timeDelete(id));
    homeDrawn.push(await session.executeAsyncScript(TIME, "nav:Home", "#home-latest", true));
    const before = statSync(file).mtimeMs;
    homeChange.push(
      await session.executeAsyncScript(TIME, ".toast .action", `#home-chart .point[data-id='${id}']`, true),
    );
    await saved(before);
  }
  // The same change once the list has been scrolled to its end, so that every row is drawn.
  const fullChange = [];
  await session.executeAsyncScript(TIME, "nav:Results", "#history-list li", true);
  await waitFor(
    () =>
      session.executeScript(
        `document.getElementById("screen").scrollTop = 1e9;
         return document.querySelectorAll("#history-list > li").length === ${ATTEMPTS}`,
      ),
    "every history row",
    60000,
  );
  await session.executeScript(`document.getElementById("screen").scrollTop = 0`);
  for (let run = 0; run < RUNS; run++) {
    const id = `bench-${run % 12}`;
    fullChange.push(await timeDelete(id));
    const restored = statSync(file).mtimeMs;
    await session.executeScript(`document.querySelector(".toast .action").click()`);
    await saved(restored);
  }
  return { homeDrawn, historyDrawn, homeChange, historyChange, fullChange };
}

function report([current, baseline]) {
  console.log(`library: ${ATTEMPTS} attempts, ${(text.length / 1e6).toFixed(1)} MB, ${RUNS} runs a session`);
  if (process.env.BENCH_ALL) for (const one of [current, baseline]) if (one) console.log(one.label, one.series);
  const line = (what, name, goal) => printMedian(what, current.series[name], goal, 32, baseline?.series[name]);
  line("home drawn after navigation:", "homeDrawn", 200);
  line("history drawn after navigation:", "historyDrawn", 200);
  line("home redrawn after a change:", "homeChange", 50);
  line("history redrawn after a change:", "historyChange", 50);
  line("  the same, every row drawn:", "fullChange", 50);
}

await benchScreens(prepare, run, report);
