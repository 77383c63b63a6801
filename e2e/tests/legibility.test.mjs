// What a student sees, measured in the real window: flag marks on every navigator button
// and review tile and the passage highlight keep their contrast in both themes and every
// colour scheme (axe runs on each), the home dial's caption stays inside its ring in
// every language, each screen opens at its top, and a room lookup without a centre leads
// to the centre card in Settings.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { HANDED, libraryFile, practiceRecord, sectionScore } from "../fixtures.mjs";
import { waitFor } from "../harness.mjs";
import {
  alt,
  appInEnglish,
  byId,
  clickText,
  createAttempt,
  exists,
  fadedIn,
  openCatalogue,
  pick,
  setTheme,
  startNext,
  violations,
} from "./support.mjs";

const DAY = 86_400_000;

// The latest result waits for its Writing, so the home dial shows its pending caption.
const LIBRARY = libraryFile([
  practiceRecord("pending", Date.now() - DAY, {
    clocks: { listening: HANDED, reading: HANDED, writing: HANDED },
    scores: { listening: sectionScore(6.5), reading: sectionScore(7) },
    writing: {
      task1: { words: 160, prompt: "Write.", text: "My report.", status: "assessing", band: null },
      task2: { words: 260, prompt: "Write.", text: "My essay.", status: "pending", band: null },
    },
  }),
]);

const SCHEMES = [
  ["light", "standard"],
  ["dark", "standard"],
  ["light", "black-on-white"],
  ["dark", "white-on-black"],
  ["light", "yellow-on-black"],
];

/**
 * Contrast of each `[element, pseudo, property]` pair against the opaque colour behind
 * `against`, computed with axe's colour functions (translucent layers flattened).
 */
function contrasts(session, pairs) {
  return session.executeScript(
    `const C = axe.commons.color;
     const parse = (text) => { const c = new C.Color(); c.parseString(text); return c; };
     const behind = (element) => {
       const layers = [];
       for (let e = element; e; e = e.parentElement) {
         const c = parse(getComputedStyle(e).backgroundColor);
         if (c.alpha > 0) layers.push(c);
         if (c.alpha >= 1) break;
       }
       let colour = layers.pop() ?? parse("rgb(255, 255, 255)");
       while (layers.length) colour = C.flattenColors(layers.pop(), colour);
       return colour;
     };
     return arguments[0].map(([css, pseudo, property, against]) => {
       const element = document.querySelector(css);
       if (!element) return [css, null];
       const paint = parse(getComputedStyle(element, pseudo).getPropertyValue(property));
       const ground = behind(document.querySelector(against));
       return [css + (pseudo ?? "") + " " + property, C.getContrast(ground, C.flattenColors(paint, ground))];
     });`,
    pairs,
  );
}

async function setScheme(session, theme, contrast) {
  await session.executeScript("document.querySelector('#exam-screen').dataset.contrast = arguments[0]", contrast);
  await setTheme(session, theme);
}

