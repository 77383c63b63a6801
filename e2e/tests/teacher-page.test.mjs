// The teacher's page of the reference centre in a real browser (headless
// Chromium through chromedriver): it refuses wrong codes and students' access
// codes, follows a candidate's answers live, shows candidates' names as text
// only, and releases a manual room's results to the students.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { Builder, By } from "selenium-webdriver";
import { freePort } from "../harness.mjs";
import { waitFor } from "../wait.mjs";
import { centreBinary, startCentre } from "./support.mjs";

const chromium = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((path) => existsSync(path));
const chromedriver = ["/usr/bin/chromedriver"].find((path) => existsSync(path));
const missing = !chromium || !chromedriver;
if (missing) console.log("# teacher's page: skipped, Chromium and chromedriver are not installed (apt-get install chromium chromium-driver)");

const ROOM = "CV-7001";
const HOSTILE = `<img src=x onerror="window.__pwned=1">Hostile`;

function admin(state, ...command) {
  return execFileSync(centreBinary, ["admin", "--state", state, ...command], { encoding: "utf8" });
}

const iso = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");

let scratch;
let state;
let centre;
let driver;
let session;
let teacherCode;
const students = {};

/** A request of the centre API as the application makes it, with a student's access code. */
async function student(name, method, path, body) {
  const response = await fetch(`${centre.base}public/apps/${path}`, {
    method,
    headers: { Authorization: `License ${students[name]}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

/** A request of the teacher's page's own API from outside the browser. */
function desk(method, path, { cookie, csrf, origin, body, contentType = "application/json" } = {}) {
  const headers = {};
  if (cookie) headers.Cookie = cookie;
  if (csrf) headers["X-Diraz-Csrf"] = csrf;
  if (origin) headers.Origin = origin;
  if (body !== undefined) headers["Content-Type"] = contentType;
  return fetch(`http://${centre.address}/teacher/${path}`, {
    method,
    headers,
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
}

const visible = async (id) => {
  const found = await session.findElements(By.id(id));
  return found.length > 0 && (await found[0].isDisplayed());
};
const rowOf = (id) => session.findElement(By.css(`tr[data-candidate="${id}"]`));

async function signIn(code) {
  const field = await session.findElement(By.id("code"));
  await field.clear();
  await field.sendKeys(code);
  await session.findElement(By.id("sign-in-button")).click();
}

before(async () => {
  if (missing) return;
  scratch = mkdtempSync(join(tmpdir(), "diraz-teacher-"));
  state = join(scratch, "state");
  const now = Date.now();
  admin(state, "create-room", "--code", ROOM, "--title", "Mock exam, group 3", "--test", "academic-1",
    "--opens", iso(now - 30 * 60_000), "--closes", iso(now + 5 * 3600_000), "--release", "manual",
    "--sections", "reading");
  const added = admin(state, "add-candidates", "--room", ROOM, "Aziz Karimov", HOSTILE);
  for (const line of added.trim().split("\n").slice(1)) {
    const [id, name, code] = line.split("\t");
    students[name === HOSTILE ? "hostile" : "aziz"] = code;
    students[`${name === HOSTILE ? "hostile" : "aziz"}Id`] = id;
  }
  teacherCode = admin(state, "teacher-code").trim();
  centre = await startCentre(state);

  const port = await freePort();
  driver = spawn(chromedriver, [`--port=${port}`], { stdio: "ignore" });
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, "chromedriver");
  const args = ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--lang=en-GB", "--window-size=1400,900"];
  // Chromium's sandbox cannot run as root (as in CI containers); anywhere else it stays on.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  session = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "chrome", "goog:chromeOptions": { binary: chromium, args } })
    .build();
});

after(async () => {
  await session?.quit().catch(() => {});
  driver?.kill("SIGTERM");
  await centre?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("the page refuses without the teacher code, and a student's access code is not one", { skip: missing }, async () => {
  const page = await desk("GET", `rooms/${ROOM}`);
  assert.equal(page.status, 401);
  const policy = page.headers.get("content-security-policy");
  assert.match(policy, /script-src 'self'/);
  assert.doesNotMatch(policy, /unsafe-inline/);
  assert.equal((await desk("GET", `api/rooms/${ROOM}`)).status, 401);

  for (const code of ["teacher-wrong-code", students.aziz]) {
    const reply = await desk("POST", "api/session", { body: { code } });
    assert.equal(reply.status, 401, code);
    assert.equal(reply.headers.get("set-cookie"), null);
  }
  // A form posted by another site's page is not JSON and is refused before the code is read.
  const form = await desk("POST", "api/session", { body: `code=${teacherCode}`, contentType: "application/x-www-form-urlencoded" });
  assert.equal(form.status, 415);

  await session.get(`http://${centre.address}/teacher/rooms/${ROOM}`);
  await waitFor(() => visible("sign-in"), "the sign-in form");
  for (const code of ["teacher-wrong-code", students.aziz]) {
    await signIn(code);
    await waitFor(async () => (await visible("sign-in-error")) && !(await visible("room")), `refusal of ${code}`);
  }
  assert.equal(await session.findElements(By.css("tr[data-candidate]")).then((rows) => rows.length), 0);
});

test("a change needs the page's token and origin besides the session", { skip: missing }, async () => {
  const signedIn = await desk("POST", "api/session", { body: { code: teacherCode } });
  assert.equal(signedIn.status, 200);
  const cookie = signedIn.headers.get("set-cookie");
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  const { csrf } = await signedIn.json();
  const pair = cookie.split(";")[0];
  const cases = [
    { what: "no token", options: { cookie: pair }, status: 403 },
    { what: "a wrong token", options: { cookie: pair, csrf: "0".repeat(64) }, status: 403 },
    { what: "another site", options: { cookie: pair, csrf, origin: "https://elsewhere.example" }, status: 403 },
    { what: "no session", options: { csrf }, status: 401 },
  ];
  for (const { what, options, status } of cases) {
    const reply = await desk("POST", `api/rooms/${ROOM}/release`, { ...options, body: {} });
    assert.equal(reply.status, status, what);
  }
  const view = await (await desk("GET", `api/rooms/${ROOM}`, { cookie: pair })).json();
  assert.equal(view.room.released, false);
});

test("the teacher follows a candidate live, sees names as text, and releases the results", { skip: missing }, async () => {
  await session.get(`http://${centre.address}/teacher/`);
  await waitFor(() => visible("sign-in"), "the sign-in form");
  await signIn(teacherCode);
  const link = await waitFor(
    async () => (await session.findElements(By.css(`#room-list a[href="/teacher/rooms/${ROOM}"]`)))[0],
    "the room in the list of rooms",
  );
  await link.click();
  await waitFor(() => visible("room"), "the room");
  await waitFor(async () => (await session.findElements(By.css("tr[data-candidate]"))).length === 2, "both candidates");

  // The hostile name is shown as the literal text it is, and nothing of it runs.
  const hostile = await rowOf(students.hostileId);
  assert.equal(await hostile.findElement(By.css("td.name")).getText(), HOSTILE);
  assert.equal(await session.executeScript("return document.querySelectorAll('img').length"), 0);
  assert.equal(await session.executeScript("return window.__pwned === undefined"), true);

  const joined = await student("aziz", "POST", `diraz/rooms/${ROOM}/join/`, { feedback_language: "en" });
  assert.equal(joined.status, 201);
  const attempt = joined.body.data.attempt.id;
  assert.equal((await student("aziz", "POST", `diraz/attempts/${attempt}/sections/reading/start/`, {})).status, 200);
  const saved = await student("aziz", "PUT", `diraz/attempts/${attempt}/answers/`, {
    section: "reading",
    answers: { 1: "TRUE", 2: "NOT GIVEN", 3: "chlorophyll", 4: " " },
    seq: 7,
  });
  assert.equal(saved.body.data.accepted, true);

  const aziz = () => rowOf(students.azizId);
  await waitFor(
    async () =>
      (await (await aziz()).findElement(By.css('td[data-section="reading"] .answered')).getAttribute("data-answered")) === "3" &&
      (await (await aziz()).findElement(By.css("td.saved time")).getAttribute("datetime")) === saved.body.data.saved_at,
    "the new answered count and saved time",
  );
  assert.notEqual(await (await aziz()).findElement(By.css("td.saved time")).getText(), "");

  const handed = await student("aziz", "POST", `diraz/attempts/${attempt}/sections/reading/submit/`, {});
  assert.equal(handed.body.data.attempt.status, "submitted");
  assert.equal(handed.body.data.attempt.results, null);
  const receipt = handed.body.data.attempt.sections[0].receipt;
  await waitFor(
    async () => (await (await aziz()).findElements(By.css(`.receipt[data-receipt="${receipt}"]`))).length === 1,
    "the hand-in receipt",
  );

  await session.findElement(By.id("release-button")).click();
  await waitFor(() => visible("release-yes"), "the confirmation");
  await session.findElement(By.id("release-yes")).click();
  await waitFor(
    async () => (await session.findElement(By.id("release-note")).getAttribute("data-released")) === "true",
    "the released note",
  );
  assert.equal(await visible("release-button"), false);

  const results = await student("aziz", "GET", `diraz/attempts/${attempt}/`);
  assert.equal(results.body.data.status, "marked");
  assert.equal(typeof results.body.data.results.reading.band, "number");

  // A new teacher code ends the sessions opened with the old one: the page asks again.
  teacherCode = admin(state, "teacher-code").trim();
  await waitFor(() => visible("sign-in"), "the sign-in form after a new teacher code");
  assert.equal(await visible("room"), false);
});
