// What the screen benchmarks share: the page-side timer, the wait for the library's
// save, the median printed beside its goal, and the run around the application.

import { rmSync, statSync } from "node:fs";
import { launch, waitFor } from "../harness.mjs";
import { median } from "./stats.mjs";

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

/** Prints a series' median beside its goal and their ratio, the label padded to `width`. */
export function printMedian(what, values, goal, width) {
  const middle = median(values);
  console.log(
    `${what.padEnd(width)} median ${middle.toFixed(1)} ms (goal ${goal} ms, ratio ${(middle / goal).toFixed(2)})`,
  );
}

/** Resolves once the library file's modification time differs from `before`. */
export const librarySaved = (file, before) =>
  waitFor(() => statSync(file).mtimeMs !== before, "the library save", 30000);

/**
 * Runs a screen benchmark with the application launched on `dataDir`, then quits it and
 * removes the folder however the run ends; a failure is printed and sets the exit code.
 * Ends the process: the display and window manager the harness started would keep it alive.
 */
export async function benchScreens(dataDir, run) {
  const app = await launch({ dataDir });
  try {
    await run(app.session);
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    await app.quit();
    rmSync(dataDir, { recursive: true, force: true });
  }
  process.exit();
}
