// Passage highlights and notes in the real window, on the built-in practice test sat
// relaxed: Ctrl+H does nothing in Listening; in Reading a double click and the bar
// highlight a word, a widened selection gets a note through the bar and its editor,
// Ctrl+H highlights a selection at once, the page passes axe with a highlight and the
// note editor shown, and leaving and continuing redraws the highlights and the note;
// Ctrl+H does nothing in Writing either.

import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { call, launch, waitFor } from "../harness.mjs";
import { byId, choose, clickText, exists, fadedIn, library, startNext, TEST, violations } from "./support.mjs";

async function savedWork(session, section, ready, what) {
  return waitFor(async () => {
    const work = (await library(session)).practice[0]?.work?.[section];
    return work && ready(work) ? work : undefined;
  }, what);
}

async function handIn(session) {
  await byId(session, "nav-hand-in").click();
  const confirm = await waitFor(
    async () => (await session.findElements(By.id("hand-in-confirm")))[0],
    "the hand-in dialog",
  );
  await fadedIn(session, "[role='dialog']");
  await confirm.click();
  await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");
}

/**
 * Selects the first occurrence of `piece` in the text of the element matched by `css`,
 * as a drag over it would; with `release`, the mouse button is then let go over it.
 */
async function selectPiece(session, css, piece, { release = false } = {}) {
  const found = await session.executeScript(
    `const [css, piece, release] = arguments;
     const element = document.querySelector(css);
     const at = element.textContent.indexOf(piece);
     if (at < 0) return null;
     // A start at a node's end belongs to the next node, an end at a node's end to that node.
     const point = (offset, end) => {
       const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
       for (let node = walker.nextNode(); node; node = walker.nextNode()) {
         if (offset < node.data.length || (end && offset === node.data.length)) return [node, offset];
         offset -= node.data.length;
       }
       throw new Error("past the text");
     };
     const range = document.createRange();
     range.setStart(...point(at, false));
     range.setEnd(...point(at + piece.length, true));
     getSelection().removeAllRanges();
     getSelection().addRange(range);
     if (release) element.dispatchEvent(new MouseEvent("mouseup", { bubbles: true, button: 0 }));
     return getSelection().toString();`,
    css,
    piece,
    release,
  );
  assert.equal(found, piece, `the selection in ${css}`);
}

const selectionText = (session) => session.executeScript("return getSelection().toString()");
const markCount = (session) => session.executeScript("return document.querySelectorAll('#exam-screen mark').length");

async function ctrlH(session) {
  await session.actions().keyDown(Key.CONTROL).sendKeys("h").keyUp(Key.CONTROL).perform();
}

/** The marked runs of the shown passage: paragraph, text, and the note its icon is named by. */
function marks(session) {
  return session.executeScript(
    `return [...document.querySelectorAll("#exam-screen [data-paragraph] mark")].map((mark) => {
       const icon = mark.nextElementSibling?.matches(".note-mark") ? mark.nextElementSibling : null;
       return [Number(mark.closest("[data-paragraph]").dataset.paragraph), mark.textContent, icon?.getAttribute("aria-label") ?? null];
     });`,
  );
}

const PARAGRAPH = (index) => `#exam-screen [data-paragraph="${index}"]`;

