// Rooms against the reference centre in the real window: connecting in Settings with the
// centre's address and access code, a refused code, finding a room by its code, the
// lobby's notes for an upcoming room and a room for other students, joining, and the
// joined room under "Your rooms" after a restart, continuing it to the sitting screen
// with the room's ticket, and sitting its sections: Listening opens full screen on the
// centre's clock, a typed answer reaches the centre, the hand-in returns to the sitting
// screen with Reading next, an answer given just before a hand-in is kept, and Writing
// goes on offline when the centre goes away, its hand-in returning to the sitting
// screen. The access token must never reach local storage or any file in the data
// directory.

import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { call, launch, root, waitFor } from "../harness.mjs";
import {
  centreBinary,
  fadedIn,
  findRoomByCode,
  handIn,
  launchLinked,
  libraryRooms,
  pick,
  startCentre,
} from "./support.mjs";

const demo = JSON.parse(readFileSync(join(root, "reference-centre", "data", "demo.json"), "utf8"));
const TOKEN = demo.candidates.find((c) => c.id === "demo-student").token;
const en = JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", "en.json"), "utf8"));
const academic = JSON.parse(readFileSync(join(root, "reference-centre", "data", "academic-1.json"), "utf8"));

const exists = async (session, css) => (await session.findElements(By.css(css))).length > 0;
// Cards fade in: their text is read once it is shown.
const textOf = (session, css) =>
  waitFor(async () => {
    const element = (await session.findElements(By.css(css)))[0];
    return element ? (await element.getText()).trim() : "";
  }, css);

/** An element's text as written, for eyebrows that are drawn in capitals. */
const writtenText = async (session, css) =>
  (await session.executeScript("return document.querySelector(arguments[0])?.textContent ?? ''", css))
    .trim()
    .replace(/\s+/g, " ");

async function clickText(session, label) {
  await waitFor(async () => {
    const found = await session.findElements(By.xpath(`//button[normalize-space(.)=${JSON.stringify(label)}]`));
    if (!found[0]) return false;
    await found[0].click();
    return true;
  }, label);
}

async function inEnglish(session) {
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window to show");
  // The splash covers the page for its first moments: the click is tried until it lands.
  await waitFor(async () => {
    const english = (await session.findElements(By.css("button.lang[lang='en']")))[0];
    if (!english) return false;
    await english.click();
    return true;
  }, "the language buttons");
  await waitFor(
    async () => (await session.findElements(By.xpath("//button[normalize-space(.)='Settings']"))).length,
    "English",
  );
}

async function fill(session, id, value) {
  const input = await waitFor(async () => (await session.findElements(By.id(id)))[0], id);
  await input.clear();
  await input.sendKeys(value);
}

