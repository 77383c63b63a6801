// An exam day set up on the teacher's page alone and sat in the application: the
// teacher signs in (headless Chromium through chromedriver), uploads a test's source
// packed as a zip, makes a room with it, pastes the candidates' names and prints their
// access-code slips; the printed PDF, read with pdftotext, holds every name and code,
// eight slips to an A4 sheet. A student then links the application to the centre with
// the code from their slip, joins the room by its code and sits its Reading section in
// the real window; the teacher's page shows the section handed in.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { root } from "../harness.mjs";
import { waitFor } from "../wait.mjs";
import {
  centreBinary,
  chromedriver,
  chromium,
  findRoomByCode,
  handIn,
  inEnglish,
  launchLinked,
  pick,
  startCentre,
  startChromium,
  startNext,
} from "./support.mjs";

const missing = !chromium || !chromedriver || !existsSync(centreBinary) || !existsSync("/usr/bin/zip");
if (missing) console.log("# teacher's room: skipped, Chromium, chromedriver, zip or the reference centre is missing");

// The test written in the readable source, packed as a teacher would pack its folder.
// One of the tests written in the readable source for this product, sent as a teacher would send it.
const TEST = "academic-2";
const SOURCE = join(root, "ui", "assets", "practice", TEST);
const NAMES = [
  "Aziz Karimov",
  "Dilnoza Yusupova",
  "Jasur Aliev",
  "Madina Rashidova",
  "Otabek Nazarov",
  "Sevara Tosheva",
  "Bekzod Umarov",
  "Nilufar Saidova",
  "Ulug‘bek Ergashev",
];
const CODE = /[a-z2-9]{5}-[a-z2-9]{5}-[a-z2-9]{5}-[a-z2-9]{5}/g;

let scratch;
let centre;
let browser;
let page;
let teacherCode;

const visible = async (id) => {
  const found = await page.findElements(By.id(id));
  return found.length > 0 && (await found[0].isDisplayed());
};

before(async () => {
  if (missing) return;
  scratch = mkdtempSync(join(tmpdir(), "diraz-teacher-room-"));
  const state = join(scratch, "state");
  teacherCode = execFileSync(centreBinary, ["admin", "--state", state, "teacher-code"], { encoding: "utf8" }).trim();
  centre = await startCentre(state);
  browser = await startChromium();
  page = browser.page;
});

