// The UI shell in the real window: the first paint, the splash, languages, settings,
// the Results count, closing the window, accessibility and the keyboard.

import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { launch, root, waitFor } from "../harness.mjs";

const require = createRequire(import.meta.url);
const axeSource = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const catalog = (lang) => JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", `${lang}.json`), "utf8"));

const dirs = [];
function dataDir() {
  const dir = mkdtempSync(join(tmpdir(), "diraz-shell-"));
  dirs.push(dir);
  return dir;
}
after(() => {
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
});

/** Waits until the splash has ended and the shell is drawn. */
async function shellShown(session) {
  await waitFor(
    () =>
      session.executeScript(
        `return !!document.querySelector(".shell") && !document.documentElement.classList.contains("splashing") &&
                !document.getElementById("splash")`,
      ),
    "the shell",
    20000,
  );
}

async function clickNav(session, index) {
  const items = await session.findElements(By.css(".nav-item"));
  await items[index].click();
}

/** Opens a screen from the sidebar and waits until it has drawn its page header. */
async function openScreen(session, index, selector = ".screen-area h1") {
  await clickNav(session, index);
  await waitFor(
    () =>
      session.executeScript(
        `const current = document.querySelector(".nav-item[aria-current='page']");
         return current && [...document.querySelectorAll(".nav-item")].indexOf(current) === arguments[0] &&
           !!document.querySelector(arguments[1]) && !document.querySelector(".busy");`,
        index,
        selector,
      ),
    `screen ${index}`,
  );
}

const NAV = { home: 0, practice: 1, results: 2, skills: 3, check: 4, settings: 5, about: 6 };

/** Every text leaf of a catalog, lists included. */
function leaves(tree, out = []) {
  if (typeof tree === "string") out.push(tree);
  else if (Array.isArray(tree)) for (const item of tree) leaves(item, out);
  else for (const value of Object.values(tree)) leaves(value, out);
  return out;
}

function prettyLibrary() {
  const now = Date.UTC(2025, 2, 5, 9, 0);
  const attempt = (id, status, minutes) => ({
    id,
    testId: "academic-1",
    testTitle: "Academic Practice Test 1",
    variant: "academic",
    sections: ["listening"],
    conditions: "exam",
    candidate: "",
    createdAt: now - minutes * 60000,
    updatedAt: now - minutes * 60000,
    status,
    clocks: {},
    work: {},
    scores: {},
    writing: {},
    feedbackLanguage: "en",
  });
  const room = (attemptId, status, minutes) => ({
    attemptId,
    base: "https://centre.example/api/v1/",
    code: "CV-4827",
    joinedAt: now - minutes * 60000,
    updatedAt: now - minutes * 60000,
    attempt: { id: attemptId, status, started_at: "2025-03-05T08:00:00Z", room: { code: "CV-4827" }, sections: [] },
    work: {},
  });
  return {
    format: "diraz.library",
    version: 1,
    practice: [
      attempt("0f9c2d1e-0000-4000-8000-000000000001", "in_progress", 1),
      attempt("0f9c2d1e-0000-4000-8000-000000000002", "submitted", 2),
      attempt("0f9c2d1e-0000-4000-8000-000000000003", "submitted", 3),
    ],
    rooms: [room("r-1", "in_progress", 1), room("r-2", "submitted", 2)],
  };
}

