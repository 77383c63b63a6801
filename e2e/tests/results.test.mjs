// Results, history and the home dashboard in the real window, on a library seeded in
// the data directory: the home offers the unfinished attempt and the latest result,
// the history lists, filters and deletes with Undo, and a result shows its bands,
// answer filters, transcript and Writing cards.

import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { practiceRecord } from "../fixtures.mjs";
import { call, launch, waitFor } from "../harness.mjs";
import { inEnglish } from "./support.mjs";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const DAY = 86_400_000;
const now = Date.now();

// Listening answer keys of the built-in test, enough to mark the first 40 slots.
const LISTENING_KEYS = [
  "Farrant",
  "folding",
  "dark green",
  "chain",
  "saddle",
  "Thursday",
  "65",
  "car park",
  "lights",
  "bank transfer",
  "B",
  "C",
  "B",
  "C",
  "B",
  "C",
  "A",
  "F",
  "E",
  "H",
];

function listeningScore() {
  const questions = [];
  for (let number = 1; number <= 40; number++) {
    const accepted = [LISTENING_KEYS[number - 1] ?? `key ${number}`];
    let answer = accepted[0];
    let correct = true;
    if (number === 11) [answer, correct] = ["A", false];
    else if (number >= 31 && number <= 37) [answer, correct] = ["wrong", false];
    else if (number >= 38) [answer, correct] = [null, false];
    questions.push({ number, answer, correct, accepted });
  }
  return { raw: 29, total: 40, band: 6.5, questions };
}

function readingScore(raw, band) {
  const questions = Array.from({ length: 40 }, (_, i) => ({
    number: i + 1,
    answer: "TRUE",
    correct: i < raw,
    accepted: ["TRUE"],
  }));
  return { raw, total: 40, band, questions };
}

const practice = practiceRecord;

const writingTask = (band, text) => ({ words: 40, prompt: "Write.", text, status: "done", band });

function room(attemptId, code, joinedAt, results) {
  const sections = ["listening", "reading"].map((section) => ({
    section,
    minutes: 30,
    review_minutes: null,
    questions: 40,
  }));
  return {
    attemptId,
    base: "https://centre.example/api/v1/",
    code,
    joinedAt,
    updatedAt: joinedAt,
    attempt: {
      id: attemptId,
      status: results ? "graded" : "submitted",
      started_at: new Date(joinedAt).toISOString(),
      candidate_name: "Ann Example",
      room: {
        code,
        title: "Mock",
        test: { title: "Centre mock test", variant: "academic" },
        state: "closed",
        opens_at: new Date(joinedAt).toISOString(),
        closes_at: new Date(joinedAt + DAY).toISOString(),
        sections,
        listening_policy: { pause_allowed: false, replay_allowed: false },
        release: "manual",
      },
      sections: sections.map((s) => ({
        ...s,
        state: "submitted",
        answered: 40,
        started_at: null,
        deadline: null,
        seconds_left: null,
        seq: null,
      })),
      results,
    },
    work: {},
  };
}

const LIBRARY = {
  format: "diraz.library",
  version: 1,
  practice: [
    practice("unfinished", now - 1 * DAY, {
      status: "in_progress",
      sections: ["reading"],
      clocks: { reading: { startedAt: now - DAY, deadline: null, pausedMs: 0, pausedAt: null } },
    }),
    practice("full", now - 2 * DAY, {
      scores: { listening: listeningScore(), reading: readingScore(27, 6.5) },
      writing: { task1: writingTask(5, "My report on the chart."), task2: writingTask(5.5, "My essay.") },
    }),
    practice("listening-only", now - 6 * DAY, {
      sections: ["listening"],
      scores: { listening: { ...listeningScore(), raw: 18, band: 5.5 } },
    }),
  ],
  rooms: [
    room("room-waiting", "CV-1234", now - 3 * DAY, null),
    room("room-done", "CV-4827", now - 4 * DAY, {
      overall: { band: 6.5 },
      listening: { band: 7, raw: 30, total: 40, questions: [] },
      reading: { band: 6, raw: 24, total: 40, questions: [] },
    }),
  ],
};

const css = (session, selector) => session.findElements(By.css(selector));
const textOf = async (session, selector) => (await session.findElement(By.css(selector))).getText();

async function clickText(session, label, tag = "button") {
  const button = await waitFor(async () => {
    const found = await session.findElements(By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(label)}]`));
    return found[0];
  }, label);
  await button.click();
}

/** Opens a screen from the sidebar by its label (a count may stand beside it). */
async function openNav(session, label) {
  const button = await waitFor(async () => {
    const found = await session.findElements(
      By.xpath(`//nav//button[.//span[contains(@class,'label') and normalize-space(.)=${JSON.stringify(label)}]]`),
    );
    return found[0];
  }, label);
  await button.click();
}

