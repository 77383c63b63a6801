// The Listening player and the sound check in the real window, with the built-in
// recordings really playing into a null sound sink that the test starts: the sound
// check gates the start; exam conditions play Part 1 once, offer no pause, and after
// a restart resume where the recording would be by now; relaxed practice pauses,
// replays, seeks and follows the volume; a recording that cannot be fetched is
// repaired once and otherwise shows the error.

import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { launch, root, waitFor } from "../harness.mjs";
import { startNullSink } from "../sound.mjs";
import {
  byId,
  choose,
  clickText,
  createAttempt as createCardAttempt,
  exists,
  inEnglish,
  library,
  openCatalogue,
  startNext,
} from "./support.mjs";

/** Opens the catalogue, creates an attempt of one scope and conditions, and waits for its sitting screen. */
async function createAttempt(session, scope, conditions) {
  await openCatalogue(session);
  await createCardAttempt(session, scope, conditions);
}

const RECORDINGS = join(root, "ui", "assets", "practice", "academic-1");

/** The length in seconds of an Ogg Opus file, from its last granule position and its pre-skip. */
function opusSeconds(file) {
  const bytes = readFileSync(file);
  const preSkip = bytes.readUInt16LE(bytes.indexOf("OpusHead") + 10);
  const granule = Number(bytes.readBigInt64LE(bytes.lastIndexOf("OggS") + 6));
  return (granule - preSkip) / 48_000;
}

const LENGTHS = [1, 2, 3, 4].map((n) => opusSeconds(join(RECORDINGS, `part${n}.ogg`)));
const TOTAL = LENGTHS.reduce((sum, length) => sum + length, 0);

/** The audio bar's texts and the recording's state, read in one go. */
function bar(session) {
  return session.executeScript(`
    const text = (id) => document.getElementById(id)?.textContent.replace(/\\s+/g, " ").trim() ?? null;
    const audio = document.getElementById("exam-audio");
    return {
      title: text("audio-title"),
      subtitle: text("audio-subtitle"),
      time: text("audio-time"),
      part: text("exam-part-header") ?? document.querySelector(".part-header")?.textContent.trim(),
      progress: document.getElementById("audio-progress")?.getAttribute("role") ?? null,
      buttons: ["audio-play", "audio-pause", "audio-replay"].filter((id) => document.getElementById(id)),
      paused: audio ? audio.paused : null,
      at: audio ? audio.currentTime : null,
      volume: audio ? audio.volume : null,
      source: audio ? audio.getAttribute("src") : null,
    };`);
}

/** Waits for the bar's title; a timeout tells what the bar showed last. */
async function titled(session, title) {
  let last;
  try {
    return await waitFor(async () => {
      last = await bar(session);
      return last.title === title ? last : undefined;
    }, title);
  } catch (error) {
    throw new Error(`${error.message}; the bar showed ${JSON.stringify(last)}`);
  }
}

/** Continues the unfinished attempt from the home dashboard to its sitting screen. */
async function continueFromHome(session) {
  await clickText(session, "Home");
  const resume = await waitFor(
    async () => (await session.findElements(By.css("#home-resume button[data-kind='practice']")))[0],
    "the resume card",
  );
  await resume.click();
  await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
}

/** Rewrites the stored first start of the recordings while the application is closed. */
function setAudioStart(dataDir, at) {
  const file = join(dataDir, "diraz-library.json");
  const stored = JSON.parse(readFileSync(file, "utf8"));
  stored.practice[0].work.listening.audioStartedAt = at;
  writeFileSync(file, JSON.stringify(stored));
}

