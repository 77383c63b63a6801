// The teacher's page of the reference centre in a real browser (headless
// Chromium through chromedriver): it refuses wrong codes and students' access
// codes, follows a candidate's answers live, shows candidates' names as text
// only, and releases a manual room's results to the students. It writes dates as
// people write them in each language, and looks like the product: pictures of its
// pages on a centre with a fixed clock are compared with the references in
// e2e/references/ (DIRAZ_UPDATE_REFERENCES=1 writes them anew), and axe finds no
// serious or critical fault in either theme.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import pixelmatch from "pixelmatch";
import { PNG } from "pngjs";
import { By } from "selenium-webdriver";
import { waitFor } from "../wait.mjs";
import { audit, centreBinary, chromedriver, chromium, startCentre, startChromium } from "./support.mjs";

const missing = !chromium || !chromedriver;
if (missing)
  console.log(
    "# teacher's page: skipped, Chromium and chromedriver are not installed (apt-get install chromium chromium-driver)",
  );

const ROOM = "CV-7001";
const HOSTILE = `<img src=x onerror="window.__pwned=1">Hostile`;

// The browser's time zone, so that the dates it writes are the same on every machine.
const TIME_ZONE = "Asia/Tashkent";
const REFERENCES = new URL("../references/", import.meta.url).pathname;

function admin(state, ...command) {
  return execFileSync(centreBinary, ["admin", "--state", state, ...command], { encoding: "utf8" });
}

const iso = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z");

let scratch;
let state;
let centre;
let browser;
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
  admin(
    state,
    "create-room",
    "--code",
    ROOM,
    "--title",
    "Mock exam, group 3",
    "--test",
    "academic-1",
    "--opens",
    iso(now - 30 * 60_000),
    "--closes",
    iso(now + 5 * 3600_000),
    "--release",
    "manual",
    "--sections",
    "reading",
  );
  const added = admin(state, "add-candidates", "--room", ROOM, "Aziz Karimov", HOSTILE);
  for (const line of added.trim().split("\n").slice(1)) {
    const [id, name, code] = line.split("\t");
    students[name === HOSTILE ? "hostile" : "aziz"] = code;
    students[`${name === HOSTILE ? "hostile" : "aziz"}Id`] = id;
  }
  teacherCode = admin(state, "teacher-code").trim();
  centre = await startCentre(state);

  browser = await startChromium({ env: { TZ: TIME_ZONE } });
  session = browser.page;
});