async function rowIds(session) {
  const rows = await css(session, "#history-list li.row-item");
  return Promise.all(rows.map((row) => row.getAttribute("data-id")));
}

async function library(session) {
  const reply = await call(session, "loadLibrary");
  assert.equal(reply.ok, true);
  return JSON.parse(reply.value);
}

describe("results, history and home", () => {
  const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-results-"));
  let app;

  before(async () => {
    writeFileSync(join(dataDir, "diraz-library.json"), JSON.stringify(LIBRARY));
    app = await launch({ dataDir });
    const { session } = app;
    await inEnglish(session);
  });
  after(async () => {
    await app?.quit();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it("offers the unfinished attempt and the latest result on the home dashboard", async () => {
    const { session } = app;
    await waitFor(async () => (await css(session, "#home-resume button")).length === 1, "the resume list");
    assert.equal(await textOf(session, "#home-resume .resume-title"), "Academic Practice Test 1 — Reading next");
    // The count-up ends on the overall band of the newest finished result.
    await waitFor(async () => (await textOf(session, "#home-latest .value")) === "6.0", "the latest dial");
    assert.match(await textOf(session, "#home-latest"), /Competent user/);
    // Three finished results: the full test, the Listening-only test and the released room.
    assert.equal((await css(session, "#home-chart .point")).length, 3);
    // Every one of them has an overall band (a one-section test has its section's).
    assert.equal((await css(session, "#home-chart .point .ring")).length, 3);

    await (await session.findElement(By.css("#home-room-code-1"))).sendKeys("4827");
    await waitFor(async () => (await session.findElement(By.id("home-join-action"))).isEnabled(), "the join button");
  });

  it("lists every attempt in the history and filters by kind", async () => {
    const { session } = app;
    await openNav(session, "Results");
    await waitFor(async () => (await rowIds(session)).length === 5, "the history rows");
    assert.deepEqual(await rowIds(session), ["unfinished", "full", "room-waiting", "room-done", "listening-only"]);
    assert.equal((await css(session, "#history-chart .point")).length, 3);

    await clickText(session, "Rooms");
    await waitFor(async () => (await rowIds(session)).length === 2, "the room rows");
    assert.deepEqual(await rowIds(session), ["room-waiting", "room-done"]);
    assert.equal((await css(session, "li[data-kind='room'] .delete")).length, 0);
    await clickText(session, "All");
    await waitFor(async () => (await rowIds(session)).length === 5, "all rows again");
  });

  it("deletes a practice result and Undo restores it in place", async () => {
    const { session } = app;
    const row = await session.findElement(By.css("li[data-id='listening-only']"));
    await session.executeScript(`arguments[0].scrollIntoView({ block: "center" })`, row);
    await session.actions().move({ origin: row }).perform();
    await row.findElement(By.css(".delete")).click();
    await waitFor(async () => !(await rowIds(session)).includes("listening-only"), "the row to go");
    await waitFor(
      async () => !(await library(session)).practice.some((a) => a.id === "listening-only"),
      "the saved removal",
    );

    const undo = await waitFor(async () => (await css(session, ".toast .action"))[0], "the Undo toast");
    assert.equal(await undo.getText(), "Undo");
    await undo.click();
    await waitFor(async () => (await rowIds(session)).length === 5, "the row to come back");
    assert.deepEqual(await rowIds(session), ["unfinished", "full", "room-waiting", "room-done", "listening-only"]);
    await waitFor(
      async () => (await library(session)).practice.some((a) => a.id === "listening-only"),
      "the saved undo",
    );
  });

  it("shows the bands, answer filters, option texts and transcript of a practice result", async () => {
    const { session } = app;
    await (await session.findElement(By.css("li[data-id='full'] .row"))).click();
    await waitFor(async () => (await css(session, "#results-tab-overview")).length === 1, "the results tabs");
    await waitFor(async () => (await textOf(session, ".hero .value")) === "6.0", "the overall dial");
    assert.equal(await textOf(session, "#results-cefr"), "≈ CEFR B2");
    assert.match(await textOf(session, "#results-tab-listening"), /6\.5/);
    assert.match(await textOf(session, "#results-tab-writing"), /5\.5/);
    assert.match(await textOf(session, "#results-next"), /Writing: plan/);
    const highlighted = await css(session, "#results-band-table tr.highlighted");
    const rows = await Promise.all(highlighted.map(async (row) => (await row.getText()).replace(/\s+/g, "")));
    assert.deepEqual(rows, ["26–296.5Yourband", "27–296.5Yourband"]);

    await (await session.findElement(By.id("results-tab-listening"))).click();
    await clickText(session, "Wrong 11");
    await waitFor(async () => (await css(session, ".answers tbody tr")).length === 11, "the wrong answers");
    const eleven = await session.findElement(By.css(".answers tr[data-number='11']"));
    assert.match(await eleven.getText(), /A — a railway yard/);
    assert.match(await eleven.getText(), /B — a paper factory/);
    await clickText(session, "Not answered 3");
    await waitFor(async () => (await css(session, ".answers tbody tr")).length === 3, "the blank answers");
    await clickText(session, "All 40");
    await waitFor(async () => (await css(session, ".answers tbody tr")).length === 40, "all answers");

    const part1 = await waitFor(async () => (await css(session, "#transcript-part-1"))[0], "the transcript");
    await part1.click();
    await waitFor(async () => (await css(session, "#transcript-lines-1")).length === 1, "part 1 open");
    await (await session.findElement(By.id("transcript-part-2"))).click();
    await waitFor(async () => (await css(session, "#transcript-lines-2")).length === 1, "part 2 open");
    assert.equal((await css(session, "#transcript-lines-1")).length, 0);

    await (await session.findElement(By.id("results-tab-writing"))).click();
    await waitFor(async () => (await css(session, "#results-task-2")).length === 1, "the writing cards");
    assert.match(await textOf(session, "#results-task-1"), /Task 1\s+5\.0[\s\S]*Assessed/);
    assert.match(await textOf(session, "#results-task-2"), /Assessed/);
  });

  it("shows a room result and the waiting card of a room not yet released", async () => {
    const { session } = app;
    await openNav(session, "Results");
    await waitFor(async () => (await rowIds(session)).length === 5, "the history rows");
    await (await session.findElement(By.css("li[data-id='room-done'] .row"))).click();
    await waitFor(async () => (await css(session, ".hero .value")).length === 1, "the room result");
    await waitFor(async () => (await textOf(session, ".hero .value")) === "6.5", "the room's overall band");
    // A room's result is the centre's marking, not a practice estimate.
    assert.equal(await textOf(session, "#results-estimate"), "Marked by your centre, without Speaking");
    await (await session.findElement(By.id("results-tab-listening"))).click();
    assert.equal((await css(session, "#transcript")).length, 0);

    await openNav(session, "Results");
    await waitFor(async () => (await rowIds(session)).length === 5, "the history rows");
    await (await session.findElement(By.css("li[data-id='room-waiting'] .row"))).click();
    await waitFor(async () => (await css(session, "#results-waiting")).length === 1, "the waiting card");
    assert.match(await textOf(session, "#results-waiting"), /Your teacher will release the results/);
    // The page's header names the test; the card says what happened to it.
    assert.equal(await textOf(session, "#results-waiting .card-title"), "Handed in");
  });

  // The sidebar and title bar are audited with the shell; here the screen area is.
  it("has no serious or critical axe violation on home, history and every results tab", async () => {
    const { session } = app;
    const injected = await session.executeScript(`${axeSource}; return typeof window.axe?.run;`);
    assert.equal(injected, "function");
    const audit = async (where) => {
      // Colours change over short transitions and cards fade in; audit the settled page.
      await waitFor(
        async () =>
          (await session.executeScript(
            `return document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity).length`,
          )) === 0,
        "transitions and fade-ins",
      );
      const found = await session.executeAsyncScript(
        `const done = arguments[0];
         axe.run(document.getElementById("screen"), { resultTypes: ["violations"] }).then(
           (r) => done(r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
             .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))),
           (e) => done(["axe failed: " + e]));`,
      );
      assert.deepEqual(found, [], where);
    };
    for (const theme of ["light", "dark"]) {
      await session.executeScript(`document.documentElement.dataset.theme = arguments[0]`, theme);
      await openNav(session, "Home");
      await waitFor(async () => (await css(session, "#home-latest")).length === 1, "the home screen");
      await audit(`home (${theme})`);
      await openNav(session, "Results");
      await waitFor(async () => (await rowIds(session)).length === 5, "the history rows");
      await audit(`history (${theme})`);
      await (await session.findElement(By.css("li[data-id='full'] .row"))).click();
      for (const tab of ["overview", "listening", "reading", "writing"]) {
        const button = await waitFor(async () => (await css(session, `#results-tab-${tab}`))[0], tab);
        await button.click();
        await audit(`results ${tab} (${theme})`);
      }
    }
  });
});
