// Helpers shared by the real-window tests: launching and quitting the application,
// starting a reference centre and joining one of its rooms, finding and pressing things,
// reading the library through the bridge, waiting for fade-ins, and the axe audit.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before } from "node:test";
import { Builder, By, Key } from "selenium-webdriver";
import { startServer } from "../centre.mjs";
import { binary, call, freePort, launch, root, waitFor } from "../harness.mjs";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

export const centreBinary = process.env.DIRAZ_CENTRE_BINARY ?? join(dirname(binary), "diraz-reference-centre");

/**
 * Starts the reference centre for tests (so the tests' short access codes are taken), on
 * a free port unless one is given, with more options when given; resolves with its
 * address, its API base, its port and a stop function that resolves once it has ended.
 */
export async function startCentre(stateDir, { args = [], port = 0 } = {}) {
  const server = await startServer(centreBinary, ["--test-mode", "--port", String(port), "--state", stateDir, ...args]);
  return { address: `127.0.0.1:${server.port}`, base: server.base, port: server.port, stop: server.stop };
}

/** Debian's Chromium and its driver, for the teacher's page; undefined where they are not installed. */
export const chromium = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((path) => existsSync(path));
export const chromedriver = ["/usr/bin/chromedriver"].find((path) => existsSync(path));

/**
 * Starts chromedriver (with `env` added to its environment) and a headless Chromium
 * session in English; resolves with the session and a stop that ends both.
 */
export async function startChromium({ env = {} } = {}) {
  const port = await freePort();
  const driver = spawn(chromedriver, [`--port=${port}`], { stdio: "ignore", env: { ...process.env, ...env } });
  try {
    await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, "chromedriver");
    const args = [
      "--headless=new",
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--lang=en-GB",
      "--window-size=1400,900",
    ];
    // Chromium's sandbox cannot run as root (as in CI containers); anywhere else it stays on.
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    const page = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "chrome", "goog:chromeOptions": { binary: chromium, args } })
      .build();
    return {
      page,
      async stop() {
        await page.quit().catch(() => {});
        driver.kill("SIGTERM");
      },
    };
  } catch (error) {
    driver.kill("SIGTERM");
    throw error;
  }
}

/** Launches the application, hands it to `use` and quits it however `use` ends. */
export async function withApp(options, use) {
  const app = await launch(options);
  try {
    return await use(app);
  } finally {
    await app.quit();
  }
}

/**
 * Launches the application linked to `centre` at start-up: its address (the API base
 * unless `address` gives another form of it) and the candidate's access code, kept in
 * `tokenFile` (readable by its owner only).
 */
export function launchLinked(centre, { token, tokenFile, dataDir, address = centre.base, env = {} }) {
  writeFileSync(tokenFile, `${token}\n`, { mode: 0o600 });
  return launch({
    dataDir,
    env: { CORVANTEL_DIRAZ_CENTRE: address, CORVANTEL_DIRAZ_CENTRE_TOKEN_FILE: tokenFile, ...env },
  });
}

/**
 * Starts a reference centre whose data set, written in `stateDir`, holds one candidate
 * with the access code `token`, the built-in practice test and one room open now
 * (`room` gives its code, title and sections, and may change the rest), then launches
 * the application linked to it, switches to English, joins the room by its code and
 * presses the sitting screen's `start` caption (its first section). Resolves with the centre, the application and the
 * centre's arguments (to start it again on the same state).
 */
export async function sitRoom({
  stateDir,
  dataDir,
  centreName,
  candidate,
  token,
  room,
  start,
  centreArgs = [],
  env = {},
}) {
  const dataSet = join(stateDir, "data.json");
  writeFileSync(
    dataSet,
    JSON.stringify({
      centre: { name: centreName, ai_writing_assessment: false, assessments_per_day: 5 },
      candidates: [{ ...candidate, token }],
      tests: {
        [TEST]: {
          package: join(root, "reference-centre", "data", `${TEST}.json`),
          media_dir: join(root, "ui", "assets", "practice", TEST),
        },
      },
      rooms: [{ test: TEST, opens_in_minutes: -5, closes_in_minutes: 600, release: "on_submit", ...room }],
    }),
  );
  const args = ["--data", dataSet, ...centreArgs];
  const centre = await startCentre(stateDir, { args });
  let app;
  try {
    app = await launchLinked(centre, { token, tokenFile: join(stateDir, "access-code"), dataDir, env });
    const { session } = app;
    await inEnglish(session);
    await findRoomByCode(session, room.code.replace(/\D/g, ""));
    const joinButton = await waitFor(
      async () => (await session.findElements(By.id("room-join-button")))[0],
      "the lobby",
    );
    await waitFor(() => joinButton.isEnabled(), "the join button");
    await joinButton.click();
    await startNext(session, start);
  } catch (error) {
    // The caller never gets them, so nothing else would end them.
    await app?.quit();
    await centre.stop();
    throw error;
  }
  return { centre, app, centreArgs: args };
}

