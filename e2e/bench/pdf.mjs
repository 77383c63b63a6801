// How long the full score report takes to build in the real web view, and how large
// it is: a full practice test (Listening and Reading of 40 questions, two assessed
// Writing tasks with 40 corrections each) is opened on the results screen and
// "Score report (PDF)" is pressed nine times. Each build fetches the thirteen font files
// afresh, as every build does. The build time is read from the page's performance
// entry that the report export leaves (from the press to the finished bytes, before
// the save dialog); each dialog is then dismissed. The median and the file size are
// printed next to their goals (500 ms, 250 KB), and beside the total the median of
// each part of the build, as the report export records it: fetching the font files,
// unpacking them, reading them with the font engine, laying out, drawing, subsetting
// the used faces and writing the file. The web process's CPU time over each build
// (from the press until the page holds the measure) is printed too: on a machine
// shared with other work it moves much less than the wall time does.
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/pdf.mjs

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { assessmentCriterion, assessmentRecord, practiceRecord } from "../fixtures.mjs";
import { call, launch, waitFor } from "../harness.mjs";
import { cpuMs, descendantNamed } from "../processes.mjs";
import { median } from "./stats.mjs";

const RUNS = 9;
const PARTS = ["fetch", "unpack", "parse", "layout", "drawing", "subset", "serialise"];
const TYPES = ["grammar", "vocabulary", "spelling", "punctuation", "style", "coherence", "task"];

function questions() {
  return Array.from({ length: 40 }, (_, i) => ({
    number: i + 1,
    answer: i % 5 === 0 ? null : i % 3 === 0 ? "wrong answer" : "answer text",
    correct: i % 5 !== 0 && i % 3 !== 0,
    accepted: ["answer text", "another accepted answer"],
  }));
}

/** An essay of `words` words in paragraphs, and `count` corrections quoting pairs of its words. */
function essay(words, count) {
  const vocabulary = [
    "the",
    "students",
    "should",
    "learn",
    "about",
    "many",
    "different",
    "cultures",
    "because",
    "it",
    "helps",
    "them",
  ];
  const list = Array.from({ length: words }, (_, i) => `${vocabulary[i % vocabulary.length]}${i}`);
  const paragraphs = [];
  for (let at = 0; at < list.length; at += 60) paragraphs.push(`${list.slice(at, at + 60).join(" ")}.`);
  const step = Math.floor(words / count);
  const issues = Array.from({ length: count }, (_, i) => ({
    quote: `${list[i * step]} ${list[i * step + 1]}`,
    type: TYPES[i % TYPES.length],
    severity: i % 4 === 0 ? "major" : "minor",
    suggestion: `a better phrase ${i}`,
    explanation: "Why this reads better, in one sentence that wraps onto a second line of the list.",
  }));
  return { text: paragraphs.join("\n\n"), issues };
}

const CRITERIA = ["task_response", "coherence_cohesion", "lexical_resource", "grammatical_range_accuracy"];

function result(issues) {
  return assessmentRecord({
    overall: {
      score: 6.5,
      scale: "diraz_band",
      band: 6.5,
      level: null,
      label: "",
      summary: "A clear answer with some slips.",
    },
    criteria: CRITERIA.map((key) =>
      assessmentCriterion(key, {
        summary: "What the examiner saw in this criterion, in a sentence or two.",
        strengths: ["A clear position", "Good paragraphing"],
        improvements: ["Develop the second idea", "Vary the linking words"],
      }),
    ),
    word_count: { count: 320, minimum: 250, ok: true },
    issues,
    next_steps: ["Plan before writing.", "Check subject and verb agreement.", "Use a wider range of linking words."],
    band_up: { target: 7, focus: "Use a wider range of linking words and develop each idea with an example." },
  });
}

function task(words) {
  const { text, issues } = essay(words, 40);
  return { words, prompt: "Write about the topic.", text, status: "done", band: 6.5, result: result(issues) };
}

