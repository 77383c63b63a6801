// The score report in the real window: "Score report (PDF)" on a practice result opens
// the desktop's save dialog in the report folder; accepting it saves the report there.
// Saving again under the same name makes the dialog ask before replacing, and
// declining leaves the first file as it was. The dialog is driven with real key
// presses (xdotool), as a student would.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { practiceRecord } from "../fixtures.mjs";
import { launch, waitFor } from "../harness.mjs";
import { acceptUntil, dialogWindow as findDialog, inEnglish, questionWindow, xdotool } from "./support.mjs";

const questions = Array.from({ length: 40 }, (_, i) => ({
  number: i + 1,
  answer: i % 4 === 0 ? null : "B",
  correct: i % 4 !== 0,
  accepted: ["B"],
}));

const LIBRARY = {
  format: "diraz.library",
  version: 1,
  practice: [
    practiceRecord("listening", Date.now() - 86_400_000, {
      sections: ["listening"],
      scores: { listening: { raw: 30, total: 40, band: 7, questions } },
    }),
  ],
  rooms: [],
};

const DIALOG_TITLE = "Score report (PDF)";
const FILE_NAME = "Academic Practice Test 1 — DIRAZ Academic — Score report.pdf";

const dialogWindow = () => findDialog(DIALOG_TITLE);

describe("the score report", () => {
  const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-report-"));
  const home = mkdtempSync(join(tmpdir(), "diraz-e2e-home-"));
  const folder = join(home, "Documents", "Corvantel DIRAZ");
  let app;

  before(async () => {
    writeFileSync(join(dataDir, "diraz-library.json"), JSON.stringify(LIBRARY));
    // A home of its own, without user-directory settings: the documents folder is ~/Documents.
    app = await launch({ dataDir, env: { HOME: home, XDG_CONFIG_HOME: join(home, ".config") } });
    const { session } = app;
    await inEnglish(session);
  });
  after(async () => {
    await app?.quit();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(home, { recursive: true, force: true });
  });

  async function pressSave(session) {
    const button = await waitFor(async () => (await session.findElements(By.id("results-pdf")))[0], "the PDF button");
    await waitFor(() => button.isEnabled(), "the PDF button enabled");
    await button.click();
    return waitFor(() => dialogWindow() || null, "the save dialog");
  }

  it("saves the report in the report folder through the save dialog", async () => {
    const { session } = app;
    const nav = await waitFor(
      async () => (await session.findElements(By.xpath("//nav//button[.//span[normalize-space(.)='Results']]")))[0],
      "Results",
    );
    await nav.click();
    const row = await waitFor(
      async () => (await session.findElements(By.css("li.row-item[data-id='listening'] button")))[0],
      "the result row",
    );
    await row.click();

    const dialog = await pressSave(session);
    // The button is busy while the dialog is open, so a second dialog cannot start.
    assert.equal(await (await session.findElement(By.id("results-pdf"))).isEnabled(), false);
    // The dialog takes Enter once it has loaded its folder; until then it may not.
    await acceptUntil(dialog, () => !dialogWindow(), "the dialog to accept the name");

    const saved = join(folder, FILE_NAME);
    await waitFor(() => existsSync(saved), "the saved report");
    const bytes = readFileSync(saved);
    assert.equal(bytes.subarray(0, 5).toString("latin1"), "%PDF-");
    assert.match(execFileSync("pdftotext", [saved, "-"], { encoding: "utf8" }), /Listening: your answers/);
    const toast = await waitFor(
      async () => (await session.findElements(By.xpath(`//*[contains(normalize-space(.), 'Saved: ${saved}')]`)))[0],
      "the saved toast",
    );
    assert.ok(toast);
  });

  it("saves a report larger than one piece of the bridge byte for byte", async () => {
    const { session } = app;
    // The page makes a report of 5 MiB and a few bytes, so that it travels in pieces,
    // and keeps its digest; then it saves it, and the call waits for the dialog.
    const expected = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const bytes = new Uint8Array(5 * 1024 * 1024 + 7);
       for (let at = 0; at < bytes.length; at += 65536) crypto.getRandomValues(bytes.subarray(at, at + 65536));
       bytes.set(new TextEncoder().encode("%PDF-1.7\\n"));
       window.__large = bytes;
       crypto.subtle.digest("SHA-256", bytes).then((d) => done(Array.from(new Uint8Array(d), (x) => x.toString(16).padStart(2, "0")).join("")));`,
    );
    await session.executeScript(
      `window.__saved = window.dirazBridge.savePdf("Large report", window.__large, { title: arguments[0], label: "PDF", reveal: false })
         .then((path) => ({ path }), (e) => ({ error: e.code }));`,
      DIALOG_TITLE,
    );
    const dialog = await waitFor(() => dialogWindow() || null, "the save dialog");
    await acceptUntil(dialog, () => !dialogWindow(), "the dialog to accept the name");
    const saved = join(folder, "Large report.pdf");
    const result = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1]; window.__saved.then(done);`,
    );
    assert.deepEqual(result, { path: saved });
    assert.equal(createHash("sha256").update(readFileSync(saved)).digest("hex"), expected);
  });

  it("asks before replacing a report of the same name, and keeps it when the student declines", async () => {
    const { session } = app;
    const saved = join(folder, FILE_NAME);
    const before = readFileSync(saved);
    const modified = statSync(saved).mtimeMs;

    const dialog = await pressSave(session);
    assert.equal(questionWindow(), "");
    await acceptUntil(dialog, () => questionWindow() !== "", "the question about replacing the file");
    assert.ok(dialogWindow(), "the save dialog stays open behind its question");
    assert.deepEqual(readFileSync(saved), before);

    // Escape declines the replacement, a second Escape closes the dialog.
    await waitFor(() => {
      if (!dialogWindow()) return true;
      xdotool("key", "--clearmodifiers", "Escape");
      return false;
    }, "the dialog to close");
    await waitFor(async () => (await session.findElement(By.id("results-pdf"))).isEnabled(), "the button free again");
    assert.deepEqual(readFileSync(saved), before);
    assert.equal(statSync(saved).mtimeMs, modified);
  });
});