/**
 * A suite's room sitting (see sitRoom): before its tests a centre and the application are
 * started in folders of their own named after `name`, and the room joined; after them both
 * are stopped and the folders removed. `options` are sitRoom's, or a function of the holder
 * that gives them once its folders exist. The holder's `app` and `centre` are the running
 * ones, its `dataDir` and `stateDir` the folders.
 */
export function roomSitting(name, options) {
  const held = {
    dataDir: mkdtempSync(join(tmpdir(), `diraz-e2e-${name}-`)),
    stateDir: mkdtempSync(join(tmpdir(), `diraz-e2e-${name}-centre-`)),
    app: undefined,
    centre: undefined,
  };
  before(async () => {
    const more = typeof options === "function" ? options(held) : options;
    const { centre, app } = await sitRoom({ stateDir: held.stateDir, dataDir: held.dataDir, ...more });
    Object.assign(held, { centre, app });
  });
  after(async () => {
    await held.app?.quit();
    await held.centre?.stop();
    rmSync(held.dataDir, { recursive: true, force: true });
    rmSync(held.stateDir, { recursive: true, force: true });
  });
  return held;
}

/**
 * The application in English for a suite's tests: launched before them (`options` are
 * launch's) and quit after them. With `library`, it starts on that library file in a data
 * folder of its own, removed afterwards. The holder's `session` is the running one's.
 */
export function appInEnglish({ library, ...options } = {}) {
  let app;
  let dataDir;
  before(async () => {
    if (library) {
      dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-library-"));
      writeFileSync(join(dataDir, "diraz-library.json"), JSON.stringify(library));
    }
    app = await launch({ ...options, ...(dataDir ? { dataDir } : {}) });
    await inEnglish(app.session);
  });
  after(async () => {
    await app?.quit();
    if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  });
  return {
    get session() {
      return app.session;
    },
  };
}

/** The room entries of the library as the host holds it. */
export async function libraryRooms(session) {
  const reply = await call(session, "loadLibrary");
  return reply.ok && reply.value ? JSON.parse(reply.value).rooms : [];
}

/** Opens the room code page from the sidebar and types the four digits one key at a time. */
export async function findRoomByCode(session, digits, roomCaption = "Join a room") {
  await clickText(session, roomCaption);
  const first = await waitFor(
    async () => (await session.findElements(By.css("input[aria-label='Room code 1']")))[0],
    "cells",
  );
  await first.click();
  for (const digit of digits) await session.switchTo().activeElement().sendKeys(digit);
  await session.findElement(By.id("room-find")).click();
}

/** The built-in practice test. */
export const TEST = "academic-1";
export const MINUTE = 60_000;

export const exists = async (session, css) => (await session.findElements(By.css(css))).length > 0;
export const byId = (session, id) => session.findElement(By.id(id));
export const label = async (session, id) => (await byId(session, id)).getAttribute("aria-label");
export const text = async (session, css) => (await session.findElement(By.css(css))).getText();
/** The id of the focused element. */
export const focused = async (session) => session.executeScript("return document.activeElement?.id ?? ''");

/** The library as the host holds it. */
export async function library(session) {
  const reply = await call(session, "loadLibrary");
  assert.equal(reply.ok, true);
  return reply.value ? JSON.parse(reply.value) : { practice: [], rooms: [] };
}

/** Waits until the saved library's first practice attempt passes `test`, and returns it. */
export function savedAttempt(session, test, what) {
  return waitFor(async () => {
    const first = (await library(session)).practice[0];
    return first && test(first) ? first : undefined;
  }, what);
}

export async function clickText(session, caption) {
  const button = await waitFor(
    async () => (await session.findElements(By.xpath(`//button[normalize-space(.)=${JSON.stringify(caption)}]`)))[0],
    caption,
  );
  await button.click();
}

/** Chooses a radio button or ticks a box hidden inside its label by pressing the label. */
export async function choose(session, id) {
  await session.findElement(By.xpath(`//input[@id='${id}']/..`)).click();
  await waitFor(async () => byId(session, id).isSelected(), id);
}