after(async () => {
  await browser?.stop();
  await centre?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test(
  "the page refuses without the teacher code, and a student's access code is not one",
  { skip: missing },
  async () => {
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
    const form = await desk("POST", "api/session", {
      body: `code=${teacherCode}`,
      contentType: "application/x-www-form-urlencoded",
    });
    assert.equal(form.status, 415);

    await session.get(`http://${centre.address}/teacher/rooms/${ROOM}`);
    await waitFor(() => visible("sign-in"), "the sign-in form");
    for (const code of ["teacher-wrong-code", students.aziz]) {
      await signIn(code);
      await waitFor(async () => (await visible("sign-in-error")) && !(await visible("room")), `refusal of ${code}`);
    }
    assert.equal(await session.findElements(By.css("tr[data-candidate]")).then((rows) => rows.length), 0);
  },
);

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

test(
  "the teacher follows a candidate live, sees names as text, and releases the results",
  { skip: missing },
  async () => {
    await session.get(`http://${centre.address}/teacher/`);
    await waitFor(() => visible("sign-in"), "the sign-in form");
    await signIn(teacherCode);
    const link = await waitFor(
      async () => (await session.findElements(By.css(`#room-list a[href="/teacher/rooms/${ROOM}"]`)))[0],
      "the room in the list of rooms",
    );
    await link.click();
    await waitFor(() => visible("room"), "the room");
    await waitFor(
      async () => (await session.findElements(By.css("tr[data-candidate]"))).length === 2,
      "both candidates",
    );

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
        (await (
          await aziz()
        )
          .findElement(By.css('td[data-section="reading"] .answered'))
          .getAttribute("data-answered")) === "3" &&
        (await (await aziz()).findElement(By.css("td.saved time")).getAttribute("datetime")) ===
          saved.body.data.saved_at,
      "the new answered count and saved time",
    );
    assert.notEqual(await (await aziz()).findElement(By.css("td.saved time")).getText(), "");

    const handed = await student("aziz", "POST", `diraz/attempts/${attempt}/sections/reading/submit/`, {});
    assert.equal(handed.body.data.attempt.status, "submitted");
    assert.equal(handed.body.data.attempt.results, null);
    // The receipt in the one form the student reads it out in: upper case.
    const receipt = handed.body.data.attempt.sections[0].receipt.toUpperCase();
    await waitFor(
      async () => (await (await aziz()).findElements(By.css(`.receipt[data-receipt="${receipt}"]`))).length === 1,
      "the hand-in receipt",
    );
    assert.match(await (await aziz()).findElement(By.css(".receipt")).getText(), new RegExp(receipt));
    // The band is the teacher's to see before the release.
    await waitFor(
      async () =>
        /^\d\.\d$/.test(await (await aziz()).findElement(By.css('td[data-section="reading"] .band')).getText()),
      "the reading band",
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
  },
);

test("dates and times read as people write them in Uzbek, Russian and English", { skip: missing }, async () => {
  const cases = [
    ["2026-12-15T04:54:00Z", "uz", "15-dekabr 2026, 09:54"],
    ["2026-12-15T04:54:00Z", "ru", "15 декабря 2026 г., 09:54"],
    ["2026-12-15T04:54:00Z", "en", "15 December 2026, 09:54"],
    // Past midnight in Tashkent: the next day, month and year.
    ["2026-12-31T19:05:00Z", "uz", "1-yanvar 2027, 00:05"],
    ["2026-12-31T19:05:00Z", "ru", "1 января 2027 г., 00:05"],
    ["2026-12-31T19:05:00Z", "en", "1 January 2027, 00:05"],
    ["2027-05-09T07:30:00Z", "uz", "9-may 2027, 12:30"],
    ["not a time", "uz", ""],
  ];
  await session.get(`http://${centre.address}/teacher/`);
  await waitFor(() => session.executeScript("return typeof formatDateTime === 'function'"), "the page's script");
  for (const [iso, lang, written] of cases)
    assert.equal(
      await session.executeScript("return formatDateTime(arguments[0], arguments[1])", iso, lang),
      written,
      `${iso} in ${lang}`,
    );
  assert.equal(
    await session.executeScript(
      "return formatDateTime(arguments[0], 'uz', { timeOnly: true })",
      "2026-12-15T04:54:07Z",
    ),
    "09:54:07",
  );
});

/** Compares a picture of the page with its reference; a differing picture is kept beside the test's scratch folder. */
async function matchesReference(name) {
  const actual = PNG.sync.read(Buffer.from(await session.takeScreenshot(), "base64"));
  const file = join(REFERENCES, `${name}.png`);
  if (process.env.DIRAZ_UPDATE_REFERENCES === "1") {
    mkdirSync(REFERENCES, { recursive: true });
    writeFileSync(file, PNG.sync.write(actual));
    return;
  }
  assert.ok(existsSync(file), `${file} is missing: run with DIRAZ_UPDATE_REFERENCES=1 to write it`);
  const expected = PNG.sync.read(readFileSync(file));
  assert.deepEqual([actual.width, actual.height], [expected.width, expected.height], name);
  const { width, height } = actual;
  const differing = pixelmatch(expected.data, actual.data, null, width, height, { threshold: 0.1 });
  // The same page drawn by the same browser is the same picture; a few pixels are let through for font smoothing.
  if (differing > 100) {
    const kept = join(tmpdir(), `diraz-${name}-actual.png`);
    writeFileSync(kept, PNG.sync.write(actual));
    assert.fail(`${name}: ${differing} pixels differ from ${file}; this run's picture is ${kept}`);
  }
}

test(
  "the page has the product's look, the room's figures, the bands, and the release counts",
  { skip: missing },
  async () => {
    // A second centre on a fixed clock, so that every time on the page is the same on every run.
    const lookState = join(scratch, "look");
    const clockFile = join(scratch, "look-clock");
    const at = (text) => String(Date.parse(text));
    writeFileSync(clockFile, at("2026-12-15T05:10:00Z"));
    const code = "CV-7102";
    admin(
      lookState,
      "create-room",
      "--code",
      code,
      "--title",
      "Mock exam, group 5",
      "--test",
      "academic-1",
      "--opens",
      "2026-12-15T04:30:00Z",
      "--closes",
      "2026-12-15T10:00:00Z",
      "--release",
      "manual",
      "--sections",
      "listening,reading",
    );
    admin(
      lookState,
      "create-room",
      "--code",
      "CV-7103",
      "--title",
      "Mock exam, group 6",
      "--test",
      "academic-1",
      "--opens",
      "2026-12-16T04:30:00Z",
      "--closes",
      "2026-12-16T08:00:00Z",
      "--release",
      "on_submit",
    );
    const codes = {};
    for (const line of admin(
      lookState,
      "add-candidates",
      "--room",
      code,
      "Aziz Karimov",
      "Dilnoza Yusupova",
      "Jasur Aliev",
    )
      .trim()
      .split("\n")
      .slice(1)) {
      const [, name, access] = line.split("\t");
      codes[name.split(" ")[0]] = access;
    }
    const lookCode = admin(lookState, "teacher-code").trim();
    const look = await startCentre(lookState, { args: ["--clock-file", clockFile] });
    try {
      const as = async (who, method, path, body) => {
        const response = await fetch(`${look.base}public/apps/${path}`, {
          method,
          headers: { Authorization: `License ${codes[who]}`, "Content-Type": "application/json" },
          body: body === undefined ? undefined : JSON.stringify(body),
        });
        assert.ok(response.ok, `${who} ${method} ${path}: ${response.status}`);
        return (await response.json()).data;
      };
      const aziz = (await as("Aziz", "POST", `diraz/rooms/${code}/join/`, { feedback_language: "en" })).attempt.id;
      for (const [section, answers] of [
        ["listening", { 1: "Farrant", 2: "1998", 3: "B" }],
        ["reading", { 1: "TRUE", 2: "NOT GIVEN", 3: "chlorophyll" }],
      ]) {
        await as("Aziz", "POST", `diraz/attempts/${aziz}/sections/${section}/start/`, {});
        await as("Aziz", "PUT", `diraz/attempts/${aziz}/answers/`, { section, answers, seq: 1 });
        await as("Aziz", "POST", `diraz/attempts/${aziz}/sections/${section}/submit/`, {});
      }
      const dilnoza = (await as("Dilnoza", "POST", `diraz/rooms/${code}/join/`, { feedback_language: "ru" })).attempt
        .id;
      await as("Dilnoza", "POST", `diraz/attempts/${dilnoza}/sections/listening/start/`, {});
      await as("Dilnoza", "PUT", `diraz/attempts/${dilnoza}/answers/`, {
        section: "listening",
        answers: { 1: "Farrant" },
        seq: 1,
      });

      await session.get(`http://${look.address}/teacher/`);
      await session.executeScript(
        "localStorage.setItem('diraz.teacher.theme', 'light'); localStorage.setItem('diraz.teacher.language', 'en')",
      );
      await session.navigate().refresh();
      await waitFor(() => visible("sign-in"), "the sign-in form");
      await signIn(lookCode);
      // The centre's demonstration rooms are listed too; the two made here are among them.
      await waitFor(
        async () =>
          (await session.findElements(By.css(`.room-card[data-room="${code}"], .room-card[data-room="CV-7103"]`)))
            .length === 2,
        "both rooms",
      );
      const card = await session.findElement(By.css(`.room-card[data-room="${code}"]`));
      const figures = async (root) =>
        Object.fromEntries(
          await Promise.all(
            (await root.findElements(By.css("[data-figure]"))).map(async (tile) => [
              await tile.getAttribute("data-figure"),
              (await tile.findElement(By.css("dd")).getText()).trim(),
            ]),
          ),
        );
      assert.deepEqual(await figures(card), {
        opens: "15 December 2026, 09:30",
        closes: "15 December 2026, 15:00",
        release: "When you release them",
        joined: "2 / 3",
        "handed-in": "2 / 6",
      });
      await matchesReference("teacher-rooms-light");

      await card.findElement(By.css("h2 a")).click();
      await waitFor(
        async () => (await session.findElements(By.css("tr[data-candidate]"))).length === 3,
        "the candidates",
      );
      assert.equal((await figures(await session.findElement(By.id("room-facts"))))["joined"], "2 / 3");
      // Aziz has handed in: his bands are there for the teacher before the release.
      const row = await session.findElement(By.xpath("//tr[td[@class='name' and text()='Aziz Karimov']]"));
      const bands = await Promise.all(
        (await row.findElements(By.css(".band"))).map((band) => band.getAttribute("data-band")),
      );
      assert.equal(bands.length, 3, "listening, reading and overall");
      for (const band of bands) assert.match(band, /^\d\.\d$/);
      await waitFor(
        async () => (await session.findElement(By.id("room-status")).getText()) === "Updated at 10:10:00",
        "the centre's time",
      );
      await matchesReference("teacher-room-light");

      // The release question says who is left behind, in the page's language and its plurals.
      await session.findElement(By.id("release-button")).click();
      await waitFor(() => visible("release-yes"), "the release question");
      assert.equal(
        await session.findElement(By.id("release-counts")).getText(),
        "1 candidate has not joined. 1 candidate has not handed in yet. Release the results now? Each of them sees their results once they hand in.",
      );
      const chooseLanguage = (lang) =>
        session.executeScript(
          "const s = document.getElementById('language'); s.value = arguments[0]; s.dispatchEvent(new Event('change'))",
          lang,
        );
      await chooseLanguage("ru");
      await waitFor(
        async () =>
          (await session.findElement(By.id("release-counts")).getText()).startsWith(
            "1 кандидат ещё не вошёл в комнату.",
          ),
        "the counts in Russian",
      );
      await chooseLanguage("en");
      await session.findElement(By.id("release-no")).click();

      await audit(session, "body", "the teacher's room page");
      await session.findElement(By.id("theme")).click();
      await waitFor(
        async () => (await session.executeScript("return document.documentElement.dataset.theme")) === "dark",
        "the dark theme",
      );
      await matchesReference("teacher-room-dark");
      await session.findElement(By.id("theme")).click();
    } finally {
      await look.stop();
    }
  },
);
