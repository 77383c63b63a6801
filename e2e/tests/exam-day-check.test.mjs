// The exam-day check in the real window, against the reference centre: reached from
// Settings and from a room's lobby, it gives a verdict for the centre, the clock, the
// password store, the free space and the screen; the sound question is answered by
// keyboard; the rehearsal of a lost connection goes offline and back to "Saved" with
// every answer held, and leaves nothing in the library. Checked with axe in both
// themes and read in all three languages.

import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { call, root, waitFor } from "../harness.mjs";
import {
  audit,
  byId,
  centreBinary,
  clickText,
  exists,
  fadedIn,
  findRoomByCode,
  inEnglish,
  launchLinked,
  startCentre,
} from "./support.mjs";

const demo = JSON.parse(readFileSync(join(root, "reference-centre", "data", "demo.json"), "utf8"));
const TOKEN = demo.candidates.find((c) => c.id === "demo-student").token;
const catalogs = Object.fromEntries(
  ["en", "ru", "uz"].map((lang) => [
    lang,
    JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", `${lang}.json`), "utf8")),
  ]),
);
const en = catalogs.en;

const verdictOf = (session, check) =>
  session.executeScript(`return document.querySelector('[data-check="${check}"] .verdict')?.dataset.verdict ?? ""`);
const settled = (session, check) =>
  waitFor(async () => {
    const verdict = await verdictOf(session, check);
    return verdict !== "" && verdict !== "checking" ? verdict : false;
  }, `the ${check} verdict`);
const textIn = (session, check) =>
  session.executeScript(
    `return document.querySelector('[data-check="${check}"] .text:not(.small)')?.textContent.trim() ?? ""`,
  );

describe("the exam-day check", { skip: !existsSync(centreBinary) && "no reference centre built" }, () => {
  const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-check-"));
  const stateDir = mkdtempSync(join(tmpdir(), "diraz-e2e-check-centre-"));
  let centre;
  let app;

  before(async () => {
    centre = await startCentre(stateDir);
    app = await launchLinked(centre, { token: TOKEN, tokenFile: join(stateDir, "access-code"), dataDir });
    await inEnglish(app.session);
  });
  after(async () => {
    await app?.quit();
    await centre?.stop();
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(stateDir, { recursive: true, force: true });
  });

  it("is found before exam day: in the sidebar and on home", async () => {
    const { session } = app;
    await session.findElement(By.xpath("//aside//button[normalize-space(.)='Exam-day check']")).click();
    await waitFor(() => exists(session, "[data-check='centre']"), "the check screen from the sidebar");
    await clickText(session, "Home");
    const fromHome = await waitFor(
      async () => (await session.findElements(By.id("home-check")))[0],
      "the link on home",
    );
    await fromHome.click();
    await waitFor(() => exists(session, "[data-check='centre']"), "the check screen from home");
  });

  it("opens from Settings and gives each item a verdict with what it means", async () => {
    const { session } = app;
    await clickText(session, "Settings");
    await waitFor(() => exists(session, "#settings-check"), "the exam-day card");
    await byId(session, "settings-check").click();
    await waitFor(() => exists(session, "[data-check='centre']"), "the check screen");

    // Under a loaded machine the centre may take over a second: then it is slow, not broken.
    assert.match(await settled(session, "centre"), /^(ok|warn)$/);
    assert.match(
      await textIn(session, "centre"),
      new RegExp(`${demo.centre.name}|${en.check.centre.slow.split("{")[0]}`),
    );
    // The reference centre runs on this computer's clock.
    assert.equal(await settled(session, "clock"), "ok");
    assert.equal(await textIn(session, "clock"), en.check.clock.ok);
    assert.equal(await settled(session, "space"), "ok");
    assert.match(await textIn(session, "space"), /free: room for your results to grow ten times\.$/);
    assert.equal(await settled(session, "screen"), "ok", "the test display is 1600 × 1000");
    // The test display has no secret service, so the link lasts for this run only.
    const secrets = await settled(session, "secrets");
    assert.equal(await textIn(session, "secrets"), secrets === "ok" ? en.check.secrets.ok : en.check.secrets.session);
    assert.equal(await verdictOf(session, "sound"), "skipped", "nothing heard yet");
  });

  it("takes the sound answer by keyboard", async () => {
    const { session } = app;
    const no = await byId(session, "check-heard-no");
    await session.executeScript("arguments[0].focus()", no);
    await session.actions().sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await verdictOf(session, "sound")) === "fail", "the sound verdict to fail");
    await session.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await session.executeScript("return document.activeElement?.id"), "check-heard-yes");
    await session.actions().sendKeys(Key.SPACE).perform();
    await waitFor(async () => (await verdictOf(session, "sound")) === "ok", "the sound verdict to pass");
    assert.equal(await byId(session, "check-heard-yes").getAttribute("aria-pressed"), "true");
  });

  it("rehearses a lost connection: offline while cut off, back to Saved with every answer held, nothing kept", async () => {
    const { session } = app;
    const before = await call(session, "loadLibrary");
    const phase = () => session.executeScript("return document.querySelector('.phase')?.dataset.phase");
    const sync = () =>
      session.executeScript("return document.querySelector('[data-check=rehearsal] #exam-sync')?.dataset.state");

    await byId(session, "check-answer-1").sendKeys("blue");
    await waitFor(async () => (await phase()) === "cut", "the first save and the cut");
    await byId(session, "check-answer-2").sendKeys("7");
    await waitFor(async () => (await sync()) === "offline", "the offline indicator");
    await byId(session, "check-answer-3").sendKeys("Samarkand");
    await waitFor(async () => (await phase()) === "done", "the connection to come back", 30_000);
    assert.equal(await sync(), "saved");
    assert.equal(
      await session.findElement(By.css(".phase")).getText(),
      en.check.rehearsal.phase.done.replace("{count}", "3"),
    );
    assert.deepEqual(await call(session, "loadLibrary"), before, "the rehearsal left the library as it was");
  });

  it("has no serious accessibility faults in either theme", async () => {
    await audit(app.session, ".check", "the exam-day check");
  });

  it("reads in Russian and Uzbek", async () => {
    const { session } = app;
    for (const lang of ["ru", "uz", "en"]) {
      await session.findElement(By.css(`button.lang[lang='${lang}']`)).click();
      await waitFor(
        async () => (await session.findElement(By.css(".check h1")).getText()) === catalogs[lang].check.title,
        `the ${lang} title`,
      );
      assert.equal(await session.findElement(By.id("check-again")).getText(), catalogs[lang].check.again);
    }
  });

  it("opens from a room's lobby and leads back to it", async () => {
    const { session } = app;
    await findRoomByCode(session, "4827");
    await waitFor(() => exists(session, "#room-check"), "the lobby's check button");
    // The lobby's two actions stand apart, on one line or one under the other.
    const [other, check] = await session.executeScript(
      "return ['room-other', 'room-check'].map((id) => document.getElementById(id).getBoundingClientRect().toJSON())",
    );
    assert.ok(
      check.left - other.right >= 16 || check.top >= other.bottom,
      `${JSON.stringify(other)} ${JSON.stringify(check)}`,
    );
    await byId(session, "room-check").click();
    await waitFor(() => exists(session, "[data-check='centre']"), "the check screen");
    await fadedIn(session, ".check");
    await clickText(session, en.check.backToRoom);
    await waitFor(() => exists(session, "#room-check"), "the lobby again");
  });
});
