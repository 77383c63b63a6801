// How fast the Skills view draws and follows a change with a long library, in the real
// web view, side by side with the history screen on the same library: 200 finished
// practice attempts of the built-in test, each with 40 marked Listening and Reading
// questions (gap-fill answers among them one letter off the key) and two assessed
// Writing tasks with criteria and issues. Each run opens the history and waits for its
// rows, deletes one of the newest attempts there, opens Skills and waits for the
// figures of the 199 attempts left, then presses the toast's Undo there and waits for
// the figures of all 200. Every figure runs from the press to the first animation frame
// after the one that drew the result (at most one frame late, never early); each run
// waits for the library's save before the next press. The medians are printed beside
// their goals: 200 ms to draw after opening, 50 ms to redraw after a change.
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/skills.mjs   (BENCH_ALL=1 prints every run)

import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assessmentCriterion, assessmentRecord, practiceRecord } from "../fixtures.mjs";
import { launch, waitFor } from "../harness.mjs";
import { TIME } from "./frames.mjs";
import { median } from "./stats.mjs";

const ATTEMPTS = 200;
const RUNS = 9;
const DAY = 86_400_000;

function questions(i) {
  return Array.from({ length: 40 }, (_, k) => {
    const correct = (k + i) % 4 !== 0;
    return {
      number: k + 1,
      answer: correct ? "river" : k % 2 ? "rivr" : "bridge",
      correct,
      accepted: ["river"],
    };
  });
}

function assessed(band) {
  const criteria = ["task_response", "coherence_cohesion", "lexical_resource", "grammatical_range_accuracy"];
  return assessmentRecord({
    overall: { score: band, scale: "diraz_band", band, level: null, label: "", summary: "" },
    criteria: criteria.map((key, k) => assessmentCriterion(key, { score: band - (k % 2) * 0.5 })),
    issues: Array.from({ length: 12 }, (_, k) => ({
      quote: k % 3 ? `we recieve the the data ${k}` : `goverment ${k}`,
      type: ["spelling", "grammar", "vocabulary"][k % 3],
      severity: "minor",
      suggestion: k % 3 ? `we receive the data ${k}` : `government ${k}`,
      explanation: "",
    })),
  });
}

function attempt(i) {
  const essay = "A sentence of the essay that the student wrote for this task. ".repeat(40);
  const task = (band) => ({ words: 400, prompt: "Write.", text: essay, status: "done", band, result: assessed(band) });
  return practiceRecord(`bench-${i}`, Date.now() - i * DAY, {
    scores: {
      listening: { raw: 30, total: 40, band: 7, questions: questions(i) },
      reading: { raw: 30, total: 40, band: 7, questions: questions(i + 1) },
    },
    writing: { task1: task(6), task2: task(6.5) },
  });
}

const dataDir = mkdtempSync(join(tmpdir(), "diraz-bench-skills-"));
const library = {
  format: "diraz.library",
  version: 1,
  practice: Array.from({ length: ATTEMPTS }, (_, i) => attempt(i)),
  rooms: [],
};
const text = JSON.stringify(library);
const file = join(dataDir, "diraz-library.json");
writeFileSync(file, text);

const app = await launch({ dataDir });
try {
  const { session } = app;
  await waitFor(async () => {
    await session.executeScript(`document.querySelector("button.lang[lang='en']")?.click()`);
    return session.executeScript(
      `return [...document.querySelectorAll("nav .label")].some((l) => l.textContent.trim() === "Skills")`,
    );
  }, "English");
  const saved = (before) => waitFor(() => statSync(file).mtimeMs !== before, "the library save", 30000);
  const history = [];
  const historyChange = [];
  const skills = [];
  const skillsChange = [];
  for (let run = 0; run < RUNS; run++) {
    const id = `bench-${run % 5}`;
    history.push(await session.executeAsyncScript(TIME, "nav:Results", "#history-list li", true));
    let before = statSync(file).mtimeMs;
    historyChange.push(
      await session.executeAsyncScript(TIME, `li[data-id='${id}'] .delete`, `li[data-id='${id}']`, false),
    );
    await saved(before);
    skills.push(
      await session.executeAsyncScript(TIME, "nav:Skills", `#skills-basis[data-attempts='${ATTEMPTS - 1}']`, true),
    );
    before = statSync(file).mtimeMs;
    skillsChange.push(
      await session.executeAsyncScript(TIME, ".toast .action", `#skills-basis[data-attempts='${ATTEMPTS}']`, true),
    );
    await saved(before);
  }
  console.log(`library: ${ATTEMPTS} attempts, ${(text.length / 1e6).toFixed(1)} MB, ${RUNS} runs`);
  if (process.env.BENCH_ALL) console.log({ history, historyChange, skills, skillsChange });
  const line = (what, values, goal) =>
    console.log(
      `${what.padEnd(34)} median ${median(values).toFixed(1)} ms (goal ${goal} ms, ratio ${(median(values) / goal).toFixed(2)})`,
    );
  line("history drawn after opening:", history, 200);
  line("skills drawn after opening:", skills, 200);
  line("history redrawn after a change:", historyChange, 50);
  line("skills recomputed after a change:", skillsChange, 50);
  // On a busy machine every figure grows alike; these ratios say how Skills stands beside history.
  console.log(`skills / history, opening: ${(median(skills) / median(history)).toFixed(2)}`);
  console.log(`skills / history, a change: ${(median(skillsChange) / median(historyChange)).toFixed(2)}`);
} catch (error) {
  console.error(error);
  process.exitCode = 1;
} finally {
  await app.quit();
  rmSync(dataDir, { recursive: true, force: true });
}
// The display and window manager the harness started would keep the process alive.
process.exit();
