// What the screen benchmarks share: the page-side timer, the wait for the library's
// save, the builds to compare, the median printed beside its goal and beside the
// earlier build's, and the run around the application.
//
// DIRAZ_BASELINE=/path/to/an/earlier/corvantel-diraz runs an earlier build beside this
// one in the same run: the builds take turns, one session each in the order this,
// earlier, earlier, this (BENCH_ROUNDS=n pairs of turns, 1 by default), so that a
// change in the machine's load falls on both alike.

import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binary, launch, waitFor } from "../harness.mjs";
import { median } from "./stats.mjs";

/** The builds a benchmark runs: [label, executable], this build first. */
export const builds = [
  ["this build", binary],
  ...(process.env.DIRAZ_BASELINE ? [["baseline", process.env.DIRAZ_BASELINE]] : []),
];

/** The order the builds' sessions run in: each round goes there and back (ABBA). */
export function turns(rounds = Number(process.env.BENCH_ROUNDS ?? 1)) {
  const order = [];
  for (let round = 0; round < rounds; round++) {
    order.push(...builds.keys());
    if (builds.length > 1) order.push(...[...builds.keys()].reverse());
  }
  return order;
}

// Presses `press` and resolves with the milliseconds until the frame showing the result
// has been drawn. The condition is checked in each animation-frame callback; the frame
// whose callback first sees it draws it, and the next frame's callback cannot run
// before that drawing is over, so the figure ends there (at most one frame late).
export const TIME = `
  const [press, selector, present, done] = arguments;
  // "nav:Label" presses the sidebar item of that label.
  const button = press.startsWith("nav:")
    ? [...document.querySelectorAll("nav button")].find((b) => b.querySelector(".label")?.textContent.trim() === press.slice(4))
    : document.querySelector(press);
  const start = performance.now();
  button.click();
  const check = () =>
    (document.querySelector(selector) !== null) === present
      ? requestAnimationFrame(() => done(performance.now() - start))
      : requestAnimationFrame(check);
  requestAnimationFrame(check);`;

/**
 * Prints a series' median beside its goal and their ratio, the label padded to `width`.
 * `baseline`, when given, is the earlier build's series, printed on the next line with
 * the ratio of this build's median to it.
 */
export function printMedian(what, values, goal, width, baseline) {
  const middle = median(values);
  const line = (label, value) =>
    `${label.padEnd(width)} median ${value.toFixed(1).padStart(6)} ms (goal ${goal} ms, ratio ${(value / goal).toFixed(2)})`;
  console.log(line(what, middle));
  if (baseline) {
    const before = median(baseline);
    console.log(`${line("  baseline", before)}; this build / baseline ${(middle / before).toFixed(2)}`);
  }
}

/** Resolves once the library file's modification time differs from `before`. */
export const librarySaved = (file, before) =>
  waitFor(() => statSync(file).mtimeMs !== before, "the library save", 30000);

/**
 * Runs a screen benchmark once per turn of the builds: each session gets a fresh data
 * folder that `prepare(dataDir)` fills, and `run(session, dataDir)` returns its series
 * as { name: [values] }. The application is quit and the folder removed however a
 * session ends. `report(results)` then gets one { label, executable, series } per build,
 * this build first, each series joined over the build's sessions. A failure is printed
 * and sets the exit code. Ends the process: the display and window manager the harness
 * started would keep it alive.
 */
export async function benchScreens(prepare, run, report) {
  const results = builds.map(([label, executable]) => ({ label, executable, series: {} }));
  try {
    for (const index of turns()) {
      const dataDir = mkdtempSync(join(tmpdir(), "diraz-bench-screens-"));
      try {
        prepare(dataDir);
        const app = await launch({ dataDir, executable: results[index].executable });
        try {
          const series = await run(app.session, dataDir);
          for (const [name, values] of Object.entries(series)) {
            results[index].series[name] = [...(results[index].series[name] ?? []), ...values];
          }
        } finally {
          await app.quit();
        }
      } finally {
        rmSync(dataDir, { recursive: true, force: true });
      }
    }
    if (results.length > 1) console.log(`each figure of this build is followed by the baseline's (${builds[1][1]})`);
    report(results);
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  }
  process.exit();
}