describe("first paint and splash", () => {
  it("paints the stored theme, language and motion before the application script runs", async () => {
    const dir = dataDir();
    let app = await launch({ dataDir: dir });
    try {
      await shellShown(app.session);
      await app.session.executeScript(
        `localStorage.setItem("diraz.prefs.v1", JSON.stringify({ theme: "dark", lang: "en", reducedMotion: true }))`,
      );
    } finally {
      await app.quit();
    }
    app = await launch({ dataDir: dir });
    try {
      const { session } = app;
      const early = await session.executeScript(
        `const d = document.documentElement;
         return { theme: d.dataset.theme, lang: d.lang, motion: d.dataset.motion, splash: window.__splash };`,
      );
      assert.equal(early.theme, "dark");
      assert.equal(early.lang, "en");
      assert.equal(early.motion, "reduced");
      assert.equal(early.splash.reduced, true);
      // The first inline script alone, run against the same storage on a bare element
      // state, decides all three: the application's own code plays no part in it.
      const html = await session.executeAsyncScript(`fetch("/index.html").then((r) => r.text()).then(arguments[0]);`);
      const first = html.match(/<script>([\s\S]*?)<\/script>/)[1];
      const alone = await session.executeScript(
        `const d = document.documentElement;
         d.removeAttribute("data-theme"); d.removeAttribute("data-motion"); d.setAttribute("lang", "xx");
         ${first}
         return { theme: d.dataset.theme, lang: d.lang, motion: d.dataset.motion ?? null };`,
      );
      assert.deepEqual(alone, { theme: "dark", lang: "en", motion: "reduced" });
      // Still splash under reduced motion: no skip hint, and it ends after 500 ms at the earliest.
      await shellShown(session);
      // Measured from the start recorded at first paint: running the script again above
      // wrote a fresh record.
      const timing = await session.executeScript(
        `return performance.getEntriesByName("diraz:splash-end")[0].startTime - arguments[0];`,
        early.splash.start,
      );
      assert.ok(timing >= 500, `splash ended after ${timing} ms`);
    } finally {
      await app.quit();
    }
  });

  it("ends the splash no sooner than 1380 ms and shows the shell on the home screen", async () => {
    const app = await launch();
    try {
      const { session } = app;
      const splash = await session.executeScript(
        `const s = document.getElementById("splash");
         return s && { play: s.classList.contains("cv-play"), caption: document.getElementById("splash-caption").textContent,
                       hint: document.getElementById("splash-hint").textContent };`,
      );
      if (splash) {
        assert.equal(splash.play, true);
        assert.equal(splash.caption, "Doro Vidu");
        assert.equal(splash.hint, "O‘tkazib yuborish uchun istalgan tugmani bosing");
      }
      await shellShown(session);
      const state = await session.executeScript(
        `const mark = (n) => performance.getEntriesByName(n)[0]?.startTime;
         return { start: window.__splash.start, interactive: mark("diraz:interactive"), end: mark("diraz:splash-end"),
                  appIn: document.documentElement.classList.contains("app-in"),
                  current: document.querySelector(".nav-item[aria-current='page']")?.textContent.trim(),
                  heading: document.querySelector(".screen-area h1")?.textContent.trim() };`,
      );
      assert.ok(state.interactive > state.start);
      assert.ok(state.end - state.start >= 1380, `splash ended after ${state.end - state.start} ms`);
      assert.equal(state.appIn, true);
      assert.equal(state.current, catalog("uz").nav.home);
      assert.match(state.heading, /\.$/);
      await waitFor(() => session.executeScript(`return !document.getElementById("splash")`), "the splash to go");
    } finally {
      await app.quit();
    }
  });

  it("shows the application at once with nosplash", async () => {
    const app = await launch();
    try {
      const { session } = app;
      await session.get("diraz://app/index.html?nosplash");
      await shellShown(session);
      const state = await session.executeScript(
        `return { splash: !!document.getElementById("splash"), skip: window.__splash.skip,
                  end: performance.getEntriesByName("diraz:splash-end")[0]?.startTime - window.__splash.start };`,
      );
      assert.equal(state.splash, false);
      assert.equal(state.skip, true);
      assert.ok(state.end < 1380, `ended after ${state.end} ms`);
    } finally {
      await app.quit();
    }
  });
});

