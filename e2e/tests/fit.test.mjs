// The Russian and Uzbek texts fit the narrowest window: at the window's least size,
// on every screen a student goes through (home, practice, the room code page, the
// sitting screen, the exam screen with its navigator, audio bar, review and hand-in
// dialogs, the passage highlight bar and note editor, results, history, settings,
// about and the exam-day check), no button, chip, navigator label or segment is cut,
// runs out of the window or wraps onto a second line.

import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { HANDED, libraryFile, practiceRecord, sectionScore } from "../fixtures.mjs";
import { launch, waitFor } from "../harness.mjs";
import { TEST, byId, choose, exists, fadedIn, shown } from "./support.mjs";

const DAY = 86_400_000;

// One finished practice attempt, so that the practice card, history and results show their chips.
const LIBRARY = libraryFile([
  practiceRecord("done", Date.now() - DAY, {
    sections: ["listening", "reading"],
    clocks: { listening: HANDED, reading: HANDED },
    scores: { listening: sectionScore(6.5), reading: sectionScore(7) },
  }),
]);

/** What a label's box can hold: the controls whose texts must stay whole and on one line. */
const CONTROLS = [
  ".btn",
  ".btn-link",
  ".chip",
  ".nav-item",
  ".nav-button",
  ".head-button",
  ".block-button",
  ".segment",
  ".lang",
  ".clock",
  ".section-pill",
  ".bar-button",
].join(", ");

/**
 * Every control shown whose text is cut (its box narrower than its content), that
 * runs past the window's edge, or whose own text takes more than one line.
 */
const misfits = (session) =>
  session.executeScript(
    `const controls = [...document.querySelectorAll(arguments[0])];
     const found = [];
     const shownBox = (element) => {
       const box = element.getBoundingClientRect();
       const style = getComputedStyle(element);
       return box.width > 1 && box.height > 1 && style.visibility === "visible" && element.closest("[inert], [hidden]") === null;
     };
     for (const control of controls) {
       if (!shownBox(control)) continue;
       const name = (control.innerText || control.getAttribute("aria-label") || "").trim().replace(/\\s+/g, " ");
       const box = control.getBoundingClientRect();
       if (box.left < -0.5 || box.right > innerWidth + 0.5) found.push(name + ": runs past the window");
       for (const element of [control, ...control.querySelectorAll("*")]) {
         if (!shownBox(element) || element.closest(".visually-hidden")) continue;
         const texts = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE && node.data.trim() !== "");
         if (texts.length === 0) continue;
         if (element.clientWidth > 0 && element.scrollWidth > element.clientWidth + 1) found.push(name + ": cut");
         const tops = new Set();
         for (const node of texts) {
           const range = document.createRange();
           range.selectNodeContents(node);
           for (const rect of range.getClientRects()) if (rect.width > 0.5) tops.add(Math.round(rect.top / 4));
         }
         if (tops.size > 1) found.push(name + ": wraps");
       }
     }
     return [...new Set(found)];`,
    CONTROLS,
  );

/**
 * Checks the shown screen, naming it in the failure. A screen that has just opened
 * may still be moving its controls into place, so the check is asked again until it
 * passes or five seconds have gone; what it last found is the failure.
 */
async function fits(session, where) {
  let found = [];
  await waitFor(
    async () => {
      found = await misfits(session);
      return found.length === 0;
    },
    where,
    5000,
  ).catch(() => {});
  assert.deepEqual(found, [], where);
}

/** The sidebar's screens, in its order. */
const SIDEBAR = ["home", "practice", "history", "skills", "check", "settings", "about"];

async function go(session, screen, css) {
  const index = SIDEBAR.indexOf(screen) + 1;
  await session.findElement(By.xpath(`(//button[contains(@class,'nav-item')])[${index}]`)).click();
  await waitFor(() => exists(session, css), css);
}