/** Presses Alt with a key on whatever has the focus. */
export async function alt(session, key) {
  await session.actions().keyDown(Key.ALT).sendKeys(key).keyUp(Key.ALT).perform();
}

/** Presses keys on whatever has the focus. */
export async function press(session, ...keys) {
  await session
    .actions()
    .sendKeys(...keys)
    .perform();
}

/** A practice test as the centre's data set holds it. */
const practiceTest = (id) => JSON.parse(readFileSync(join(root, `reference-centre/data/${id}.json`), "utf8"));

/**
 * The Reading key of a practice test as the centre's data set holds it: question number
 * to the answer to give; a multiple-choice question's first number to `{ letters }`.
 */
export function readingKey(id = TEST) {
  const key = new Map();
  for (const group of practiceTest(id).reading.passages.flatMap((passage) => passage.groups))
    for (const question of group.questions) {
      if (question.numbers) key.set(question.numbers[0], { letters: question.answer });
      else key.set(question.number, Array.isArray(question.answer) ? question.answer[0] : question.answer);
    }
  return key;
}

/**
 * Answers the whole Reading of a practice test on the exam screen, passage by passage through
 * the navigator: each question gets `wrong`'s answer for its number, or else its key.
 */
export async function answerReading(session, id, wrong = new Map()) {
  const key = readingKey(id);
  for (const [index, passage] of practiceTest(id).reading.passages.entries()) {
    const numbers = passage.groups.flatMap((group) => group.questions.map((q) => q.numbers?.[0] ?? q.number));
    if (index > 0) await byId(session, `nav-block-${index}`).click();
    await waitFor(() => exists(session, `#q-${numbers[0]}`), `passage ${index + 1}`);
    for (const number of numbers) await answer(session, number, wrong.get(number) ?? key.get(number));
  }
}

/** Sits a practice test's Reading (already started) with `wrong` answers, hands it in and gives its saved score. */
export async function readingScore(session, id, wrong) {
  await answerReading(session, id, wrong);
  await handIn(session, "Reading");
  const reading = await waitFor(async () => (await library(session)).practice[0]?.scores?.reading, "the Reading score");
  assert.equal((await library(session)).practice[0]?.testId, id);
  return reading;
}

/**
 * Answers one question of the shown block: the letters of a multiple choice, a verdict or
 * letter by its label, a heading or ending by its list, a gap by typing.
 */
export async function answer(session, number, value) {
  const field = byId(session, `q-${number}`);
  // The question is brought to the middle of its pane first, clear of the navigator bar.
  await session.executeScript("arguments[0].scrollIntoView({ block: 'center' })", field);
  const tag = await field.getTagName();
  try {
    if (typeof value === "object") for (const letter of value.letters) await pick(session, number, letter);
    else if (tag === "select") await field.findElement(By.css(`option[value='${value}']`)).click();
    else if (tag === "input") await field.sendKeys(value);
    else await pick(session, number, value);
  } catch (error) {
    throw new Error(`question ${number} (${tag}): ${error.name}`, { cause: error });
  }
}

/** Chooses an option or verdict of a choice question by pressing its label. */
export async function pick(session, number, value) {
  await session.findElement(By.xpath(`//div[@id='q-${number}']//label[.//input[@value='${value}']]`)).click();
}

/** The driver takes a fading element for hidden, so a screen is used once its fade-in is over. */
export async function fadedIn(session, css) {
  await waitFor(
    () =>
      session.executeScript(
        `const e = document.querySelector(arguments[0]); return !!e && getComputedStyle(e).opacity === "1";`,
        css,
      ),
    `${css} to fade in`,
  );
}

/** Waits for the window to show and the splash to end. */
export async function shown(session) {
  await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window to show");
  // The splash covers the page for its first moments and takes the presses meant for it.
  await waitFor(() => session.executeScript("return document.getElementById('splash') === null"), "the splash to end");
}

/** Waits for the window, the end of the splash, and switches the interface to English. */
export async function inEnglish(session) {
  await shown(session);
  const english = await waitFor(
    async () => (await session.findElements(By.css("button.lang[lang='en']")))[0],
    "the language buttons",
  );
  await english.click();
  await waitFor(
    async () => (await session.findElements(By.xpath("//button[normalize-space(.)='Practice tests']"))).length,
    "English",
  );
}

