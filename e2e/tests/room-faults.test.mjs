// A room sitting in the real window while its centre misbehaves: the centre stopped
// and started again in the middle of Reading (the indicator goes offline and comes
// back to "Saved" with the answer at the centre), the centre's clock running past the
// section's deadline so that an upload is answered "section_closed" (the indicator
// says the centre has closed the section and nothing more is uploaded, the hand-in
// included, and says how many answers did not reach it, saving them as a PDF for the
// teacher through the save dialog), and time-up in Writing with the centre unreachable (the section closes
// here after its tries, and the sitting screen shows the last known state with the
// essay kept on this computer).

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { root, waitFor } from "../harness.mjs";
import {
  acceptUntil,
  centreBinary,
  dialogWindow,
  exists,
  fadedIn,
  handIn,
  libraryRooms,
  pick,
  sitRoom,
  startCentre,
  startNext,
} from "./support.mjs";

const en = JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", "en.json"), "utf8"));
const TOKEN = "e2e-faults-4c1a9d";
const CODE = "CV-6100";
/** Writing is short, so that its time runs out during the test. */
const WRITING_MINUTES = 0.3;

const syncState = async (session) => (await session.findElement(By.id("exam-sync"))).getAttribute("data-state");

describe(
  "a room sitting while the centre misbehaves",
  { skip: !existsSync(centreBinary) && "no reference centre built" },
  () => {
    const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-faults-"));
    const stateDir = mkdtempSync(join(tmpdir(), "diraz-e2e-faults-centre-"));
    const clockFile = join(stateDir, "clock");
    const home = mkdtempSync(join(tmpdir(), "diraz-e2e-faults-home-"));
    const folder = join(home, "Documents", "Corvantel DIRAZ");
    let args;
    let centre;
    let app;

    /** What the centre holds for a section of the joined attempt, asked through its API. */
    async function centreSection(section) {
      const entry = (await libraryRooms(app.session)).find((room) => room.code === CODE);
      const response = await fetch(`${centre.base}public/apps/diraz/attempts/${entry.attemptId}/package/`, {
        headers: { Authorization: `License ${TOKEN}` },
      });
      const { data } = await response.json();
      return {
        ...data.attempt.sections.find((item) => item.section === section),
        answers: data.answers[section] ?? {},
      };
    }

    before(async () => {
      writeFileSync(clockFile, String(Date.now()));
      ({
        centre,
        app,
        centreArgs: args,
      } = await sitRoom({
        stateDir,
        dataDir,
        centreName: "Faults Centre",
        candidate: { id: "e2e-faults", name: "Aziza Karimova" },
        token: TOKEN,
        room: {
          code: CODE,
          title: "Mock under faults",
          sections: ["reading", { section: "writing", minutes: WRITING_MINUTES }],
        },
        start: "Start Reading",
        centreArgs: ["--clock-file", clockFile, "--grace-seconds", "30"],
        // A home of its own, without user-directory settings: the documents folder is ~/Documents.
        env: { HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
      }));
    });
    after(async () => {
      await app?.quit();
      await centre?.stop();
      rmSync(dataDir, { recursive: true, force: true });
      rmSync(stateDir, { recursive: true, force: true });
      rmSync(home, { recursive: true, force: true });
    });

    it("goes offline while the centre is stopped and back to Saved once it is started again", async () => {
      const { session } = app;
      await pick(session, 1, "TRUE");
      await waitFor(
        async () => (await centreSection("reading")).answers["1"] === "TRUE",
        "the first answer at the centre",
      );
      await waitFor(async () => (await syncState(session)) === "saved", "Saved");

      await centre.stop();
      await pick(session, 2, "FALSE");
      await waitFor(async () => (await syncState(session)) === "offline", "the offline state");
      assert.equal(await session.findElement(By.id("exam-sync")).getAttribute("title"), en.exam.sync.offline);

      centre = await startCentre(stateDir, { args, port: centre.port });
      // The next upload after the back-off finds the centre again.
      await waitFor(async () => (await syncState(session)) === "saved", "Saved again", 20_000);
      assert.deepEqual((await centreSection("reading")).answers, { 1: "TRUE", 2: "FALSE" });
    });

    it("says the centre has closed the section when an upload is refused so, and uploads nothing more", async () => {
      const { session } = app;
      // The centre's clock passes the section's deadline and the time it still takes answers after it.
      writeFileSync(clockFile, String(Date.now() + 62 * 60_000));
      await pick(session, 3, "NOT GIVEN");
      await waitFor(async () => (await syncState(session)) === "closed", "the closed state");
      assert.equal(await session.findElement(By.id("exam-sync")).getAttribute("title"), en.exam.sync.closed);

      // Every state the indicator shows from here on is recorded, whether the element is kept or replaced.
      await session.executeScript(`
      window.syncStates = [];
      const read = () => document.getElementById("exam-sync")?.getAttribute("data-state") ?? null;
      new MutationObserver(() => {
        const state = read();
        if (state !== null && state !== window.syncStates.at(-1)) window.syncStates.push(state);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });`);
      await pick(session, 4, "TRUE");
      await waitFor(async () => {
        const work = (await libraryRooms(session)).find((room) => room.code === CODE)?.work.reading;
        return work?.answers["4"] === "TRUE";
      }, "the fourth answer in the library");
      // The hand-in's final flush would show "Saving…" if anything were still uploaded.
      await handIn(session, "Reading");
      const states = await session.executeScript("return window.syncStates");
      assert.equal(states.includes("saving"), false, `the indicator showed ${states.join(", ")}`);
      const held = await centreSection("reading");
      assert.equal(held.state, "submitted");
      assert.deepEqual(held.answers, { 1: "TRUE", 2: "FALSE" });
      const work = (await libraryRooms(session)).find((room) => room.code === CODE).work.reading;
      assert.deepEqual(work.answers, { 1: "TRUE", 2: "FALSE", 3: "NOT GIVEN", 4: "TRUE" });
    });

    it("says how many answers did not reach the centre and saves them as a PDF for the teacher", async () => {
      const { session } = app;
      const notice = await waitFor(
        async () => (await session.findElements(By.id("unreached-reading")))[0],
        "the notice",
      );
      const said = await notice.getText();
      assert.ok(said.startsWith(en.receipt.unreached.title.other.replace("{n}", "2")), said);

      await session.findElement(By.id("unreached-save-reading")).click();
      const title = en.receipt.unreached.save;
      const dialog = await waitFor(() => dialogWindow(title) || null, "the save dialog");
      await acceptUntil(dialog, () => !dialogWindow(title), "the dialog to accept the name");
      const saved = await waitFor(() => {
        const files = existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".pdf")) : [];
        return files.length === 1 ? join(folder, files[0]) : null;
      }, "the saved PDF");
      await waitFor(
        async () => (await notice.getText()).includes(en.receipt.unreached.saved.replace("{path}", saved)),
        "the saved path",
      );
      assert.equal(readFileSync(saved).subarray(0, 5).toString("latin1"), "%PDF-");
      const text = execFileSync("pdftotext", ["-layout", saved, "-"], { encoding: "utf8" });
      assert.match(text, /Aziza Karimova/);
      // Every answer of the section is listed; the two the centre never got are marked.
      const question = en.receipt.pdf.question;
      for (const line of [
        `${question} 1: TRUE`,
        `${question} 2: FALSE`,
        `${question} 3 *: NOT GIVEN`,
        `${question} 4 *: TRUE`,
      ])
        assert.ok(text.includes(line), `${line} in\n${text}`);
      // The answers stay in the library whatever was saved.
      const work = (await libraryRooms(session)).find((room) => room.code === CODE).work.reading;
      assert.deepEqual(work.answers, { 1: "TRUE", 2: "FALSE", 3: "NOT GIVEN", 4: "TRUE" });
      // The teacher can check the answers against the SHA-256 the page carries.
      const digest = createHash("sha256")
        .update(JSON.stringify({ answers: work.answers, seq: work.seq }))
        .digest("hex");
      assert.ok(text.includes(digest), `${digest} in\n${text}`);
    });

    it("at time-up with the centre unreachable closes Writing and shows the sitting screen as last known", async () => {
      const { session } = app;
      await startNext(session, "Start Writing");
      const essay = session.findElement(By.id("q-1"));
      await essay.click();
      await essay.sendKeys("The chart shows");
      await waitFor(
        async () => (await centreSection("writing")).answers["1"] === "The chart shows",
        "the essay at the centre",
      );
      await centre.stop();
      await essay.sendKeys(" three trends.");
      // Time-up, the final uploads and the hand-in tries all run out against the stopped centre.
      await waitFor(
        async () => !(await exists(session, "#exam-screen")),
        "the exam screen to close",
        WRITING_MINUTES * 60_000 + 30_000,
      );
      const start = await waitFor(
        async () => (await session.findElements(By.id("sitting-start")))[0],
        "the sitting screen",
      );
      await fadedIn(session, "#sitting-start");
      assert.equal(await start.getText(), "Continue Writing");
      const entry = (await libraryRooms(session)).find((room) => room.code === CODE);
      assert.equal(entry.attempt.sections.find((item) => item.section === "writing").state, "in_progress");
      assert.equal(entry.work.writing.answers["1"], "The chart shows three trends.");
      assert.ok(entry.work.writing.seq > entry.work.writing.savedSeq, "the last change is still to be uploaded");
    });
  },
);