after(async () => {
  await browser?.stop();
  await centre?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test(
  "a room made on the teacher's page is joined with a code from its printed slip and sat",
  { skip: missing },
  async () => {
    await page.get(`http://${centre.address}/teacher/`);
    await page.executeScript("localStorage.setItem('diraz.teacher.language', 'en')");
    await page.navigate().refresh();
    await waitFor(() => visible("sign-in"), "the sign-in form");
    await page.findElement(By.id("code")).sendKeys(teacherCode);
    await page.findElement(By.id("sign-in-button")).click();
    await waitFor(() => visible("rooms"), "the list of rooms");

    // The upload: the source folder as a zip, checked and imported as the test's first version.
    const archive = join(scratch, `${TEST}.zip`);
    execFileSync("zip", ["-q", "-j", archive, ...readdirSync(SOURCE).map((name) => join(SOURCE, name))]);
    await page.findElement(By.id("test-file")).sendKeys(archive);
    await page.findElement(By.id("upload-button")).click();
    const status = await page.findElement(By.id("upload-status"));
    // Every recording is decoded to its end before anything is stored, which takes a while on a busy machine.
    const result = await waitFor(() => status.getAttribute("data-result"), "the import", 180_000);
    const errors = await page.findElement(By.id("upload-errors")).getText();
    assert.equal(result, "imported", `${await status.getText()}\n${errors}`);
    assert.match(await status.getText(), /was imported as version 1\./);
    await waitFor(
      async () => (await page.findElements(By.css(`#test-rows tr[data-test="${TEST}"][data-version="1"]`))).length,
      "the imported version in the list of tests",
    );

    // A new room with that version, Reading only, open from now.
    await page.findElement(By.id("new-room-button")).click();
    await waitFor(() => visible("new-room"), "the new room form");
    await page.findElement(By.id("room-title-field")).sendKeys("Mock exam, group 9");
    await page.executeScript(
      "const s = document.getElementById('room-test'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))",
      `${TEST}@1`,
    );
    for (const section of ["listening", "writing"])
      await page.findElement(By.css(`#room-sections input[value="${section}"]`)).click();
    await page.findElement(By.id("new-room-submit")).click();
    await waitFor(async () => /\/teacher\/rooms\/CV-\d{4}$/.test(await page.getCurrentUrl()), "the new room's page");
    const room = (await page.getCurrentUrl()).split("/").pop();
    await waitFor(() => visible("room"), "the room");
    assert.equal(await page.findElement(By.id("room-state")).getAttribute("data-state"), "open");

    // The names, pasted one a line; the slips appear.
    await page.findElement(By.id("names")).sendKeys(NAMES.join("\n"));
    await page.findElement(By.id("add-names-button")).click();
    await waitFor(() => visible("slips"), "the slips");
    assert.equal((await page.findElements(By.css("#slip-sheet .slip"))).length, NAMES.length);

    // Printed as the browser prints the page on A4, and read back from the PDF.
    const pdf = join(scratch, "slips.pdf");
    writeFileSync(pdf, Buffer.from(await page.printPage({ width: 21, height: 29.7 }), "base64"));
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", pdf, "-"], { encoding: "utf8" });
    const sheets = text.split("\f").filter((sheet) => sheet.trim() !== "");
    assert.equal(sheets.length, 2, `two A4 sheets for nine slips:\n${text}`);
    const namesOn = (sheet) => NAMES.filter((name) => sheet.includes(name));
    assert.equal(namesOn(sheets[0]).length, 8, sheets[0]);
    assert.deepEqual(namesOn(sheets[1]), [NAMES[8]]);
    const codes = text.match(CODE) ?? [];
    assert.equal(new Set(codes).size, NAMES.length, `one code a slip:\n${text}`);
    // Each slip names the centre, the room and how to join it, once.
    assert.equal(text.split("Corvantel Demo Centre").length - 1, NAMES.length, text);
    assert.equal(text.split(`type the room code ${room}`).length - 1, NAMES.length, text);
    // The last of the three lines too: nothing of a slip is cut off at its edge.
    assert.equal(text.split("the code is yours alone.").length - 1, NAMES.length, text);
    // In Russian and Uzbek, whose lines are longer, every slip still ends with its third line.
    for (const [lang, ending] of [
      ["ru", "код только ваш."],
      ["uz", "kod faqat sizniki."],
    ]) {
      await page.executeScript(
        "const s = document.getElementById('language'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))",
        lang,
      );
      writeFileSync(pdf, Buffer.from(await page.printPage({ width: 21, height: 29.7 }), "base64"));
      const printed = execFileSync("pdftotext", ["-enc", "UTF-8", pdf, "-"], { encoding: "utf8" });
      assert.equal(printed.split(ending).length - 1, NAMES.length, `${lang}:\n${printed}`);
      assert.equal(new Set(printed.match(CODE)).size, NAMES.length, `${lang}:\n${printed}`);
    }
    // The page lists Aziz's slip first; the first code printed is his.
    const code = codes[0];
    assert.ok(text.indexOf(NAMES[0]) < text.indexOf(code));

    // The student's application, linked with the printed code, joins by the room's four digits and sits Reading.
    const student = await launchLinked(centre, {
      token: code,
      tokenFile: join(scratch, "access-code"),
      dataDir: join(scratch, "student"),
    });
    try {
      const { session } = student;
      await inEnglish(session);
      await findRoomByCode(session, room.replace(/\D/g, ""));
      const join = await waitFor(async () => (await session.findElements(By.id("room-join-button")))[0], "the lobby");
      await waitFor(() => join.isEnabled(), "the join button");
      await join.click();
      await startNext(session, "Start Reading");
      await pick(session, 1, "TRUE");
      await handIn(session, "Reading");
      await waitFor(
        async () => (await session.findElements(By.css("#results-waiting, #results-tab-overview"))).length > 0,
        "the results screen",
      );
    } finally {
      await student.quit();
    }

    // The teacher's page follows the room: Aziz has handed Reading in with one answer.
    const row = () => page.findElement(By.xpath(`//tr[td[@class='name' and text()='${NAMES[0]}']]`));
    await waitFor(
      async () => (await (await row()).findElement(By.css("td.status")).getAttribute("data-status")) !== "not_joined",
      "Aziz in the room",
    );
    await waitFor(
      async () =>
        (await (await row()).findElement(By.css('td[data-section="reading"]')).getAttribute("data-state")) ===
        "submitted",
      "Reading handed in",
    );
    assert.equal(
      await (await row()).findElement(By.css('td[data-section="reading"] .answered')).getAttribute("data-answered"),
      "1",
    );
  },
);