for (const lang of ["ru", "uz"]) {
  describe(`the ${lang} texts at the narrowest window`, () => {
    it("fit every button, chip and navigator label on one line", { timeout: 240_000 }, async () => {
      const dataDir = mkdtempSync(join(tmpdir(), "diraz-fit-"));
      writeFileSync(join(dataDir, "diraz-library.json"), JSON.stringify(LIBRARY));
      const app = await launch({ dataDir });
      const { session } = app;
      try {
        await shown(session);
        await (await session.findElement(By.css(`button.lang[lang='${lang}']`))).click();
        await waitFor(async () => (await session.executeScript("return document.documentElement.lang")) === lang, lang);
        // The window at its least size: asked for less, it stops at its minimum.
        await session.manage().window().setRect({ width: 900, height: 560 });
        const size = await waitFor(async () => {
          const s = await session.executeScript("return [innerWidth, innerHeight]");
          return s[0] <= 1100 ? s : undefined;
        }, "the narrowest window");
        assert.deepEqual(size, [1100, 680]);

        await fits(session, "home");
        await go(session, "practice", `#start-${TEST}`);
        await fits(session, "practice");
        await go(session, "check", "#check-again");
        await fits(session, "the exam-day check");
        await go(session, "settings", "main");
        await fits(session, "settings");
        await go(session, "about", "main");
        await fits(session, "about");
        await session.findElement(By.css(".sidebar .join")).click();
        await waitFor(() => exists(session, "input"), "the room code page");
        await fits(session, "room code page");

        // The exam screen, relaxed so that the audio bar has its play button.
        await go(session, "practice", `#start-${TEST}`);
        await choose(session, `scope-${TEST}-full`);
        await choose(session, `conditions-${TEST}-relaxed`);
        await waitFor(async () => {
          if (await exists(session, "#sound-ok")) return true;
          await byId(session, `start-${TEST}`).click();
          return waitFor(() => exists(session, "#sound-ok"), "the sound check", 1000).catch(() => false);
        }, "the sound check");
        await fits(session, "sitting screen");
        await session.findElement(By.xpath("//input[@id='sound-ok']/..")).click();
        const start = await byId(session, "sitting-start");
        await waitFor(() => start.isEnabled(), "the start button");
        await start.click();
        await waitFor(() => exists(session, "#exam-screen"), "the exam screen");
        await fadedIn(session, "#exam-screen");
        await fits(session, "Listening");
        await byId(session, "nav-flag")
          .click()
          .catch(async () => session.findElement(By.css(".nav-flag")).click());
        await fits(session, "Listening with a flag");
        await byId(session, "nav-review").click();
        await waitFor(() => exists(session, "[role='dialog']"), "the review dialog");
        await fadedIn(session, "[role='dialog']");
        await fits(session, "the review dialog");
        await session.actions().sendKeys(Key.ESCAPE).perform();
        await waitFor(async () => !(await exists(session, "[role='dialog']")), "the review dialog to close");
        await byId(session, "nav-hand-in").click();
        const confirm = await waitFor(
          async () => (await session.findElements(By.id("hand-in-confirm")))[0],
          "the hand-in dialog",
        );
        await fadedIn(session, "[role='dialog']");
        await fits(session, "the hand-in dialog");
        await confirm.click();
        await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");

        const next = await waitFor(
          async () => (await session.findElements(By.id("sitting-start")))[0],
          "the sitting screen",
        );
        await waitFor(() => next.isEnabled(), "the start button");
        await fits(session, "sitting screen, Reading next");
        await next.click();
        await waitFor(() => exists(session, "#exam-screen [data-paragraph='0']"), "the Reading passage");
        await fadedIn(session, "#exam-screen");
        await fits(session, "Reading");
        await session.executeScript(
          `const element = document.querySelector("#exam-screen [data-paragraph='0']");
           const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
           const node = walker.nextNode();
           const range = document.createRange();
           range.setStart(node, 0);
           range.setEnd(node, Math.min(12, node.data.length));
           getSelection().removeAllRanges();
           getSelection().addRange(range);
           element.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0 }));`,
        );
        const note = await waitFor(
          async () => (await session.findElements(By.id("highlight-note")))[0],
          "the highlight bar",
        );
        await fits(session, "the highlight bar");
        await note.click();
        await waitFor(() => exists(session, "#note-editor"), "the note editor");
        await fits(session, "the note editor");
        await session.actions().sendKeys(Key.ESCAPE).perform();
        await waitFor(async () => !(await exists(session, "#note-editor")), "the note editor to close");

        // Results of the finished attempt, from the history list.
        await byId(session, "exam-leave").click();
        await (
          await waitFor(async () => (await session.findElements(By.id("sitting-leave")))[0], "the sitting screen")
        ).click();
        await go(session, "history", "#history-list .chip");
        await fits(session, "history");
        await session.findElement(By.css("#history-list li[data-id*='done'] button.row")).click();
        await waitFor(() => exists(session, "#results-tab-overview"), "the results screen");
        await fits(session, "results");
      } finally {
        await app.quit();
        rmSync(dataDir, { recursive: true, force: true });
      }
    });
  });
}