describe("languages and settings", () => {
  it("switches every visible text to English at once and keeps it after a restart", async () => {
    const dir = dataDir();
    const en = catalog("en");
    const uzOnly = new Set(leaves(catalog("uz")).filter((t) => !new Set(leaves(en)).has(t) && t.length > 3));
    const uzLeft = (text) => [...uzOnly].filter((t) => !t.includes("{") && text.includes(t));

    let app = await launch({ dataDir: dir });
    try {
      const { session } = app;
      await shellShown(session);
      const before = await session.executeScript(`return document.body.innerText`);
      assert.ok(uzLeft(before).length > 3, "the page starts in Uzbek");
      await session.findElement(By.css(".langs button[lang='en']")).click();
      await waitFor(() => session.executeScript(`return document.documentElement.lang === "en"`), "English");
      for (const [screen, index] of Object.entries(NAV)) {
        if (screen === "results") continue;
        await openScreen(session, index);
        const text = await session.executeScript(`return document.body.innerText`);
        assert.deepEqual(uzLeft(text), [], `Uzbek text left on ${screen}`);
        assert.ok(text.includes(en.nav.settings), screen);
      }
      const pressed = await session.executeScript(
        `return [...document.querySelectorAll("[aria-pressed='true']")].map((b) => b.textContent.trim())`,
      );
      assert.ok(pressed.includes("EN"));
    } finally {
      await app.quit();
    }
    app = await launch({ dataDir: dir });
    try {
      const { session } = app;
      await shellShown(session);
      const state = await session.executeScript(
        `return { lang: document.documentElement.lang, text: document.body.innerText }`,
      );
      assert.equal(state.lang, "en");
      assert.ok(state.text.includes(en.home.practiceTitle));
      assert.deepEqual(uzLeft(state.text), []);
    } finally {
      await app.quit();
    }
  });

  it("applies every Settings change at once and keeps it after a restart", async () => {
    const dir = dataDir();
    const en = catalog("en");
    let app = await launch({ dataDir: dir });
    const attrs = `const d = document.documentElement;
      return { theme: d.dataset.theme, motion: d.dataset.motion, size: d.dataset.textSize, contrast: d.dataset.contrast };`;
    try {
      const { session } = app;
      await shellShown(session);
      await session.findElement(By.css(".langs button[lang='en']")).click();
      await openScreen(session, NAV.settings);
      const press = async (text) => {
        const buttons = await session.findElements(
          By.xpath(`//main//button[normalize-space(.)="${text}" or normalize-space(.//span[last()])="${text}"]`),
        );
        assert.equal(buttons.length, 1, text);
        await buttons[0].click();
      };
      await press(en.settings.themeDark);
      assert.equal((await session.executeScript(attrs)).theme, "dark");
      await press(en.settings.themeLight);
      assert.equal((await session.executeScript(attrs)).theme, "light");
      await session.findElement(By.css("main [role='switch']")).click();
      await press(en.exam.sizes.xlarge);
      await press(en.exam.contrasts["yellow-on-black"]);
      await session.executeScript(`
        const select = document.querySelector("#settings-feedback");
        select.value = "ru"; select.dispatchEvent(new Event("change", { bubbles: true }));
        const range = document.querySelector("main input[type='range']");
        range.value = "0"; range.dispatchEvent(new Event("input", { bubbles: true }));`);
      assert.deepEqual(await session.executeScript(attrs), {
        theme: "light",
        motion: "reduced",
        size: "xlarge",
        contrast: "yellow-on-black",
      });
      const muted = await session.executeScript(
        `return document.querySelector(".volume svg path:nth-child(2)").getAttribute("d")`,
      );
      assert.equal(muted, "M16 9l6 6", "the muted speaker shows at volume 0");
      const stored = JSON.parse(await session.executeScript(`return localStorage.getItem("diraz.prefs.v1")`));
      assert.deepEqual(
        { ...stored },
        {
          ...stored,
          lang: "en",
          theme: "light",
          reducedMotion: true,
          textSize: "xlarge",
          contrast: "yellow-on-black",
          feedbackLanguage: "ru",
          volume: 0,
        },
      );
      const path = await session.executeScript(
        `return document.querySelector("[data-testid='library-path']").textContent`,
      );
      assert.equal(path, join(dir, "diraz-library.json"));
      assert.match(
        await session.executeScript(`return document.querySelector("[data-testid='version-line']").textContent`),
        /^Version 2\.0\.0 · .+ · x86_64$/,
      );
    } finally {
      await app.quit();
    }
    app = await launch({ dataDir: dir });
    try {
      const { session } = app;
      await shellShown(session);
      assert.deepEqual(await session.executeScript(attrs), {
        theme: "light",
        motion: "reduced",
        size: "xlarge",
        contrast: "yellow-on-black",
      });
      await openScreen(session, NAV.settings);
      const state = await session.executeScript(
        `return { pressed: [...document.querySelectorAll("main [aria-pressed='true']")].map((b) => b.textContent.trim()),
                  motion: document.querySelector("main [role='switch']").getAttribute("aria-checked"),
                  feedback: document.querySelector("#settings-feedback").value,
                  volume: document.querySelector("main input[type='range']").value };`,
      );
      assert.deepEqual(state.pressed.slice(0, 3), ["English", en.settings.themeLight, en.exam.sizes.xlarge]);
      assert.match(state.pressed[3], new RegExp(`^Aa\\s*${en.exam.contrasts["yellow-on-black"]}$`));
      assert.equal(state.pressed.length, 4);
      assert.equal(state.motion, "true");
      assert.equal(state.feedback, "ru");
      assert.equal(state.volume, "0");
    } finally {
      await app.quit();
    }
  });

  it("plays the sound-check sample once, with the button disabled while it plays", async () => {
    const app = await launch();
    try {
      const { session } = app;
      await shellShown(session);
      await openScreen(session, NAV.settings);
      // Watch every media element the page starts.
      await session.executeScript(
        `window.__played = [];
         const play = HTMLMediaElement.prototype.play;
         HTMLMediaElement.prototype.play = function () { window.__played.push(this); return play.call(this); };`,
      );
      const play = await session.findElement(By.css("main .sound button"));
      await play.click();
      assert.equal(
        await session.executeScript(`return document.querySelector("main .sound button").textContent.trim()`),
        catalog("uz").sitting.soundPlaying,
      );
      await waitFor(
        () => session.executeScript(`const a = window.__played[0]; return !!a && !a.paused && a.currentTime > 0;`),
        "the sample to play",
      );
      const state = await session.executeScript(
        `const a = window.__played[0];
         return { volume: a.volume, duration: a.duration, disabled: document.querySelector("main .sound button").disabled };`,
      );
      assert.ok(Math.abs(state.volume - 0.8) < 1e-6, `volume ${state.volume}`);
      assert.ok(Math.abs(state.duration - 14.7) < 0.1, `duration ${state.duration}`);
      assert.equal(state.disabled, true);
      await play.click().catch(() => undefined);
      assert.equal(await session.executeScript(`return window.__played.length`), 1);
      // Leaving the screen stops it.
      await openScreen(session, NAV.about);
      assert.equal(await session.executeScript(`return window.__played[0].paused`), true);
    } finally {
      await app.quit();
    }
  });
});

