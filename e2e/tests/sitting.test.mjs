// Sitting a practice section in the real window: leaving a relaxed section and
// continuing it with its answers, flags and highlights, an exam-conditions section
// whose time ran out while the application was closed handing itself in, a hand-in
// button pressed twice, a whole section sat with the keyboard alone, and the axe audit
// of the exam screen under every colour scheme in both themes.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { libraryFile } from "../fixtures.mjs";
import { waitFor } from "../harness.mjs";
import {
  alt,
  appInEnglish,
  audit,
  byId,
  choose,
  clickText,
  createAttempt,
  exists,
  fadedIn,
  focused,
  label,
  library,
  MINUTE,
  openCatalogue,
  pick,
  press,
  savedAttempt,
  setTheme,
  startNext,
  TEST,
  text,
  violations,
} from "./support.mjs";

/** Presses Tab (or Shift+Tab) until the focused element passes `test`; fails after `limit` presses. */
async function tabTo(session, test, what, { back = false, limit = 80 } = {}) {
  for (let i = 0; i < limit; i++) {
    if (await session.executeScript(`const e = document.activeElement; return !!e && (${test})(e);`)) return;
    if (back) await session.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    else await press(session, Key.TAB);
  }
  throw new Error(`${what} was not reached with the keyboard`);
}

const byIdTest = (id) => `(e) => e.id === ${JSON.stringify(id)}`;

/** Moves with Alt+→ until the field of question `number` has the focus. */
async function stepTo(session, number) {
  // Radio buttons have no id of their own: their group's name tells them apart.
  const where = () => session.executeScript("const e = document.activeElement; return e?.id || e?.name || ''");
  for (let i = 0; i < 45 && (await where()) !== `q-${number}`; i++) {
    const before = await where();
    await alt(session, Key.ARROW_RIGHT);
    await waitFor(async () => (await where()) !== before, "the focus to move on");
  }
  assert.equal(await focused(session), `q-${number}`);
}