function filesUnder(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

async function assertTokenNowhere(session, dataDir) {
  const storage = await session.executeScript("return JSON.stringify(Object.assign({}, window.localStorage))");
  assert.equal(storage.includes(TOKEN), false, "local storage holds the token");
  for (const file of filesUnder(dataDir)) assert.equal(readFileSync(file, "latin1").includes(TOKEN), false, file);
}

describe(
  "rooms against the reference centre",
  { skip: !existsSync(centreBinary) && "no reference centre built" },
  () => {
    const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-rooms-"));
    const stateDir = mkdtempSync(join(tmpdir(), "diraz-e2e-centre-"));
    let centre;
    let app;

    /** One section of the joined attempt as the centre holds it, from its state file. */
    function centreSection(name) {
      try {
        const state = JSON.parse(readFileSync(join(stateDir, "centre-state.json"), "utf8"));
        const attempt = state.attempts.find((a) => a.room === "CV-4827");
        return attempt?.sections.find((s) => s.section === name);
      } catch {
        // The centre may be replacing the file at this moment.
        return undefined;
      }
    }

    before(async () => {
      centre = await startCentre(stateDir);
      app = await launch({ dataDir });
      await inEnglish(app.session);
    });
    after(async () => {
      await app?.quit();
      centre?.stop();
      rmSync(dataDir, { recursive: true, force: true });
      rmSync(stateDir, { recursive: true, force: true });
    });

    it("shows the invalid-token text for a wrong access code", async () => {
      const { session } = app;
      await clickText(session, "Settings");
      await fill(session, "centre-address", centre.address);
      await fill(session, "centre-code", "not-the-code");
      await session.findElement(By.id("centre-connect")).click();
      assert.equal(await textOf(session, "[data-testid='centre-error']"), en.errors.invalid_token);
    });

    it("connects with the centre's address and access code and shows the centre's name", async () => {
      const { session } = app;
      await fill(session, "centre-code", TOKEN);
      await session.findElement(By.id("centre-connect")).click();
      assert.equal(await textOf(session, "[data-testid='centre-connected']"), `Connected to ${demo.centre.name}`);
      // The test display has no secret service: the student is told the link lasts for this run.
      if (await exists(session, "[data-testid='centre-session-only']"))
        assert.equal(await textOf(session, "[data-testid='centre-session-only']"), en.centre.sessionOnly);
      await assertTokenNowhere(session, dataDir);
    });

    it("shows the error text under the input for a code no room has", async () => {
      const { session } = app;
      await findRoomByCode(session, "0000");
      assert.equal(await textOf(session, "[data-testid='lookup-error']"), en.errors.room_not_found);
      const invalid = await session.findElement(By.css("input[aria-label='Room code 1']")).getAttribute("aria-invalid");
      assert.equal(invalid, "true");
    });

    it("shows an upcoming room's opening time and a Check now button", async () => {
      const { session } = app;
      await findRoomByCode(session, "5150");
      assert.equal(await textOf(session, "[data-testid='room-code']"), "CV-5150");
      assert.match(
        await textOf(session, "[data-testid='room-note']"),
        /^This room opens (at \d\d:\d\d|on .+ at \d\d:\d\d)\. Come back then — or ask your teacher\.$/,
      );
      assert.equal(await session.findElement(By.id("room-join-button")).isEnabled(), false);
      await clickText(session, en.results.checkAgain);
      assert.equal(await textOf(session, "[data-testid='room-code']"), "CV-5150");
    });

    it("says only that another group's room is not the student's, without its title or times", async () => {
      const { session } = app;
      await findRoomByCode(session, "7340");
      assert.equal(await textOf(session, "[data-testid='lookup-error']"), en.errors.not_invited);
      assert.equal((await session.findElements(By.css("[data-testid='room-code']"))).length, 0);
    });

    it("finds CV-4827, shows its lobby and joins it with a name", async () => {
      const { session } = app;
      await findRoomByCode(session, "4827");
      assert.equal(await textOf(session, "[data-testid='room-code']"), "CV-4827");
      assert.equal(await textOf(session, "#room-title"), "Saturday mock exam");
      assert.equal(await textOf(session, "[data-testid='room-state']"), en.room.state.open);
      await fill(session, "room-name", "Aziza Karimova");
      await session.findElement(By.id("room-join-button")).click();
      const entry = await waitFor(async () => {
        const reply = await call(session, "loadLibrary");
        const rooms = reply.ok && reply.value ? JSON.parse(reply.value).rooms : [];
        return rooms.find((r) => r.code === "CV-4827");
      }, "the room entry in the library");
      assert.equal(entry.attempt.candidate_name, "Aziza Karimova");
      // Joining leads to the attempt's sitting screen, which fills the window.
      await waitFor(async () => !(await exists(session, "aside.sidebar")), "the sitting screen");
      await assertTokenNowhere(session, dataDir);
    });

    it("lists the joined room under Your rooms after a restart", async () => {
      await app.quit();
      app = await launch({ dataDir });
      const { session } = app;
      await inEnglish(session);
      await clickText(session, en.nav.room);
      const row = await textOf(session, "[data-testid='recent-room']");
      assert.match(row, /CV-4827/);
      assert.match(row, /Saturday mock exam/);
      assert.match(row, new RegExp(en.history.inProgress));
      await assertTokenNowhere(session, dataDir);
    });

    it("connects by itself to a centre given at start-up", async () => {
      await app.quit();
      app = await launchLinked(centre, { token: TOKEN, tokenFile: join(stateDir, "access-code"), dataDir });
      const { session } = app;
      await inEnglish(session);
      await clickText(session, "Settings");
      assert.equal(await textOf(session, "[data-testid='centre-connected']"), `Connected to ${demo.centre.name}`);
      await assertTokenNowhere(session, dataDir);
    });

    it("continues the joined room from its lobby to the sitting screen with the room's ticket", async () => {
      const { session } = app;
      await findRoomByCode(session, "4827");
      await clickText(session, en.room.continueAction);
      assert.equal(await textOf(session, "#sitting-title"), academic.title);
      assert.equal(await writtenText(session, ".ticket .eyebrow"), `${en.room.eyebrow} · CV-4827`);
      assert.equal(await textOf(session, ".ticket .candidate"), "Aziza Karimova");
      assert.equal(await exists(session, "aside.sidebar"), false);
      const { attempt } = (await libraryRooms(session)).find((r) => r.code === "CV-4827");
      const names = attempt.sections.map((s) => s.section);
      assert.deepEqual(names, ["listening", "reading", "writing"]);
      for (const s of attempt.sections)
        assert.equal(
          await textOf(session, `#step-${s.section} .step-detail`),
          `${s.minutes + (s.review_minutes ?? 0)} min`,
        );
      assert.equal(await writtenText(session, "#sitting-section-of"), "Section 1 of 3");
      assert.equal(await textOf(session, ".rules"), en.sitting.rules);
    });

    it("starts Listening on the centre and opens the exam screen full screen on the centre's clock", async () => {
      const { session } = app;
      const start = await session.findElement(By.id("sitting-start"));
      assert.equal(await start.isEnabled(), false, "the sound check comes first");
      await session.findElement(By.xpath("//input[@id='sound-ok']/..")).click();
      await waitFor(() => start.isEnabled(), "the start button");
      await start.click();
      await waitFor(() => exists(session, "#exam-screen"), "the exam screen");
      await fadedIn(session, "#exam-screen");
      assert.equal(await writtenText(session, ".exam-header .small"), `${en.exam.candidate} · CV-4827`);
      assert.equal(await session.findElement(By.id("exam-sync")).getAttribute("data-state"), "saved");
      await waitFor(async () => (await call(session, "shell", "window.state")).value.fullscreen, "full screen");
      // The recordings came from the centre through the host: the first part plays with its length known.
      await waitFor(
        async () => (await session.findElement(By.id("audio-bar")).getAttribute("data-status")) === "playing",
        "Part 1 playing",
      );
      await waitFor(
        async () => /of [1-9]\d*:\d\d$/.test(await writtenText(session, "#audio-time")),
        "the length of Part 1",
      );
      // The centre's attempt and the section's content are kept.
      const entry = await waitFor(async () => {
        const found = (await libraryRooms(session)).find((r) => r.code === "CV-4827");
        return found?.attempt.sections[0].state === "in_progress" && found.content?.listening ? found : undefined;
      }, "the started section in the library");
      // The clock counts down from the centre's deadline for the section.
      const listening = entry.attempt.sections[0];
      const [minutes] = (await textOf(session, "#exam-clock")).split(":").map(Number);
      const total = listening.minutes + (listening.review_minutes ?? 0);
      assert.ok(minutes <= total && minutes >= total - 2, `${minutes} of ${total} minutes left`);
      await assertTokenNowhere(session, dataDir);
    });

    it("uploads an answer to the centre as it is typed", async () => {
      const { session } = app;
      const gap = session.findElement(By.id("q-1"));
      await gap.click();
      await gap.sendKeys("Farrant");
      const section = await waitFor(async () => {
        const found = centreSection("listening");
        return found?.answers?.["1"] === "Farrant" ? found : undefined;
      }, "the answer at the centre");
      assert.ok(section.seq >= 1);
      await waitFor(
        async () => (await session.findElement(By.id("exam-sync")).getAttribute("data-state")) === "saved",
        "the saved state",
      );
      const work = await waitFor(async () => {
        const found = (await libraryRooms(session)).find((r) => r.code === "CV-4827")?.work.listening;
        return found?.savedSeq === section.seq ? found : undefined;
      }, "the accepted change number in the library");
      assert.equal(work.answers["1"], "Farrant");
    });

    it("hands Listening in on the centre and returns to the sitting screen with Reading next", async () => {
      const { session } = app;
      await handIn(session, "Listening");
      await waitFor(() => centreSection("listening")?.state === "submitted", "Listening handed in at the centre");
      const start = await waitFor(
        async () => (await session.findElements(By.id("sitting-start")))[0],
        "the sitting screen",
      );
      await waitFor(async () => (await start.getText()) === "Start Reading", "Reading next");
      assert.match(await textOf(session, "#step-listening .step-detail"), new RegExp(`^${en.sitting.handedIn}`));
      await waitFor(async () => !(await call(session, "shell", "window.state")).value.fullscreen, "full screen left");
    });

    it("answers Reading and hands it in with the answer at the centre", async () => {
      const { session } = app;
      await session.findElement(By.id("sitting-start")).click();
      await waitFor(() => exists(session, "#exam-screen"), "the exam screen");
      await fadedIn(session, "#exam-screen");
      await pick(session, 1, "TRUE");
      // The hand-in follows at once: the answers go out before the section is submitted.
      await handIn(session, "Reading");
      const reading = await waitFor(() => {
        const found = centreSection("reading");
        return found?.state === "submitted" ? found : undefined;
      }, "Reading handed in at the centre");
      assert.equal(reading.answers["1"], "TRUE");
      await waitFor(
        async () => (await session.findElement(By.id("sitting-start")).getText()) === "Start Writing",
        "Writing next",
      );
      await assertTokenNowhere(session, dataDir);
    });

    it("keeps Writing on this computer when the centre goes away, and a hand-in without it returns to the sitting screen", async () => {
      const { session } = app;
      await session.findElement(By.id("sitting-start")).click();
      await waitFor(() => exists(session, "#exam-screen"), "the exam screen");
      await fadedIn(session, "#exam-screen");
      const essay = session.findElement(By.id("q-1"));
      await essay.click();
      await essay.sendKeys("The chart shows");
      await waitFor(() => centreSection("writing")?.answers?.["1"] === "The chart shows", "the essay at the centre");

      centre.stop();
      await essay.sendKeys(" three trends.");
      await waitFor(
        async () => (await session.findElement(By.id("exam-sync")).getAttribute("data-state")) === "offline",
        "the offline state",
      );
      assert.equal(await session.findElement(By.id("exam-sync")).getAttribute("title"), en.exam.sync.offline);

      await session.findElement(By.id("nav-hand-in")).click();
      const confirm = await waitFor(
        async () => (await session.findElements(By.id("hand-in-confirm")))[0],
        "the hand-in dialog",
      );
      await fadedIn(session, "[role='dialog']");
      await confirm.click();
      // The final uploads and the hand-in tries, each waiting for the answers to reach the centre, run out first.
      await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close", 30_000);
      const start = await waitFor(
        async () => (await session.findElements(By.id("sitting-start")))[0],
        "the sitting screen",
      );
      assert.equal(await start.getText(), "Continue Writing");
      const work = (await libraryRooms(session)).find((r) => r.code === "CV-4827").work.writing;
      assert.equal(work.answers["1"], "The chart shows three trends.");
      assert.ok(work.seq > work.savedSeq, "the last change is still to be uploaded");
    });
  },
);