const library = {
  format: "diraz.library",
  version: 1,
  practice: [
    practiceRecord("bench", Date.now() - 86_400_000, {
      candidate: "Dilnoza Karimova",
      scores: {
        listening: { raw: 24, total: 40, band: 6, questions: questions() },
        reading: { raw: 24, total: 40, band: 6, questions: questions() },
      },
      writing: { task1: task(200), task2: task(320) },
    }),
  ],
  rooms: [],
};

const dataDir = mkdtempSync(join(tmpdir(), "diraz-bench-pdf-"));
const home = mkdtempSync(join(tmpdir(), "diraz-bench-home-"));
writeFileSync(join(dataDir, "diraz-library.json"), JSON.stringify(library));
const app = await launch({ dataDir, env: { HOME: home, XDG_CONFIG_HOME: join(home, ".config") } });
const { session } = app;
const dialogOpen = () => {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Score report \\(PDF\\)$"], {
      encoding: "utf8",
    }).trim();
  } catch {
    return "";
  }
};

try {
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window");
  await waitFor(async () => {
    const [english] = await session.findElements(By.css("button.lang[lang='en']"));
    await english.click();
    return true;
  }, "English");
  const nav = await waitFor(
    async () => (await session.findElements(By.xpath("//nav//button[.//span[normalize-space(.)='Results']]")))[0],
    "Results",
  );
  await nav.click();
  const row = await waitFor(
    async () => (await session.findElements(By.css("li.row-item[data-id='bench'] button")))[0],
    "the row",
  );
  await row.click();

  const times = [];
  const parts = [];
  const cpu = [];
  const web = descendantNamed(app.driver.pid, "WebKitWebProces");
  if (!web) throw new Error("The web view's process was not found");
  let bytes = 0;
  for (let run = 0; run < RUNS; run += 1) {
    const button = await waitFor(async () => {
      const [found] = await session.findElements(By.id("results-pdf"));
      return found && (await found.isEnabled()) ? found : null;
    }, "the PDF button");
    const cpuBefore = cpuMs(web);
    await button.click();
    const entry = await waitFor(
      () =>
        session.executeScript(
          `const last = performance.getEntriesByName("diraz:score-report")[${run}];
           return last ? { duration: last.duration, bytes: last.detail.bytes, timings: last.detail.timings } : null;`,
        ),
      "the build's measure",
    );
    cpu.push(cpuMs(web) - cpuBefore);
    times.push(entry.duration);
    parts.push(entry.timings);
    bytes = entry.bytes;
    // Dismiss the save dialog: one Escape at a time, each awaited, so that no press
    // is left over for the next run's dialog.
    const dialog = await waitFor(() => dialogOpen() || null, "the save dialog");
    await waitFor(async () => {
      if (!dialogOpen()) return true;
      execFileSync("xdotool", ["windowactivate", dialog]);
      execFileSync("xdotool", ["key", "--clearmodifiers", "Escape"]);
      for (let i = 0; i < 30 && dialogOpen(); i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
      return !dialogOpen();
    }, "the dialog to close");
  }
  const model = execFileSync("lscpu", { encoding: "utf8" }).match(/Model name:\s*(.*)/)?.[1] ?? "unknown";
  console.log(`CPU: ${model}`);
  console.log("Full report, two assessed tasks with 40 corrections each (real web view, fonts fetched each build)");
  console.log(
    `  build time, median of ${RUNS}: ${median(times).toFixed(0)} ms   goal 500 ms   (runs: ${times.map((t) => t.toFixed(0)).join(", ")})`,
  );
  console.log(
    `  web process CPU time, median: ${median(cpu).toFixed(0)} ms   (runs: ${cpu.map((t) => t.toFixed(0)).join(", ")})`,
  );
  const width = Math.max(...PARTS.map((part) => part.length));
  for (const part of PARTS) {
    const values = parts.map((timings) => timings[part]);
    console.log(
      `    ${part.padEnd(width)}  median ${median(values).toFixed(1).padStart(6)} ms   (runs: ${values.map((t) => t.toFixed(0)).join(", ")})`,
    );
  }
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`  load average during the run: ${load}`);
  console.log(`  file size: ${(bytes / 1024).toFixed(1)} KB   goal 250 KB`);
} finally {
  await app.quit();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
}