describe("sitting a practice section", () => {
  const app = appInEnglish();

  it("leaves a relaxed section and continues it with the same answers, flags and highlights", async () => {
    const { session } = app;
    await openCatalogue(session);
    await createAttempt(session, "reading", "relaxed");
    await startNext(session, "Start Reading");
    assert.equal(await text(session, "#exam-clock"), "No time limit");

    await pick(session, 2, "FALSE");
    const gap = byId(session, "q-9");
    await gap.click();
    await gap.sendKeys("sheepskin");
    await alt(session, "f");
    await byId(session, "nav-block-1").click();
    await waitFor(() => exists(session, "#q-14"), "Passage 2");
    await byId(session, "q-14").findElement(By.css("option[value='iii']")).click();
    await waitFor(async () => (await label(session, "nav-q-14")) === "14 ✓", "question 14 answered");

    // A highlight in the first passage: a word selected, then Ctrl+H.
    await byId(session, "nav-block-0").click();
    await waitFor(() => exists(session, "#q-1"), "Passage 1");
    const word = await session.executeScript(`
      const text = [...document.querySelectorAll("[data-paragraph]")]
        .map((p) => document.createTreeWalker(p, NodeFilter.SHOW_TEXT).nextNode())
        .find((node) => node && /^\\S+ \\S+/.test(node.data));
      const end = text.data.indexOf(" ");
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, end);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return text.data.slice(0, end);`);
    await session.actions().keyDown(Key.CONTROL).sendKeys("h").keyUp(Key.CONTROL).perform();
    const marked = () =>
      session.executeScript("return [...document.querySelectorAll('mark[data-highlight]')].map((m) => m.textContent)");
    await waitFor(async () => (await marked()).length === 1, "the highlight");
    assert.deepEqual(await marked(), [word]);

    await byId(session, "exam-leave").click();
    await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
    assert.equal(await byId(session, "sitting-start").getText(), "Continue Reading");
    assert.match(await text(session, "#step-reading"), /In progress · 3 answered/);
    const left = await savedAttempt(session, (a) => a.work?.reading?.answers?.["14"] === "iii", "the work to be saved");
    assert.equal(left.status, "in_progress");
    assert.equal(left.clocks.reading.deadline, null);

    await startNext(session, "Continue Reading");
    // The section opens where it opens every time: on the first passage.
    assert.equal(await label(session, "nav-q-2"), "2 ✓");
    assert.equal(await label(session, "nav-q-9"), "9 ✓ ⚑");
    assert.equal(await byId(session, "q-9").getAttribute("value"), "sheepskin");
    assert.equal(await session.findElement(By.css("#q-2 input[value='FALSE']")).isSelected(), true);
    assert.match(await byId(session, "q-9").findElement(By.xpath("..")).getAttribute("class"), /flagged/);
    assert.deepEqual(await marked(), [word]);
    await byId(session, "nav-block-1").click();
    await waitFor(() => exists(session, "#q-14"), "Passage 2");
    assert.equal(await byId(session, "q-14").getAttribute("value"), "iii");
    assert.deepEqual((await library(session)).practice[0].work.reading, left.work.reading);
  });

  it("hands in once when the hand-in button is pressed twice", async () => {
    const { session } = app;
    // The section goes on from where it was left; one more answer is typed.
    await waitFor(() => exists(session, "#q-21"), "question 21");
    const gap = byId(session, "q-21");
    await gap.click();
    await gap.sendKeys("x");

    // Record every state of the dialog's button until the screen closes.
    await byId(session, "nav-hand-in").click();
    const confirm = await waitFor(
      async () => (await session.findElements(By.id("hand-in-confirm")))[0],
      "the hand-in dialog",
    );
    await fadedIn(session, "[role='dialog']");
    await session.executeScript(`
      const button = document.getElementById("hand-in-confirm");
      const seen = (window.__handInStates = []);
      const note = () => seen.push((button.disabled ? "disabled " : "enabled ") + button.textContent.trim());
      new MutationObserver(note).observe(button, { attributes: true, childList: true, subtree: true, characterData: true });`);
    await session.actions().doubleClick(confirm).perform();

    await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");
    const states = await session.executeScript("return window.__handInStates");
    // Busy from the first press on: never pressable again.
    const busyAt = states.indexOf("disabled Handing in…");
    assert.notEqual(busyAt, -1, states.join(" | "));
    assert.equal(
      states.slice(busyAt).some((state) => state.startsWith("enabled")),
      false,
      states.join(" | "),
    );

    const attempt = await savedAttempt(session, (a) => a.status === "submitted", "the test to be handed in");
    assert.equal(attempt.scores.reading.total, 40);
    assert.equal(attempt.scores.reading.questions.find((q) => q.number === 21).answer, "x");
    await waitFor(() => exists(session, "#results-tile-reading"), "the results");
  });

  it("sits a whole section with the keyboard alone", async () => {
    const { session } = app;
    await openCatalogue(session);
    const count = (await library(session)).practice.length;

    // Catalogue: the scope and the conditions are radio groups moved with the arrows.
    await session.executeScript("document.activeElement?.blur()");
    await tabTo(session, `(e) => e.name && e.id.startsWith("scope-${TEST}-")`, "the scope choices");
    for (let i = 0; i < 4 && !(await byId(session, `scope-${TEST}-reading`).isSelected()); i++)
      await press(session, Key.ARROW_DOWN);
    assert.equal(await byId(session, `scope-${TEST}-reading`).isSelected(), true);
    await press(session, Key.TAB);
    assert.equal(await focused(session), `conditions-${TEST}-exam`);
    await tabTo(session, byIdTest(`start-${TEST}`), "the start button");
    assert.equal(await byId(session, `start-${TEST}`).getText(), "Start Reading");
    await press(session, Key.ENTER);

    // Sitting screen.
    await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
    await fadedIn(session, ".sitting");
    await tabTo(session, byIdTest("sitting-start"), "Start Reading");
    await press(session, Key.ENTER);
    await waitFor(() => exists(session, "#exam-screen"), "the exam screen");
    await fadedIn(session, "#exam-screen");

    // Alt+→ lands on the first question; Space chooses, the arrows move the choice.
    await alt(session, Key.ARROW_RIGHT);
    await waitFor(() => session.executeScript("return document.activeElement?.name === 'q-1-choice'"), "question 1");
    await press(session, Key.SPACE);
    await waitFor(async () => (await label(session, "nav-q-1")) === "1 ✓", "question 1 answered");
    await press(session, Key.ARROW_RIGHT);
    await waitFor(() => session.findElement(By.css("#q-1 input[value='FALSE']")).isSelected(), "FALSE chosen");

    await stepTo(session, 8);
    await press(session, "graphite");
    await alt(session, "f");
    await waitFor(async () => (await label(session, "nav-q-8")) === "8 ✓ ⚑", "question 8 answered and flagged");
    // Tab goes from gap to gap: the small flag buttons are not in the way.
    await press(session, Key.TAB);
    assert.equal(await focused(session), "q-9");
    await press(session, "sheepskin");

    // The divider between passage and questions moves with the arrow keys.
    await tabTo(session, `(e) => e.getAttribute("role") === "separator"`, "the divider", { back: true });
    const ratio = async () =>
      Number(await session.executeScript("return document.activeElement.getAttribute('aria-valuenow')"));
    const start = await ratio();
    await press(session, Key.ARROW_LEFT);
    await waitFor(async () => (await ratio()) === start - 3, "the divider to move");

    // The navigator opens Passage 2; a matching drop-down takes the arrow keys.
    await tabTo(session, byIdTest("nav-block-1"), "the Passage 2 button");
    await press(session, Key.ENTER);
    await waitFor(() => exists(session, "#q-14"), "Passage 2");
    await alt(session, Key.ARROW_RIGHT);
    await waitFor(async () => (await focused(session)) === "q-14", "question 14");
    await press(session, Key.ARROW_DOWN);
    await waitFor(async () => (await label(session, "nav-q-14")) === "14 ✓", "question 14 answered");

    // Review with Alt+R, closed with Escape.
    await alt(session, "r");
    await waitFor(() => exists(session, "#review-status"), "the review");
    await press(session, Key.ESCAPE);
    await waitFor(async () => !(await exists(session, "#review-status")), "the review to close");

    // Hand in: the dialog opens on "Keep working"; Tab reaches the hand-in button.
    await tabTo(session, byIdTest("nav-hand-in"), "the hand-in button");
    await press(session, Key.ENTER);
    await waitFor(() => exists(session, "#hand-in-confirm"), "the hand-in dialog");
    await waitFor(
      () => session.executeScript("return document.activeElement?.textContent.trim() === 'Keep working'"),
      "the initial focus",
    );
    await press(session, Key.TAB);
    assert.equal(await focused(session), "hand-in-confirm");
    await press(session, Key.ENTER);

    const attempts = await waitFor(async () => {
      const practice = (await library(session)).practice;
      return practice.length > count &&
        practice.some(
          (a) =>
            a.sections.join() === "reading" &&
            a.status === "submitted" &&
            a.conditions === "exam" &&
            a.work?.reading?.answers?.["8"],
        )
        ? practice
        : undefined;
    }, "the keyboard attempt to be handed in");
    const sat = attempts.find(
      (a) => a.status === "submitted" && a.conditions === "exam" && a.work?.reading?.answers?.["8"],
    );
    const { answers, flags } = sat.work.reading;
    assert.deepEqual(
      { ...answers, 14: answers["14"] ? "chosen" : "" },
      { 1: "FALSE", 8: "graphite", 9: "sheepskin", 14: "chosen" },
    );
    assert.deepEqual(flags, [8]);
    assert.equal(sat.clocks.reading.deadline - sat.clocks.reading.startedAt, 60 * MINUTE);
  });

  it("has no serious or critical axe violation on the catalogue, the sitting screen and the exam screen in every colour scheme", async () => {
    const { session } = app;
    for (const [section, name] of [
      ["reading", "Reading"],
      ["writing", "Writing"],
      ["listening", "Listening"],
    ]) {
      await openCatalogue(session);
      if (section === "reading") await audit(session, "#screen", "the practice catalogue");
      await createAttempt(session, section, "exam");
      await fadedIn(session, ".sitting");
      await audit(session, ".sitting", `the sitting screen before ${name}`);
      if (section === "listening") await choose(session, "sound-ok");
      await startNext(session, `Start ${name}`);
      const found = [];
      for (const contrast of ["Black on white", "White on black", "Yellow on black", "Standard"]) {
        await byId(session, "exam-display").click();
        await session.findElement(By.css(`button[aria-label='${contrast}']`)).click();
        await byId(session, "exam-display").click();
        await waitFor(async () => !(await exists(session, ".display .panel")), "the display menu to close");
        for (const theme of ["light", "dark"]) {
          await setTheme(session, theme);
          for (const line of await violations(session, "#exam-screen"))
            found.push(`${name}, ${contrast}, ${theme}: ${line}`);
        }
      }
      await setTheme(session, "light");
      // The dialogs are part of the screen too.
      await alt(session, "r");
      await waitFor(() => exists(session, "#review-status"), "the review");
      await fadedIn(session, "[role='dialog']");
      for (const line of await violations(session, "#exam-screen")) found.push(`${name}, review: ${line}`);
      await press(session, Key.ESCAPE);
      await byId(session, "nav-hand-in").click();
      await waitFor(() => exists(session, "#hand-in-confirm"), "the hand-in dialog");
      await fadedIn(session, "[role='dialog']");
      for (const line of await violations(session, "#exam-screen")) found.push(`${name}, hand-in: ${line}`);
      assert.deepEqual(found, []);
      await byId(session, "hand-in-confirm").click();
      await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");
    }
  });
});

