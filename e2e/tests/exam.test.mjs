// The exam screen in the real window, on the built-in practice test: answering a
// question of every group type with mouse and keyboard, a multi-choice question that
// refuses a third letter, flagging with Alt+F, the navigator and its arrows, the review
// with Alt+R, the display menu, the writing editor's word count, and handing in each
// section, after which the answers are in the library file.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { launch, waitFor } from "../harness.mjs";
import {
  alt,
  byId,
  choose,
  createAttempt,
  exists,
  fadedIn,
  handIn,
  inEnglish,
  label,
  library,
  openCatalogue,
  pick,
  startNext,
} from "./support.mjs";

describe("exam screen", () => {
  let app;

  before(async () => {
    app = await launch();
    const { session } = app;
    await inEnglish(session);
    await openCatalogue(session);
    await createAttempt(session, "full", "exam");
    await choose(session, "sound-ok");
    await startNext(session, "Start Listening");
  });

  after(async () => {
    await app?.quit();
  });

  it("answers Listening: a gap, a choice, a drop-down and two letters, flags with Alt+F and reviews with Alt+R", async () => {
    const { session } = app;
    assert.match(await byId(session, "exam-clock").getText(), /^2[34]:\d\d left$/);
    assert.equal(await byId(session, "exam-sync").getAttribute("title"), "Saved on this computer");

    // Completion: type into the form's gap, then flag it from the keyboard.
    const gap = byId(session, "q-1");
    await gap.click();
    await gap.sendKeys("Farrant");
    await alt(session, "f");
    await waitFor(async () => (await label(session, "nav-q-1")) === "1 ✓ ⚑", "question 1 answered and flagged");
    assert.match(await byId(session, "q-1").findElement(By.xpath("..")).getAttribute("class"), /flagged/);

    // Alt+→ walks on to question 2; the navigator outlines it.
    await alt(session, Key.ARROW_RIGHT);
    await waitFor(
      async () => (await byId(session, "nav-q-2").getAttribute("aria-current")) === "true",
      "question 2 current",
    );
    await waitFor(
      async () => (await session.switchTo().activeElement().getAttribute("id")) === "q-2",
      "the focus on gap 2",
    );

    // Single choice and matching in Part 2.
    await byId(session, "nav-block-1").click();
    await waitFor(() => exists(session, "#q-11"), "Part 2");
    await pick(session, 11, "B");
    const select = byId(session, "q-15");
    await select.findElement(By.css("option[value='B']")).click();

    // Two letters of five in Part 3; the third is refused.
    await byId(session, "nav-block-2").click();
    await waitFor(() => exists(session, "#q-21"), "Part 3");
    await pick(session, 21, "D");
    await pick(session, 21, "A");
    const third = session.findElement(By.xpath("//div[@id='q-21']//input[@value='C']"));
    assert.equal(await third.isEnabled(), false);
    await pick(session, 21, "C");
    assert.equal(await third.isSelected(), false);

    await waitFor(async () => {
      const work = (await library(session)).practice[0]?.work?.listening;
      return work?.answers?.["22"] === "D" ? work : undefined;
    }, "the Listening answers to be saved");

    // Review: the count, the tile of the flagged question, and going back through it.
    await alt(session, "r");
    await waitFor(() => exists(session, "#review-status"), "the review dialog");
    await fadedIn(session, "[role='dialog']");
    assert.equal(await byId(session, "review-status").getText(), "35 questions are not answered.");
    assert.match(await byId(session, "review-q-1").getAttribute("class"), /flagged/);
    assert.match(await session.executeScript("return document.getElementById('review-q-1').textContent"), /Farrant/);
    await byId(session, "review-q-15").click();
    await waitFor(async () => !(await exists(session, "#review-status")), "the review to close");
    await waitFor(
      async () => (await session.switchTo().activeElement().getAttribute("id")) === "q-15",
      "the focus on 15",
    );
    assert.equal(await byId(session, "nav-q-15").getAttribute("aria-current"), "true");

    await handIn(session, "Listening");
    const work = await waitFor(async () => {
      const first = (await library(session)).practice[0];
      return first?.scores?.listening ? first.work.listening : undefined;
    }, "the Listening score to be saved");
    assert.deepEqual(work.answers, { 1: "Farrant", 11: "B", 15: "B", 21: "A", 22: "D" });
    assert.deepEqual(work.flags, [1]);
  });

  it("answers Reading: true/false pills, a heading, a summary gap, a choice and yes/no pills; the display menu applies", async () => {
    const { session } = app;
    await startNext(session, "Start Reading");
    await pick(session, 1, "TRUE");
    await byId(session, "q-8").sendKeys("graphite");

    await byId(session, "nav-block-1").click();
    await waitFor(() => exists(session, "#q-14"), "Passage 2");
    await byId(session, "q-14").findElement(By.css("option[value='iv']")).click();
    await pick(session, 24, "A");

    // The previous arrow from the first question of Passage 3 reaches back to 26.
    await byId(session, "nav-block-2").click();
    await waitFor(() => exists(session, "#q-27"), "Passage 3");
    await pick(session, 27, "NOT GIVEN");
    await byId(session, "nav-previous").click();
    await waitFor(async () => (await byId(session, "nav-q-26").getAttribute("aria-current")) === "true", "question 26");

    await byId(session, "exam-display").click();
    await session.findElement(By.css("button[aria-label='Yellow on black']")).click();
    await session.findElement(By.css("button[aria-label='Extra large']")).click();
    const screen = byId(session, "exam-screen");
    await waitFor(async () => (await screen.getAttribute("data-contrast")) === "yellow-on-black", "the contrast");
    assert.equal(await screen.getAttribute("data-text-size"), "xlarge");
    const background = await session.executeScript(
      "return getComputedStyle(document.querySelector('.exam-header')).backgroundColor",
    );
    assert.equal(background, "rgb(0, 0, 0)");
    await byId(session, "exam-display").click();

    await handIn(session, "Reading");
    const attempt = await waitFor(async () => {
      const first = (await library(session)).practice[0];
      return first?.scores?.reading ? first : undefined;
    }, "the Reading score to be saved");
    assert.deepEqual(attempt.work.reading.answers, { 1: "TRUE", 8: "graphite", 14: "iv", 24: "A", 27: "NOT GIVEN" });
    assert.equal(attempt.scores.reading.total, 40);
  });

  it("writes both Writing tasks with a live word count and hands the test in", async () => {
    const { session } = app;
    await startNext(session, "Start Writing");
    const essay = byId(session, "q-1");
    assert.equal(await session.switchTo().activeElement().getAttribute("id"), "q-1");
    assert.equal(
      await byId(session, "word-count")
        .getText()
        .then((t) => t.replace(/\s+/g, " ")),
      "0 words 150 more words",
    );
    await essay.sendKeys("Young people spent more hours online each week.");
    await waitFor(
      async () => /^8 words 142 more words$/.test((await byId(session, "word-count").getText()).replace(/\s+/g, " ")),
      "the live count",
    );

    await byId(session, "nav-block-1").click();
    await waitFor(
      async () => (await session.switchTo().activeElement().getAttribute("id")) === "q-2",
      "the Task 2 essay",
    );
    await byId(session, "q-2").sendKeys("Working from home has both advantages and drawbacks.");
    assert.match(await byId(session, "nav-block-0").getText(), /8 words/);

    await alt(session, "r");
    await waitFor(() => exists(session, "#review-q-2"), "the review");
    await fadedIn(session, "[role='dialog']");
    assert.equal(
      await session.executeScript("return document.getElementById('review-q-1').textContent.trim()"),
      "Task 1",
    );
    await byId(session, "review-hand-in").click();
    await waitFor(() => exists(session, "#hand-in-confirm"), "the hand-in dialog");
    await fadedIn(session, "[role='dialog']");
    assert.equal(await exists(session, "#hand-in-warning"), false);
    await byId(session, "hand-in-confirm").click();

    const attempt = await waitFor(async () => {
      const first = (await library(session)).practice[0];
      return first?.status === "submitted" ? first : undefined;
    }, "the test to be handed in");
    assert.deepEqual(attempt.work.writing.answers, {
      1: "Young people spent more hours online each week.",
      2: "Working from home has both advantages and drawbacks.",
    });
    assert.equal(attempt.writing.task1.words, 8);
  });
});
