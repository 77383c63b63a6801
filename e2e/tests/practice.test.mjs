// The practice catalogue and the sitting flow in the real window: choosing a scope and
// conditions, creating the attempt, the sitting screen, starting a section, handing in
// the whole test, and finding an unfinished test again after a restart.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { launch, waitFor } from "../harness.mjs";
import {
  audit,
  choose,
  clickText,
  exists,
  inEnglish,
  library,
  MINUTE,
  openCatalogue as showCatalogue,
  TEST,
  text,
} from "./support.mjs";

/** Shows the window in English on the practice catalogue. */
async function openCatalogue(session) {
  await inEnglish(session);
  await showCatalogue(session);
}

describe("practice catalogue and sitting flow", () => {
  const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-practice-"));
  let app;

  before(async () => {
    app = await launch({ dataDir });
  });
  after(async () => {
    await app?.quit();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it("shows the foot time and the Writing note for each choice", async () => {
    const { session } = app;
    await openCatalogue(session);
    const cases = [
      ["full", "exam", "2 h 24 min", true],
      ["listening", "exam", "24 min", false],
      ["reading", "exam", "1 h 0 min", false],
      ["writing", "relaxed", "No time limit", true],
      ["reading", "relaxed", "No time limit", false],
    ];
    for (const [scope, conditions, time, note] of cases) {
      await choose(session, `scope-${TEST}-${scope}`);
      await choose(session, `conditions-${TEST}-${conditions}`);
      assert.equal(await text(session, `#time-${TEST}`), time, `${scope} ${conditions}`);
      assert.equal(await exists(session, `#ai-note-${TEST}`), note, `${scope} note`);
    }
    await choose(session, `scope-${TEST}-reading`);
    assert.equal(await text(session, `#start-${TEST}`), "Start Reading");
    await audit(session, "#screen", "the practice catalogue");
  });

  it("creates a full exam-conditions attempt and starts Listening after the sound check", async () => {
    const { session } = app;
    await choose(session, `scope-${TEST}-full`);
    await choose(session, `conditions-${TEST}-exam`);
    assert.equal(await text(session, `#start-${TEST}`), "Start the test");
    await session.findElement(By.id(`start-${TEST}`)).click();

    await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
    assert.equal(await text(session, "#sitting-section-of"), "SECTION 1 OF 3");
    assert.match(await text(session, "#step-listening"), /24 min/);
    assert.equal(await exists(session, "#sitting-hand-in-all"), false);
    const startButton = await session.findElement(By.id("sitting-start"));
    assert.equal(await startButton.getText(), "Start Listening");
    assert.equal(await startButton.isEnabled(), false);
    await audit(session, ".sitting", "the sitting screen");
    await session.findElement(By.xpath("//input[@id='sound-ok']/..")).click();
    await waitFor(() => startButton.isEnabled(), "the start button to be enabled");

    const saved = await waitFor(async () => {
      const attempt = (await library(session)).practice[0];
      return attempt?.status === "in_progress" ? attempt : undefined;
    }, "the attempt to be saved");
    assert.deepEqual(saved.sections, ["listening", "reading", "writing"]);
    assert.equal(saved.conditions, "exam");
    assert.equal(saved.candidate, "");
    assert.equal(saved.feedbackLanguage, "en");

    await startButton.click();
    const clock = await waitFor(
      async () => (await library(session)).practice[0]?.clocks?.listening,
      "the Listening clock",
    );
    assert.equal(clock.deadline - clock.startedAt, 24 * MINUTE);
    assert.equal(clock.submittedAt, undefined);
    // The live section has opened: the sitting screen has gone.
    await waitFor(async () => !(await exists(session, "#sitting-start")), "the sitting screen to close");
  });

  it("hands in Listening on the exam screen, then the whole test from the sitting screen", async () => {
    const { session } = app;
    await waitFor(() => exists(session, "#nav-hand-in"), "the exam screen");
    await session.findElement(By.id("nav-hand-in")).click();
    await waitFor(() => exists(session, "#hand-in-confirm"), "the hand-in dialog");
    await session.findElement(By.id("hand-in-confirm")).click();

    await waitFor(() => exists(session, "#sitting-hand-in-all"), "the sitting screen with the whole hand-in");
    assert.match(await text(session, "#step-listening"), /Handed in · 0 answered/);
    assert.equal(await text(session, "#sitting-section-of"), "SECTION 2 OF 3");
    assert.equal(await text(session, "#sitting-start"), "Start Reading");

    await session.findElement(By.id("sitting-hand-in-all")).click();
    await waitFor(() => exists(session, "#sitting-hand-in-all-confirm"), "the hand-in-all dialog");
    await session.findElement(By.id("sitting-hand-in-all-confirm")).click();
    const attempt = await waitFor(async () => {
      const first = (await library(session)).practice[0];
      return first?.status === "submitted" ? first : undefined;
    }, "the attempt to be handed in");
    assert.deepEqual({ raw: attempt.scores.reading.raw, band: attempt.scores.reading.band }, { raw: 0, band: 0 });
    assert.deepEqual(
      [attempt.writing.task1.status, attempt.writing.task1.band, attempt.writing.task2.status],
      ["empty", 0, "empty"],
    );
    // Band 0 says nothing could be assessed: no language level is claimed for it.
    await waitFor(
      async () => (await exists(session, ".hero .value")) && (await text(session, ".hero .value")) === "0.0",
      "band 0",
    );
    assert.equal(await text(session, "#results-headline"), "No assessable answer");
    assert.equal(await exists(session, "#results-cefr"), false);
  });

  it("keeps an unfinished test across a restart", async () => {
    let { session } = app;
    // A second attempt, Reading only and relaxed, started and left open.
    await openCatalogue(session);
    await choose(session, `scope-${TEST}-reading`);
    await choose(session, `conditions-${TEST}-relaxed`);
    await session.findElement(By.id(`start-${TEST}`)).click();
    await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
    await session.findElement(By.id("sitting-start")).click();
    const before = await waitFor(async () => {
      const attempt = (await library(session)).practice.find((item) => item.sections.join() === "reading");
      return attempt?.clocks?.reading ? attempt : undefined;
    }, "the Reading clock");
    assert.equal(before.clocks.reading.deadline, null);

    await app.quit();
    app = await launch({ dataDir });
    session = app.session;

    const kept = (await library(session)).practice.find((item) => item.id === before.id);
    assert.equal(kept.status, "in_progress");
    assert.deepEqual(kept.clocks.reading, before.clocks.reading);
    await openCatalogue(session);
    const sat = (await library(session)).practice.length;
    assert.equal(await text(session, `#sat-${TEST}`), `Sat ${sat} times`);

    // The home dashboard offers the unfinished test; continuing it opens its sitting screen.
    await clickText(session, "Home");
    const resume = await waitFor(
      async () => (await session.findElements(By.css("#home-resume button[data-kind='practice']")))[0],
      "the resume card",
    );
    await resume.click();
    await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
    assert.equal(await text(session, "#sitting-start"), "Continue Reading");
    assert.match(await text(session, "#step-reading"), /In progress/);
  });

  it("says what a relaxed sitting does, and shows the whole save state in the exam header in every language", async () => {
    const { session } = app;
    // The relaxed Reading left open above: no clock, whatever an exam would say.
    const instructions = await text(session, ".instructions");
    assert.match(instructions, /40 questions, with no clock/);
    assert.doesNotMatch(instructions, /60 minutes/);
    const saved = { en: "Saved on this computer", ru: "Сохранено на этом компьютере", uz: "Shu kompyuterda saqlandi" };
    for (const [lang, caption] of Object.entries(saved)) {
      if (await exists(session, "#sitting-leave")) await session.findElement(By.id("sitting-leave")).click();
      const button = await waitFor(
        async () => (await session.findElements(By.css(`button.lang[lang='${lang}']`)))[0],
        "the language buttons",
      );
      await button.click();
      await waitFor(async () => (await session.executeScript("return document.documentElement.lang")) === lang, lang);
      const resume = await waitFor(
        async () => (await session.findElements(By.css("#home-resume button[data-kind='practice']")))[0],
        "the resume card",
      );
      await resume.click();
      const start = await waitFor(
        async () => (await session.findElements(By.id("sitting-start")))[0],
        "the sitting screen",
      );
      await start.click();
      await waitFor(() => exists(session, "#exam-screen"), "the exam screen");
      await waitFor(() => exists(session, "#exam-sync .label"), "the save state");
      const [shownText, width, full] = await session.executeScript(
        "const l = document.querySelector('#exam-sync .label'); return [l.textContent, l.clientWidth, l.scrollWidth];",
      );
      assert.equal(shownText, caption, lang);
      assert.ok(full <= width, `${lang}: the save state needs ${full} px and has ${width}`);
      await session.findElement(By.id("exam-leave")).click();
      await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");
    }
  });
});