describe("a timed section continued after its deadline", () => {
  const now = Date.now();
  const attempt = {
    id: "0b7e7c1a-52a4-4d3e-9d55-3f0f2d7c9a10",
    testId: TEST,
    testTitle: "Academic Practice Test 1",
    variant: "academic",
    sections: ["reading"],
    conditions: "exam",
    candidate: "",
    createdAt: now - 70 * MINUTE,
    updatedAt: now - 65 * MINUTE,
    status: "in_progress",
    clocks: { reading: { startedAt: now - 70 * MINUTE, deadline: now - 10 * MINUTE, pausedMs: 0, pausedAt: null } },
    work: { reading: { answers: { 1: "TRUE", 8: "graphite" }, flags: [8], highlights: {} } },
    scores: {},
    writing: {},
    feedbackLanguage: "en",
  };
  const app = appInEnglish({ library: libraryFile([attempt]) });

  it("shows the time-up overlay and hands itself in with the answers held", async () => {
    const { session } = app;
    await clickText(session, "Home");
    const resume = await waitFor(
      async () => (await session.findElements(By.css("#home-resume button[data-kind='practice']")))[0],
      "the unfinished test on the home screen",
    );
    await resume.click();
    await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
    assert.match(await text(session, "#step-reading"), /In progress · 2 answered/);

    // The screen lives 1.6 seconds: what it shows is noted as it happens.
    await session.executeScript(`
      const seen = (window.__timeUp = {});
      new MutationObserver(() => {
        const now = performance.now();
        const overlay = document.getElementById("time-up-text");
        if (overlay && seen.overlay === undefined) {
          const clock = document.getElementById("exam-clock");
          Object.assign(seen, {
            overlay: now,
            text: overlay.textContent.trim(),
            role: document.getElementById("exam-time-up").getAttribute("role"),
            clock: clock?.querySelector(".time")?.textContent.trim(),
            tone: clock?.dataset.tone,
          });
        }
        if (document.getElementById("exam-warning")) seen.warning = true;
        if (seen.overlay !== undefined && !document.getElementById("exam-screen")) seen.closed ??= now;
      }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    const button = byId(session, "sitting-start");
    assert.equal(await button.getText(), "Continue Reading");
    await button.click();

    const handedIn = await savedAttempt(session, (a) => a.status === "submitted", "the section to be handed in");
    assert.ok(handedIn.clocks.reading.submittedAt >= now);
    assert.equal(handedIn.clocks.reading.deadline, attempt.clocks.reading.deadline);
    const marked = Object.fromEntries(
      handedIn.scores.reading.questions.filter((q) => q.answer !== null).map((q) => [q.number, q.answer]),
    );
    assert.deepEqual(marked, { 1: "TRUE", 8: "graphite" });
    await waitFor(() => exists(session, "#results-tile-reading"), "the results");

    const seen = await session.executeScript("return window.__timeUp");
    assert.deepEqual(
      { text: seen.text, role: seen.role, clock: seen.clock, tone: seen.tone },
      { text: "Time is up. Your answers are being handed in.", role: "alertdialog", clock: "00:00 left", tone: "red" },
    );
    assert.equal(seen.warning, undefined, "no warning banner for thresholds already past");
    // The hand-in waits for the overlay's time on screen.
    assert.ok(
      seen.closed - seen.overlay >= 1500,
      `handed in ${Math.round(seen.closed - seen.overlay)} ms after the overlay`,
    );
  });
});