describe("what a student sees", () => {
  const app = appInEnglish({ library: LIBRARY });

  it("keeps the home dial's caption inside its ring in every language", async () => {
    const { session } = app;
    try {
      for (const lang of ["en", "ru", "uz"]) {
        await (await session.findElement(By.css(`button.lang[lang='${lang}']`))).click();
        await waitFor(() => session.executeScript("return document.documentElement.lang === arguments[0]", lang), lang);
        await waitFor(() => exists(session, "#home-latest .dial .caption"), "the latest dial");
        await document_fonts(session);
        const outside = await session.executeScript(
          `const dial = document.querySelector("#home-latest .dial");
         const box = dial.getBoundingClientRect();
         const cx = box.left + box.width / 2, cy = box.top + box.height / 2;
         // The ring's track: radius size / 2 - 22, 16 pixels wide, open over the bottom
         // quarter; its round caps reach a little into that opening.
         const r = box.width / 2 - 22, half = 8;
         const open = 45 - (Math.atan(half / r) * 180) / Math.PI;
         const range = document.createRange();
         range.selectNodeContents(dial.querySelector(".caption"));
         const bad = [];
         for (const rect of range.getClientRects()) {
           for (const [x, y] of [[rect.left, rect.top], [rect.right, rect.top], [rect.left, rect.bottom], [rect.right, rect.bottom]]) {
             const dx = x - cx, dy = y - cy;
             const inside = Math.hypot(dx, dy) <= r - half;
             const inOpening = dy > 0 && (Math.atan2(Math.abs(dx), dy) * 180) / Math.PI <= open;
             if (!inside && !inOpening) bad.push([Math.round(dx), Math.round(dy)]);
           }
         }
         return bad;`,
        );
        assert.deepEqual(
          outside,
          [],
          `the caption in ${lang} (${await (await session.findElement(By.css("#home-latest .dial .caption"))).getText()})`,
        );
      }
    } finally {
      await (await session.findElement(By.css("button.lang[lang='en']"))).click();
      await waitFor(() => session.executeScript("return document.documentElement.lang === 'en'"), "English");
    }
  });

  it("opens every screen at its top", async () => {
    const { session } = app;
    const scrolled = () => session.executeScript("return document.getElementById('screen').scrollTop");
    const scrollDown = () =>
      session.executeScript(
        "const s = document.getElementById('screen'); s.scrollTop = s.scrollHeight; return s.scrollTop",
      );
    await waitFor(() => exists(session, "#home-latest"), "home");
    assert.ok((await scrollDown()) > 0, "the home screen scrolls at this size");
    await clickText(session, "Settings");
    await waitFor(() => exists(session, "#settings-appearance"), "settings");
    assert.equal(await scrolled(), 0);
    await waitFor(() => exists(session, "#centre-card"), "the centre card");
    assert.ok((await scrollDown()) > 0, "the settings screen scrolls at this size");
    await clickText(session, "Home");
    await waitFor(() => exists(session, "#home-latest"), "home again");
    assert.equal(await scrolled(), 0);
  });

  it("sends a room lookup without a centre to the centre card in Settings", async () => {
    const { session } = app;
    await clickText(session, "Join a room");
    const first = await waitFor(
      async () => (await session.findElements(By.css("input[aria-label='Room code 1']")))[0],
      "the code input",
    );
    await first.sendKeys("4827", Key.ENTER);
    const notice = await waitFor(
      async () => (await session.findElements(By.css("[data-testid='lookup-error']")))[0],
      "the notice",
    );
    assert.match(await notice.getText(), /^Your centre isn’t set up on this computer yet\./);
    for (const theme of ["light", "dark"]) {
      await setTheme(session, theme);
      assert.deepEqual(await violations(session, "#screen"), [], `the room screen (${theme})`);
    }
    await setTheme(session, "light");
    await byId(session, "room-set-up-centre").click();
    await waitFor(
      () => session.executeScript("return document.activeElement?.id === 'centre-address'"),
      "the address field to have the focus",
    );
    const visible = await session.executeScript(
      "const r = document.getElementById('centre-card').getBoundingClientRect(); return r.top >= 0 && r.top < innerHeight;",
    );
    assert.equal(visible, true);
  });

  it("keeps flag marks and highlights visible on every tile in every scheme", async () => {
    const { session } = app;
    await clickText(session, "Home");
    await openCatalogue(session);
    await createAttempt(session, "reading", "relaxed");
    await startNext(session, "Start Reading");
    // Question 1 answered and flagged, question 2 flagged only, question 3 current.
    await pick(session, 1, "TRUE");
    await byId(session, "nav-q-1").click();
    await alt(session, "f");
    await byId(session, "nav-q-2").click();
    await alt(session, "f");
    await byId(session, "nav-q-3").click();
    await waitFor(() => exists(session, "#nav-q-1.answered.flagged"), "an answered flagged button");
    await session.executeScript(
      `const text = document.querySelector('#exam-screen [data-paragraph="0"]');
       const walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
       const node = walker.nextNode();
       const range = document.createRange();
       range.setStart(node, 0);
       range.setEnd(node, Math.min(12, node.data.length));
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
    );
    await session.actions().keyDown(Key.CONTROL).sendKeys("h").keyUp(Key.CONTROL).perform();
    await waitFor(() => exists(session, "#exam-screen [data-paragraph] mark"), "the highlight");

    const failures = [];
    for (const [theme, contrast] of SCHEMES) {
      await setScheme(session, theme, contrast);
      const scheme = `${theme}/${contrast}`;
      // The audit also brings in axe, whose colour functions measure below.
      const found = await violations(session, "#exam-screen");
      if (found.length > 0) failures.push(`${scheme}: axe ${found.join("; ")}`);
      const measured = await contrasts(session, [
        ["#nav-q-1", "::after", "border-right-color", "#nav-q-1"],
        ["#nav-q-2", "::after", "border-right-color", "#nav-q-2"],
        ["#exam-screen mark", null, "background-color", "#exam-screen [data-paragraph]"],
        ["#exam-screen mark", null, "border-bottom-color", "#exam-screen [data-paragraph]"],
        ["#exam-screen mark", null, "color", "#exam-screen mark"],
      ]);
      const [answeredFlag, flag, markFill, markEdge, textOnMark] = measured.map(([, ratio]) => ratio);
      if (!(answeredFlag >= 3)) failures.push(`${scheme}: flag on an answered button ${answeredFlag}`);
      if (!(flag >= 3)) failures.push(`${scheme}: flag on an unanswered button ${flag}`);
      // The highlight stands out by its fill or, where the fill is pale, by its edge.
      if (!(Math.max(markFill, markEdge) >= 3)) failures.push(`${scheme}: highlight ${markFill} / edge ${markEdge}`);
      if (!(textOnMark >= 4.5)) failures.push(`${scheme}: text on the highlight ${textOnMark}`);

      await alt(session, "r");
      await waitFor(() => exists(session, "#review-q-1"), "the review");
      await fadedIn(session, "[role='dialog']");
      const tiles = await contrasts(session, [
        ["#review-q-1", "::after", "border-right-color", "#review-q-1"],
        ["#review-q-2", "::after", "border-right-color", "#review-q-2"],
      ]);
      for (const [what, ratio] of tiles) if (!(ratio >= 3)) failures.push(`${scheme}: ${what} ${ratio}`);
      const inReview = await violations(session, "[role='dialog']");
      if (inReview.length > 0) failures.push(`${scheme}: axe in the review ${inReview.join("; ")}`);
      await alt(session, "r");
      await waitFor(async () => !(await exists(session, "#review-q-1")), "the review to close");
    }
    assert.deepEqual(failures, []);
  });
});

/** Waits until the web fonts in use have loaded, so that text is measured in its own face. */
function document_fonts(session) {
  return session.executeAsyncScript("const done = arguments[0]; document.fonts.ready.then(() => done(true));");
}
