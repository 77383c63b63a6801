// How fast Listening starts playing and what the recordings cost in memory, in the
// real window with the built-in recordings playing into a null sound sink:
//
// - the time from pressing Start (or Continue) on the sitting screen to the
//   recording's "playing" event, first with the recordings fetched on that press and
//   then with them held in memory from the first fetch (median of the later runs,
//   next to its goal of 400 ms);
// - the memory the application's processes (window, web and network processes) take
//   when the sitting screen fetches the four recordings, against the size of the
//   recording files (goal: under 3 times).
//
// DIRAZ_BASELINE=/path/to/an/earlier/corvantel-diraz runs an earlier build beside this
// one in the same run and prints its figures under this build's (see frames.mjs).
//
// Run: DIRAZ_BINARY=/path/to/corvantel-diraz node bench/audio.mjs

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { call, launch, root, waitFor } from "../harness.mjs";
import { descendants, processTable } from "../processes.mjs";
import { startNullSink } from "../sound.mjs";
import { builds, turns } from "./frames.mjs";
import { median } from "./stats.mjs";

const RUNS = 9;
const TEST = "academic-1";
const RECORDINGS = join(root, "ui", "assets", "practice", TEST);
const RECORDING_BYTES = readdirSync(RECORDINGS)
  .filter((name) => name.endsWith(".ogg"))
  .reduce((sum, name) => sum + statSync(join(RECORDINGS, name)).size, 0);

const exists = async (session, css) => (await session.findElements(By.css(css))).length > 0;
const byId = (session, id) => session.findElement(By.id(id));
const mb = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
// Memory readings wait for the page to finish what the last step started and for the
// web view's allocator to give freed pages back.
const settle = () => new Promise((resolve) => setTimeout(resolve, 8000));

const kB = (rollup, field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0) * 1024;

/**
 * The memory of each of the application's processes (the driver's children), in bytes
 * by name: the proportional share of the pages they allocated (anonymous and shared
 * memory), and apart from it the share of the files they map. A file's pages, the web
 * engine's libraries above all, are shared with every other program mapping them, so
 * their share shrinks and grows as other programs on the machine start and end; the
 * goal is reckoned on the allocated pages alone.
 */
function appMemory(driverPid) {
  const byName = {};
  let files = 0;
  const table = processTable();
  for (const pid of descendants(driverPid, table)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const { name } = table.get(pid);
      byName[name] = (byName[name] ?? 0) + kB(rollup, "Pss_Anon") + kB(rollup, "Pss_Shmem");
      files += kB(rollup, "Pss_File");
    } catch {
      // Gone or not readable.
    }
  }
  return { byName, files };
}

async function clickText(session, caption) {
  const button = await waitFor(
    async () => (await session.findElements(By.xpath(`//button[normalize-space(.)=${JSON.stringify(caption)}]`)))[0],
    caption,
  );
  await button.click();
}

/**
 * Presses the sitting screen's start button (a real press: the web view lets a page
 * play sound only after the person has acted on it) and returns the milliseconds from
 * the press to the recording's "playing" event, both taken in the page.
 */
async function timeToPlaying(session) {
  const button = byId(session, "sitting-start");
  await waitFor(() => button.isEnabled(), "the start button");
  await session.executeScript(`
    window.__pressed = null;
    window.__played = null;
    document.addEventListener("click", (event) => {
      if (event.target.closest?.("#sitting-start")) window.__pressed ??= performance.now();
    }, { capture: true });
    document.addEventListener("playing", () => (window.__played ??= performance.now()), { capture: true });`);
  await button.click();
  return waitFor(
    () =>
      session.executeScript(
        "return window.__played !== null && window.__pressed !== null ? window.__played - window.__pressed : null",
      ),
    "the recording to play",
  );
}

/** Goes home and back to the sitting screen through the dashboard's resume card. */
async function roundTrip(session) {
  await byId(session, "sitting-leave").click();
  const resume = await waitFor(
    async () => (await session.findElements(By.css("#home-resume button[data-kind='practice']")))[0],
    "the resume card",
  );
  await resume.click();
  await waitFor(() => exists(session, "#sound-ok"), "the sitting screen");
}

/** Leaves the relaxed section for its sitting screen. */
async function leave(session) {
  await waitFor(() => exists(session, "#exam-leave"), "the leave button");
  await byId(session, "exam-leave").click();
  await waitFor(() => exists(session, "#sitting-start"), "the sitting screen");
}