describe("passage highlights and notes", () => {
  let app;

  before(async () => {
    app = await launch();
    const { session } = app;
    await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window to show");
    await waitFor(
      () => session.executeScript("return document.getElementById('splash') === null"),
      "the splash to end",
    );
    const english = await waitFor(
      async () => (await session.findElements(By.css("button.lang[lang='en']")))[0],
      "the language buttons",
    );
    await english.click();
    await clickText(session, "Practice tests");
    await waitFor(() => exists(session, `#start-${TEST}`), "the practice card");
    await choose(session, `scope-${TEST}-full`);
    await choose(session, `conditions-${TEST}-relaxed`);
    await waitFor(async () => {
      if (await exists(session, "#sound-ok")) return true;
      await byId(session, `start-${TEST}`).click();
      return waitFor(() => exists(session, "#sound-ok"), "the sound check", 1000).catch(() => false);
    }, "the sound check");
    await session.findElement(By.xpath("//input[@id='sound-ok']/..")).click();
    await startNext(session, "Start Listening");
  });

  after(async () => {
    await app?.quit();
  });

  it("leaves a selection in Listening alone on Ctrl+H", async () => {
    const { session } = app;
    await selectPiece(session, ".listening-column", "Complete the form");
    await ctrlH(session);
    assert.equal(await selectionText(session), "Complete the form");
    await byId(session, "q-1").sendKeys("Farrant");
    const work = await savedWork(session, "listening", (w) => w.answers["1"] === "Farrant", "the Listening answer");
    assert.deepEqual(work.highlights, {});
    assert.equal(await markCount(session), 0);
    await handIn(session);
  });

  it("highlights a double-clicked word from the bar", async () => {
    const { session } = app;
    await startNext(session, "Start Reading");
    // The first long word of the paragraph, found by its place on the screen.
    const paragraph = await session.findElement(By.css(PARAGRAPH(2)));
    const { word, dx, dy } = await session.executeScript(
      `const element = document.querySelector(arguments[0]);
       const match = /\\b[A-Za-z]{6,}\\b/.exec(element.textContent);
       const node = [...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.data.includes(match[0]));
       const range = document.createRange();
       range.setStart(node, node.data.indexOf(match[0]));
       range.setEnd(node, node.data.indexOf(match[0]) + match[0].length);
       const box = range.getClientRects()[0];
       const whole = element.getBoundingClientRect();
       return { word: match[0], dx: Math.round(box.left + box.width / 2 - (whole.left + whole.width / 2)),
                dy: Math.round(box.top + box.height / 2 - (whole.top + whole.height / 2)) };`,
      PARAGRAPH(2),
    );
    await session.actions().move({ origin: paragraph, x: dx, y: dy }).doubleClick().perform();
    const apply = await waitFor(
      async () => (await session.findElements(By.id("highlight-apply")))[0],
      "the highlight bar",
    );
    assert.equal((await selectionText(session)).trim(), word);
    // The bar sits above the selection, in the passage's own scrolling area: centred on
    // it, or moved in from the pane's side when centring would take it off the pane.
    const placed = await session.executeScript(
      `const element = document.getElementById("highlight-bar");
       const bar = element.getBoundingClientRect();
       const pane = element.offsetParent;
       const left = pane.getBoundingClientRect().left;
       const text = getSelection().getRangeAt(0).getBoundingClientRect();
       const centred = Math.abs((bar.left + bar.right) / 2 - (text.left + text.right) / 2) < 2;
       const covers = bar.left <= text.left && bar.right >= text.right;
       const inside = bar.left >= left && bar.right <= left + pane.clientWidth;
       return bar.bottom <= text.top && inside && (centred || covers)
         && element.closest("article.passage") !== null;`,
    );
    assert.equal(placed, true);
    await apply.click();
    await waitFor(async () => !(await exists(session, "#highlight-bar")), "the bar to hide");
    assert.equal(await selectionText(session), "");
    assert.deepEqual(await marks(session), [[2, word, null]]);
    const work = await savedWork(session, "reading", (w) => w.highlights["r0:2"]?.length === 1, "the highlight");
    assert.equal(work.highlights["r0:2"][0].note, undefined);
  });

  it("widens a selection to the whole word and puts a note on it through the editor", async () => {
    const { session } = app;
    // ‘ncil’ of the first ‘pencil’ in the first paragraph.
    const text = await session.executeScript(`return document.querySelector(arguments[0]).textContent`, PARAGRAPH(0));
    const start = text.indexOf("pencil");
    await selectPiece(session, PARAGRAPH(0), "ncil", { release: true });
    await (await waitFor(async () => (await session.findElements(By.id("highlight-note")))[0], "the bar")).click();
    const field = await waitFor(async () => (await session.findElements(By.id("note-text")))[0], "the note editor");
    assert.equal(await session.switchTo().activeElement().getAttribute("id"), "note-text");
    assert.equal(await field.getAttribute("placeholder"), "Your note…");
    await field.sendKeys("  first use of the word  ");
    await byId(session, "note-save").click();
    await waitFor(async () => !(await exists(session, "#note-editor")), "the editor to close");
    const work = await savedWork(session, "reading", (w) => w.highlights["r0:0"]?.[0]?.note !== undefined, "the note");
    assert.deepEqual(
      work.highlights["r0:0"].map(({ start: s, end: e, note }) => ({ s, e, note })),
      [{ s: start, e: start + 6, note: "first use of the word" }],
    );
    assert.deepEqual((await marks(session))[0], [0, "pencil", "first use of the word"]);
  });

  it("highlights a selection at once with Ctrl+H", async () => {
    const { session } = app;
    await selectPiece(session, PARAGRAPH(1), "Borrowd");
    assert.equal(await exists(session, "#highlight-bar"), false);
    await ctrlH(session);
    const work = await savedWork(session, "reading", (w) => w.highlights["r0:1"]?.length === 1, "the Ctrl+H highlight");
    const text = await session.executeScript(`return document.querySelector(arguments[0]).textContent`, PARAGRAPH(1));
    const { start, end } = work.highlights["r0:1"][0];
    assert.equal(text.slice(start, end), "Borrowdale");
    assert.equal(await selectionText(session), "");
  });

  it("passes axe with a highlight and the note editor shown", async () => {
    const { session } = app;
    await session.findElement(By.css(`${PARAGRAPH(0)} mark`)).click();
    const field = await waitFor(async () => (await session.findElements(By.id("note-text")))[0], "the note editor");
    assert.equal(await field.getAttribute("value"), "first use of the word");
    for (const contrast of ["standard", "yellow-on-black"]) {
      await session.executeScript("document.getElementById('exam-screen').dataset.contrast = arguments[0]", contrast);
      for (const theme of ["light", "dark"]) {
        await session.executeScript("document.documentElement.dataset.theme = arguments[0]", theme);
        await waitFor(
          async () =>
            (await session.executeScript(
              `return document.getAnimations().filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity).length`,
            )) === 0,
          "transitions",
        );
        const found = await violations(session, "#exam-screen");
        assert.deepEqual(found, [], `${contrast} (${theme})`);
      }
    }
    const mark = await session.executeScript(
      `return getComputedStyle(document.querySelector(arguments[0] + " mark")).backgroundColor`,
      PARAGRAPH(0),
    );
    assert.equal(mark, "rgb(107, 91, 0)");
    await session.executeScript(
      "document.documentElement.dataset.theme = 'light'; document.getElementById('exam-screen').dataset.contrast = 'standard'",
    );
    await field.sendKeys(Key.ESCAPE);
    await waitFor(async () => !(await exists(session, "#note-editor")), "the editor to close");
  });

  it("redraws the highlights and the note after leaving and continuing", async () => {
    const { session } = app;
    const before = await marks(session);
    assert.equal(before.length, 3);
    await byId(session, "exam-leave").click();
    await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");
    await startNext(session, "Continue Reading");
    assert.deepEqual(await marks(session), before);
    await handIn(session);
  });

  it("leaves a selection in Writing alone on Ctrl+H", async () => {
    const { session } = app;
    await startNext(session, "Start Writing");
    await selectPiece(session, ".task-sheet", "the");
    await ctrlH(session);
    assert.equal(await selectionText(session), "the");
    await byId(session, "q-1").sendKeys("Charts rise.");
    const work = await savedWork(session, "writing", (w) => w.answers["1"] === "Charts rise.", "the essay");
    assert.deepEqual(work.highlights, {});
    assert.equal(await markCount(session), 0);
  });
});