/** Opens the practice catalogue and waits for its cards, shown one after another, to finish fading in. */
export async function openCatalogue(session) {
  await clickText(session, "Practice tests");
  await waitFor(() => exists(session, `#start-${TEST}`), "the practice card");
  await waitFor(
    () =>
      session.executeScript(
        "return [...document.querySelectorAll('article.test')].every((card) => card.getAnimations().every((a) => a.playState === \"finished\"))",
      ),
    "the cards to appear",
  );
}

/** Chooses a scope and conditions on a test's card and presses Start until the sitting screen answers. */
export async function createAttempt(session, scope, conditions, test = TEST) {
  await choose(session, `scope-${test}-${scope}`);
  await choose(session, `conditions-${test}-${conditions}`);
  // A screen that has just opened may still be moving into place; the press is
  // repeated until the sitting screen answers it.
  await waitFor(async () => {
    if (await exists(session, "#sitting-start")) return true;
    await byId(session, `start-${test}`).click();
    return waitFor(() => exists(session, "#sitting-start"), "the sitting screen", 1000).catch(() => false);
  }, "the sitting screen");
}

/** Presses the sitting screen's start button once it reads `caption`, and waits for the exam screen. */
export async function startNext(session, caption) {
  const button = await waitFor(
    async () => (await session.findElements(By.id("sitting-start")))[0],
    "the sitting screen",
  );
  await waitFor(async () => (await button.getText()) === caption, caption);
  await waitFor(() => button.isEnabled(), "the start button");
  await button.click();
  await waitFor(() => exists(session, "#exam-screen"), `the exam screen after ${caption}`);
  await fadedIn(session, "#exam-screen");
}

/** Hands the shown section in through the navigator and the hand-in dialog. */
export async function handIn(session, name) {
  await byId(session, "nav-hand-in").click();
  const confirm = await waitFor(
    async () => (await session.findElements(By.id("hand-in-confirm")))[0],
    "the hand-in dialog",
  );
  await fadedIn(session, "[role='dialog']");
  assert.equal(await confirm.getText(), `Hand in ${name}`);
  await confirm.click();
  await waitFor(async () => !(await exists(session, "#exam-screen")), "the exam screen to close");
}

/** Sets the colour theme and waits for its colour transitions to end. */
export async function setTheme(session, theme) {
  await session.executeScript("document.documentElement.dataset.theme = arguments[0]", theme);
  await waitFor(
    async () =>
      (await session.executeScript(
        "return document.getAnimations().filter((a) => a instanceof CSSTransition).length",
      )) === 0,
    "colour transitions",
  );
}

/** Serious and critical axe violations inside the element matched by `css`, as "rule: targets" lines. */
export async function violations(session, css) {
  await session.executeScript(`if (!window.axe) { ${axeSource} }`);
  return session.executeAsyncScript(
    `const done = arguments[1];
     axe.run(document.querySelector(arguments[0]), { resultTypes: ["violations"] }).then(
       (r) => done(r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
         .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))),
       (e) => done(["axe failed: " + e]));`,
    css,
  );
}

/** Asserts no serious or critical axe violation inside `css` in both themes; ends on the light one. */
export async function audit(session, css, where) {
  for (const theme of ["light", "dark"]) {
    await setTheme(session, theme);
    assert.deepEqual(await violations(session, css), [], `${where} (${theme})`);
  }
  await setTheme(session, "light");
}

/** Runs xdotool and returns what it printed. */
export const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

/** The visible save dialog titled `title`, or "" while there is none. */
export function dialogWindow(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${title.replace(/[()]/g, "\\$&")}$`).split("\n")[0];
  } catch {
    return "";
  }
}

/** A visible window of the application with no title: the dialog's question about replacing a file. */
export function questionWindow() {
  let ids = [];
  try {
    ids = xdotool("search", "--onlyvisible", "--class", "uz.corvantel.Diraz").split("\n").filter(Boolean);
  } catch {
    return "";
  }
  return ids.find((id) => xdotool("getwindowname", id) === "") ?? "";
}

/** Presses keys in the focused save dialog. */
export function pressInDialog(id, ...keys) {
  xdotool("windowactivate", id);
  xdotool("key", "--clearmodifiers", ...keys);
}

/**
 * Presses Return in the save dialog until `done` holds. The dialog takes Enter only
 * once it has loaded its folder, so a press may be lost; after each press the outcome
 * is awaited before pressing again, so that no press lands on what the first one opened.
 */
export async function acceptUntil(dialog, done, what) {
  await waitFor(async () => {
    if (done()) return true;
    pressInDialog(dialog, "Return");
    for (let i = 0; i < 30 && !done(); i += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    return done();
  }, what);
}