/** One session of the application at `executable`: its times to playing and the memory the recordings took. */
async function measure(executable) {
  const app = await launch({ env: sink.env, executable });
  try {
    const { session } = app;
    await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window to show");
    await waitFor(
      () => session.executeScript("return document.getElementById('splash') === null"),
      "the splash to end",
    );
    await (
      await waitFor(async () => (await session.findElements(By.css("button.lang[lang='en']")))[0], "English")
    ).click();
    // The recordings are held back at first (the page's fetch of them fails), so that the
    // memory can be measured with everything else of the sitting screen in place.
    await session.executeScript(`
      window.__holdRecordings = true;
      window.__recordings = 0;
      const fetchAsset = window.fetch.bind(window);
      window.fetch = (input, init) =>
        window.__holdRecordings && String(input).endsWith(".ogg") && !String(input).includes("soundcheck")
          ? Promise.reject(new TypeError("held back"))
          : fetchAsset(input, init);
      const blob = Response.prototype.blob;
      Response.prototype.blob = function () {
        const recording = this.url.includes("/academic-1/");
        return blob.call(this).then((value) => { if (recording) window.__recordings += 1; return value; });
      };`);
    await clickText(session, "Practice tests");
    await waitFor(() => exists(session, `#start-${TEST}`), "the practice card");
    await waitFor(
      () =>
        session.executeScript(
          "return document.querySelector('article.test').getAnimations().every((a) => a.playState === 'finished')",
        ),
      "the card to appear",
    );
    for (const id of [`scope-${TEST}-listening`, `conditions-${TEST}-relaxed`]) {
      await session.findElement(By.xpath(`//input[@id='${id}']/..`)).click();
    }
    await waitFor(async () => {
      if (await exists(session, "#sound-ok")) return true;
      await byId(session, `start-${TEST}`).click();
      return false;
    }, "the sound check");

    // The sample plays to its end first, so that the media framework is loaded before
    // the memory is first measured.
    await byId(session, "sound-play").click();
    await waitFor(
      () => session.executeScript(`return document.getElementById("sound-play").disabled`),
      "the sample to play",
    );
    await waitFor(
      () => session.executeScript(`return !document.getElementById("sound-play").disabled`),
      "the sample to end",
      30_000,
    );
    // Both readings follow the same trip home and back to the sitting screen, the second
    // one with the recordings let through.
    await roundTrip(session);
    await settle();
    const { byName: before, files: filesBefore } = appMemory(app.driver.pid);
    await session.executeScript("window.__holdRecordings = false");
    await roundTrip(session);
    await waitFor(() => session.executeScript("return window.__recordings === 4"), "the recordings to be fetched");
    await settle();
    const { byName: after, files: filesAfter } = appMemory(app.driver.pid);
    const held = Object.keys(after).reduce((sum, name) => sum + after[name] - (before[name] ?? 0), 0);
    const perProcess = Object.keys(after)
      .map((name) => `${name} ${mb(after[name] - (before[name] ?? 0))}`)
      .join(", ");
    await session.findElement(By.xpath("//input[@id='sound-ok']/..")).click();

    const first = await timeToPlaying(session);
    const later = [];
    for (let run = 0; run < RUNS; run += 1) {
      await leave(session);
      later.push(await timeToPlaying(session));
    }

    // The network process keeps the bytes behind the object addresses; what the other
    // processes gain are the buffers the bytes passed through on their way there.
    const store = (after.WebKitNetworkPr ?? 0) - (before.WebKitNetworkPr ?? 0);
    return { first, later, held, perProcess, store, files: filesAfter - filesBefore };
  } finally {
    await app.quit();
  }
}

// Each build's sessions, in turns with the other build's (see frames.mjs); the memory
// differs from one session to the next, so BENCH_ROUNDS=n gives each build 2n readings.
const results = builds.map(([label]) => ({ label, sessions: [] }));
const sink = await startNullSink();
try {
  for (const index of turns()) results[index].sessions.push(await measure(builds[index][1]));
} finally {
  await sink.stop();
}
const ms = (value) => `${value.toFixed(0)} ms`;
const times = (x) => `${x.toFixed(2)}x`;
if (results.length > 1) console.log(`each figure of this build is followed by the baseline's (${builds[1][1]})`);
for (const { label, sessions } of results) {
  console.log(
    `Start to playing, first press (recordings fetched on the sitting screen; ${label}): ${sessions.map((one) => ms(one.first)).join(", ")}`,
  );
}
for (const { label, sessions } of results) {
  const later = sessions.flatMap((one) => one.later);
  console.log(
    `Start to playing, recordings in memory (${label}): median ${ms(median(later))} of ${later.length} (${later.map(ms).join(", ")}); goal under 400 ms: ${(median(later) / 400).toFixed(2)} of it`,
  );
}
for (const { label, sessions } of results) {
  const shares = sessions.map((one) => one.held / RECORDING_BYTES);
  console.log(
    `Memory taken by fetching the four recordings (${mb(RECORDING_BYTES)} of files), all processes (${label}): median ${times(median(shares))} their size (${shares.map(times).join(", ")}); goal under 3x`,
  );
  for (const one of sessions) {
    console.log(
      `  ${mb(one.held)} by process: ${one.perProcess}; the object-address store alone: ${times(one.store / RECORDING_BYTES)}; files mapped ${mb(one.files)}`,
    );
  }
}
