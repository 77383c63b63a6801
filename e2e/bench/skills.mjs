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
// their goals: 200 ms to draw after opening, 50 ms to redraw after a change; beside
// them, a press that changes nothing shows the two frames any figure takes at least,
// the opening of Skills up to its last part (the recurring Writing slips at its foot,
// which join the figures just after they are drawn), the time the view's figures take
// to work out in the page (its own measure, both passes of an opening added up), and the
// first opening of each screen (the median over the sessions). The application prepares
// the Skills figures of every attempt while it is idle after starting (the time is
// printed); the runs begin 8 s after the page's start with every build, by when it has,
// so the first opening finds them ready and no figure includes that work.
//
// DIRAZ_BASELINE=/path/to/an/earlier/corvantel-diraz runs an earlier build beside this
// one in the same run and prints its medians under this build's (see frames.mjs).
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/skills.mjs   (BENCH_ALL=1 prints every run)

import { statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assessmentCriterion, assessmentRecord, libraryFile, practiceRecord } from "../fixtures.mjs";
import { waitFor } from "../harness.mjs";
import { benchScreens, librarySaved, printMedian, TIME } from "./frames.mjs";
import { median } from "./stats.mjs";

const ATTEMPTS = 200;
const REPORT_MEASURE = "diraz:skills-report";
const PREPARED_MARK = "diraz:skills-prepared";
const START_AGE_MS = 8000;
// The view's working out since the last call, in milliseconds, its measures then cleared.
const REPORT_TIME = `
  const entries = performance.getEntriesByName(arguments[0], "measure");
  performance.clearMeasures(arguments[0]);
  return entries.reduce((sum, entry) => sum + entry.duration, 0);`;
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

const text = JSON.stringify(libraryFile(Array.from({ length: ATTEMPTS }, (_, i) => attempt(i))));
const prepare = (dataDir) => writeFileSync(join(dataDir, "diraz-library.json"), text);

async function run(session, dataDir) {
  const file = join(dataDir, "diraz-library.json");
  await waitFor(async () => {
    await session.executeScript(`document.querySelector("button.lang[lang='en']")?.click()`);
    return session.executeScript(
      `return [...document.querySelectorAll("nav .label")].some((l) => l.textContent.trim() === "Skills")`,
    );
  }, "English");
  // The runs begin at the same age of the page whatever the build, once the Skills
  // figures have been prepared; an earlier build that does not prepare them never sets
  // the mark.
  const prepared = await waitFor(
    () => session.executeScript(`return performance.getEntriesByName("${PREPARED_MARK}")[0]?.startTime ?? null`),
    "the idle preparation of the Skills figures",
    START_AGE_MS,
  ).catch(() => NaN);
  await waitFor(() => session.executeScript(`return performance.now() >= ${START_AGE_MS}`), "the start age", 60000);
  const history = [];
  const historyChange = [];
  const skills = [];
  const skillsChange = [];
  const nothing = [];
  const complete = [];
  const workedOpening = [];
  const workedChange = [];
  const workedOut = (list) => session.executeScript(REPORT_TIME, REPORT_MEASURE).then((ms) => list.push(ms));
  for (let run = 0; run < RUNS; run++) {
    const id = `bench-${run % 5}`;
    history.push(await session.executeAsyncScript(TIME, "nav:Results", "#history-list li", true));
    let before = statSync(file).mtimeMs;
    historyChange.push(
      await session.executeAsyncScript(TIME, `li[data-id='${id}'] .delete`, `li[data-id='${id}']`, false),
    );
    await librarySaved(file, before);
    skills.push(
      await session.executeAsyncScript(TIME, "nav:Skills", `#skills-basis[data-attempts='${ATTEMPTS - 1}']`, true),
    );
    await waitFor(() => session.executeScript(`return document.querySelector("#skills-slips") !== null`), "slips");
    await workedOut(workedOpening);
    before = statSync(file).mtimeMs;
    skillsChange.push(
      await session.executeAsyncScript(TIME, ".toast .action", `#skills-basis[data-attempts='${ATTEMPTS}']`, true),
    );
    await workedOut(workedChange);
    await librarySaved(file, before);
    nothing.push(await session.executeAsyncScript(TIME, "#skills-basis", "#skills-basis", true));
    await session.executeAsyncScript(TIME, "nav:Results", "#history-list li", true);
    complete.push(await session.executeAsyncScript(TIME, "nav:Skills", "#skills-slips", true));
  }
  return {
    history,
    historyChange,
    skills,
    skillsChange,
    nothing,
    complete,
    workedOpening,
    workedChange,
    firstHistory: [history[0]],
    firstSkills: [skills[0]],
    firstWorked: [workedOpening[0]],
    prepared: [prepared],
  };
}

function report([current, baseline]) {
  console.log(`library: ${ATTEMPTS} attempts, ${(text.length / 1e6).toFixed(1)} MB, ${RUNS} runs a session`);
  if (process.env.BENCH_ALL) for (const one of [current, baseline]) if (one) console.log(one.label, one.series);
  const line = (what, name, goal) => printMedian(what, current.series[name], goal, 34, baseline?.series[name]);
  line("history drawn after opening:", "history", 200);
  line("skills drawn after opening:", "skills", 200);
  line("history redrawn after a change:", "historyChange", 50);
  line("skills recomputed after a change:", "skillsChange", 50);
  line("a press that changes nothing:", "nothing", 50);
  line("skills and slips after opening:", "complete", 200);
  line("first opening of history:", "firstHistory", 200);
  line("first opening of skills:", "firstSkills", 200);
  for (const one of [current, baseline]) {
    if (!one) continue;
    const { history, skills, historyChange, skillsChange, prepared } = one.series;
    const worked = (name) => median(one.series[name]).toFixed(1);
    console.log(
      `skills worked out in the page (${one.label}): opening ${worked("workedOpening")} ms ` +
        `(first ${worked("firstWorked")} ms), change ${worked("workedChange")} ms`,
    );
    console.log(
      prepared.every(Number.isNaN)
        ? `skills figures not prepared while idle (${one.label})`
        : `skills figures prepared while idle (${one.label}) by ${median(prepared).toFixed(0)} ms after the start`,
    );
    // On a busy machine every figure grows alike; these ratios say how Skills stands beside history.
    console.log(`skills / history (${one.label}), opening: ${(median(skills) / median(history)).toFixed(2)}`);
    console.log(
      `skills / history (${one.label}), a change: ${(median(skillsChange) / median(historyChange)).toFixed(2)}`,
    );
  }
}

await benchScreens(prepare, run, report);