describe("Listening audio", () => {
  let sink;

  before(async () => {
    sink = await startNullSink();
  });
  after(async () => {
    await sink?.stop();
  });

  it("gates the start on the sound check, plays Part 1 once without pause, and resumes after a restart where the recording is by now", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-audio-"));
    let app = await launch({ dataDir, env: sink.env });
    try {
      let { session } = app;
      await inEnglish(session);
      await createAttempt(session, "listening", "exam");

      // The sound check: the start waits for the box; the sample plays into the sink once.
      const start = byId(session, "sitting-start");
      assert.equal(await start.isEnabled(), false);
      await byId(session, "sound-play").click();
      await waitFor(async () => !(await byId(session, "sound-play").isEnabled()), "the sample button to be disabled");
      assert.match(await byId(session, "sound-play").getText(), /Playing…/);
      await waitFor(async () => (await sink.streams()) > 0, "the sample to reach the sink");
      assert.equal(await start.isEnabled(), false);
      await choose(session, "sound-ok");
      await waitFor(() => start.isEnabled(), "the start button");
      await startNext(session, "Start Listening");

      // Exam conditions: the recording plays once, with no control but the volume.
      const playing = await titled(session, "Part 1 is playing");
      assert.equal(playing.subtitle, "The recording plays once");
      assert.deepEqual(playing.buttons, []);
      assert.equal(playing.progress, "progressbar");
      await waitFor(async () => (await bar(session)).at > 1, "the recording to move on");
      assert.ok((await sink.streams()) > 0, "the recording plays into the sink");
      // Pressing the progress bar near its end does not move the recording.
      await session
        .actions()
        .move({ origin: byId(session, "audio-progress"), x: 200 })
        .click()
        .perform();
      const after = await bar(session);
      assert.ok(after.at < 10 && after.paused === false, `still playing from the start: ${after.at}`);
      assert.match(after.time, /^0:\d\d of 4:\d\d$/);

      const firstStart = await waitFor(
        async () => (await library(session)).practice[0]?.work?.listening?.audioStartedAt,
        "the first start to be saved",
      );
      assert.ok(Math.abs(firstStart - Date.now()) < 60_000);

      // Closed five minutes into the recordings and continued three minutes later.
      for (const [elapsed, expected] of [
        [8 * 60, "Part 2 is playing"],
        [TOTAL + 60, "The recording has finished. Check your answers."],
      ]) {
        await app.quit();
        setAudioStart(dataDir, Date.now() - elapsed * 1000);
        app = await launch({ dataDir, env: sink.env });
        session = app.session;
        await inEnglish(session);
        await continueFromHome(session);
        assert.equal(await exists(session, "#sound-ok"), false, "no sound check once Listening is in progress");
        await startNext(session, "Continue Listening");
        const resumed = await titled(session, expected);
        if (elapsed < TOTAL) {
          assert.equal(resumed.part, "Part 2");
          const startedAt = (await library(session)).practice[0].work.listening.audioStartedAt;
          const due = (Date.now() - startedAt) / 1000 - LENGTHS[0] - 2;
          // Seeking lands on the nearest page of the recording, a little either side.
          assert.ok(resumed.at > due - 4 && resumed.at < due + 1, `resumed at ${resumed.at}, due ${due}`);
        } else {
          assert.equal(resumed.part, "Part 4");
          assert.equal(resumed.subtitle, "The recording has finished");
          assert.equal(resumed.source, null);
          assert.equal(resumed.paused, true);
        }
      }
    } finally {
      await app.quit();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it("relaxed practice pauses, plays, replays, seeks, remembers the place and follows the volume", async () => {
    const app = await launch({ env: sink.env });
    try {
      const { session } = app;
      await inEnglish(session);
      await createAttempt(session, "listening", "relaxed");
      await choose(session, "sound-ok");
      await startNext(session, "Start Listening");

      const playing = await titled(session, "Part 1 is playing");
      assert.equal(playing.subtitle, "Part 1 · 1 of 4");
      assert.deepEqual(playing.buttons, ["audio-pause", "audio-replay"]);
      assert.equal(playing.progress, "slider");

      await byId(session, "audio-pause").click();
      const paused = await titled(session, "Paused");
      assert.equal(paused.paused, true);
      assert.deepEqual(paused.buttons, ["audio-play", "audio-replay"]);
      await byId(session, "audio-play").click();
      await titled(session, "Part 1 is playing");

      // A press in the middle of the slider seeks to the middle of the part.
      await session
        .actions()
        .move({ origin: byId(session, "audio-progress") })
        .click()
        .perform();
      const middle = await bar(session);
      assert.ok(Math.abs(middle.at - LENGTHS[0] / 2) < 3, `seeked to ${middle.at}`);
      const { id } = await waitFor(async () => (await library(session)).practice[0], "the attempt to be saved");
      const remembered = await waitFor(async () => {
        const kept = JSON.parse(
          (await session.executeScript("return localStorage.getItem(arguments[0])", `diraz.audio.practice.${id}`)) ??
            "null",
        );
        return kept && kept.time > LENGTHS[0] / 2 - 3 ? kept : undefined;
      }, "the position memory");
      assert.equal(remembered.part, 0);

      await byId(session, "audio-replay").click();
      await waitFor(async () => (await bar(session)).at < 3, "the part to start again");

      // The volume set to 0 in the Display menu silences the recording and mutes the bar's icon.
      await byId(session, "exam-display").click();
      await waitFor(() => exists(session, "#display-volume"), "the display menu");
      await session.executeScript(`const range = document.getElementById("display-volume");
        range.value = "0"; range.dispatchEvent(new Event("input", { bubbles: true }));`);
      await waitFor(async () => (await bar(session)).volume === 0, "the recording to be silent");
      assert.equal(await byId(session, "audio-volume-icon").getAttribute("data-muted"), "true");
      assert.equal(await byId(session, "audio-volume").getAttribute("value"), "0");
    } finally {
      await app.quit();
    }
  });

  it("a start the web view refuses to play for want of a press waits for Play", async () => {
    const app = await launch({ env: sink.env });
    try {
      const { session } = app;
      await inEnglish(session);
      await createAttempt(session, "listening", "exam");
      // The start pressed from a script, once the page's last press has expired, is no
      // press of the candidate's.
      await waitFor(
        () => session.executeScript("return navigator.userActivation.isActive === false"),
        "the last press to expire",
      );
      await session.executeScript(
        `document.getElementById("sound-ok").click(); document.getElementById("sitting-start").click();`,
      );
      const blocked = await titled(session, "The recording starts in a moment");
      await waitFor(async () => (await bar(session)).buttons.includes("audio-play"), "the Play button");
      assert.equal(blocked.subtitle, "The recording plays once");
      await waitFor(
        () =>
          session.executeScript(
            `const e = document.getElementById("exam-screen"); return !!e && getComputedStyle(e).opacity === "1";`,
          ),
        "the exam screen to fade in",
      );
      await byId(session, "audio-play").click();
      const playing = await titled(session, "Part 1 is playing");
      assert.deepEqual(playing.buttons, []);
      assert.equal(playing.paused, false);
    } finally {
      await app.quit();
    }
  });

  // The page's fetch of Part 1's recording fails `failures` times: ahead of the start on
  // the sitting screen, at the start (the media table then holds the asset path, which
  // no audio element can play), and at the player's one repair.
  for (const [failures, title] of [
    [2, "Part 1 is playing"],
    [3, "The audio could not be played. Tell your teacher."],
  ]) {
    it(`a recording whose fetch fails ${failures === 2 ? "until the repair is repaired" : "every time shows the error"}`, async () => {
      const app = await launch({ env: sink.env });
      try {
        const { session } = app;
        await inEnglish(session);
        await session.executeScript(
          `const fetchAsset = window.fetch.bind(window);
           window.__part1Fetches = 0;
           window.fetch = (input, init) => {
             if (String(input).endsWith("part1.ogg") && ++window.__part1Fetches <= arguments[0]) return Promise.reject(new TypeError("gone"));
             return fetchAsset(input, init);
           };`,
          failures,
        );
        await createAttempt(session, "listening", "relaxed");
        await waitFor(
          () => session.executeScript("return window.__part1Fetches === 1"),
          "the fetch ahead of the start",
        );
        await choose(session, "sound-ok");
        await startNext(session, "Start Listening");
        const shown = await titled(session, title);
        assert.equal(
          await session.executeScript("return window.__part1Fetches"),
          3,
          "one fetch ahead, one at the start and one repair",
        );
        if (failures === 3) {
          assert.equal(shown.subtitle, "The recording has finished");
          assert.equal(shown.paused, true);
        } else {
          assert.match(shown.source, /^blob:/);
        }
      } finally {
        await app.quit();
      }
    });
  }
});