describe("library and closing", () => {
  it("counts only finished work beside Results, and saves the library when the window is closed", async () => {
    const dir = dataDir();
    const file = join(dir, "diraz-library.json");
    const seeded = JSON.stringify(prettyLibrary(), null, 2);
    writeFileSync(file, seeded);
    const app = await launch({ dataDir: dir });
    const { session } = app;
    try {
      await shellShown(session);
      const count = await session.executeScript(
        `return document.querySelectorAll(".nav-item")[2].querySelector(".count")?.textContent`,
      );
      assert.equal(count, "3");
      await openScreen(session, NAV.practice);
      const chips = await session.executeScript(
        `return [...document.querySelectorAll("main .chip")].map((c) => c.textContent.trim())`,
      );
      assert.equal(chips.length, 1);
      assert.match(chips[0], /\b3\b/);
      // Nothing has changed, so nothing was written yet.
      assert.equal(readFileSync(file, "utf8"), seeded);
      await session.findElement(By.css(".window-button.close")).click();
    } finally {
      await waitFor(() => readFileSync(file, "utf8") !== seeded, "the library to be saved on close", 15000);
      await app.quit();
    }
    const saved = readFileSync(file, "utf8");
    assert.equal(saved, JSON.stringify(prettyLibrary()));
  });
});

describe("accessibility", () => {
  it("has no serious or critical axe violation on any screen, and every control takes the keyboard focus", async () => {
    const app = await launch();
    try {
      const { session } = app;
      await shellShown(session);
      const injected = await session.executeScript(`${axeSource}; return typeof window.axe?.run;`);
      assert.equal(injected, "function", "axe-core could be injected by the automation");
      const audit = async (where) => {
        const found = await session.executeAsyncScript(
          `const done = arguments[0];
           axe.run(document, { resultTypes: ["violations"] }).then(
             (r) => done(r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
               .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "))),
             (e) => done(["axe failed: " + e]));`,
        );
        assert.deepEqual(found, [], where);
      };
      // Reduced motion makes every colour transition end at once, so axe reads final colours.
      for (const theme of ["light", "dark"]) {
        if ((await session.executeScript(`return document.documentElement.dataset.theme`)) !== theme) {
          await session.findElement(By.css(".theme-button")).click();
        }
        // Colours ease into the new theme; axe reads them once every transition is over.
        const settled = () =>
          session.executeScript(`return document.getAnimations().every((a) => a.playState !== "running")`);
        await waitFor(settled, `the ${theme} theme`);
        for (const [screen, index] of Object.entries(NAV)) {
          if (screen === "results") continue;
          await openScreen(session, index);
          await waitFor(settled, `${screen} to settle`);
          await audit(`${screen} (${theme})`);
        }
      }

      // Every control of a screen is reached with Tab, in a cycle through the page.
      for (const [screen, index] of Object.entries(NAV)) {
        if (screen === "results") continue;
        await openScreen(session, index);
        // A group of radio buttons is one stop of the Tab order (arrows move inside it).
        const controls = await session.executeScript(
          `const all = [...document.querySelectorAll("button:not([disabled]), input:not([disabled]), select, a[href]")];
           const groups = new Map();
           let n = 0;
           for (const el of all) {
             const key = el.type === "radio" && el.name ? "radio:" + el.name : "c" + n++;
             if (!groups.has(key)) groups.set(key, String(groups.size));
             el.setAttribute("data-k", groups.get(key));
           }
           document.activeElement?.blur();
           return groups.size;`,
        );
        const reached = new Set();
        for (let i = 0; i < controls + 5; i++) {
          await session.actions().sendKeys(Key.TAB).perform();
          const k = await session.executeScript(`return document.activeElement?.getAttribute("data-k")`);
          if (k !== null) reached.add(k);
        }
        assert.equal(reached.size, controls, `${screen}: ${reached.size} of ${controls} controls reached`);
      }

      // And operable: Enter on a navigation item opens its screen.
      await session.executeScript(`document.querySelectorAll(".nav-item")[4].focus()`);
      await session.actions().sendKeys(Key.ENTER).perform();
      await waitFor(
        () =>
          session.executeScript(
            `return document.querySelectorAll(".nav-item")[4].getAttribute("aria-current") === "page"`,
          ),
        "About to open from the keyboard",
      );
    } finally {
      await app.quit();
    }
  });
});
