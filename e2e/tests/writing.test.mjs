// Writing assessment against the reference centre in the real window: a practice Writing
// section is sat and handed in with an essay that holds misspelt words, and the feedback
// report with its criteria and marked passages arrives on the Writing tab by itself; the
// report passes axe in both themes with a passage of each issue type it holds selected. A task
// still being assessed when the application closes finishes after a restart. A centre
// whose assessments are used up ends the task with the limit text and "Assess again".

import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { root, waitFor } from "../harness.mjs";
import {
  byId,
  centreBinary,
  createAttempt,
  exists,
  handIn,
  inEnglish,
  launchLinked,
  library,
  openCatalogue,
  setTheme,
  startCentre,
  startNext,
  violations,
} from "./support.mjs";

const dataFile = join(root, "reference-centre", "data", "demo.json");
const demo = JSON.parse(readFileSync(dataFile, "utf8"));
const TOKEN = demo.candidates.find((c) => c.id === "demo-student").token;
const en = JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", "en.json"), "utf8"));

const SENTENCES = [
  "Many peple beleive that technology has changed the way we study at school and at home.",
  "In my opinion the main reason is that students can recieve information very quickly from the internet.",
  "However, some teachers argue that this makes young learners less patient and less carefull when they read.",
  "Becuase of this, schools should teach children how to check sources and think about what they find online.",
  "Another point is that online lessons allow people in small towns to learn subjects that are not taught nearby.",
];

/** About `words` words of essay that keep the misspelt words of the sentences above. */
function essay(words) {
  const out = [];
  for (let i = 0; out.length < words; i += 1) out.push(...SENTENCES[i % SENTENCES.length].split(" "));
  const text = out.slice(0, words).join(" ");
  return text.endsWith(".") ? text : `${text}.`;
}

/** The data set of the demo centre with its own daily limit, its test found by absolute path. */
function dataSet(dir, assessmentsPerDay) {
  const copy = structuredClone(demo);
  copy.centre.assessments_per_day = assessmentsPerDay;
  for (const test of Object.values(copy.tests)) test.package = join(root, "reference-centre", "data", test.package);
  const file = join(dir, "data.json");
  writeFileSync(file, JSON.stringify(copy));
  return file;
}

/** Launches the application with the centre link given at start-up (as a bare host and port), in English. */
async function launchInEnglish(dataDir, centre) {
  const tokenFile = join(dataDir, "..", `${Date.now()}-token`);
  const app = await launchLinked(centre, { token: TOKEN, tokenFile, dataDir, address: centre.address });
  await inEnglish(app.session);
  return app;
}

/** Sits a Writing-only practice test and hands both tasks in. */
async function sitWriting(session, task1, task2) {
  await openCatalogue(session);
  await createAttempt(session, "writing", "relaxed");
  await startNext(session, "Start Writing");
  // The essays are put in as a paste would, so that the long text does not take minutes of typing.
  for (const [block, id, text] of [
    [0, "q-1", task1],
    [1, "q-2", task2],
  ]) {
    await byId(session, `nav-block-${block}`).click();
    await waitFor(() => exists(session, `#${id}`), id);
    await session.executeScript(
      `const area = document.getElementById(arguments[0]);
       area.focus();
       const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
       set.call(area, arguments[1]);
       area.dispatchEvent(new InputEvent("input", { bubbles: true }));`,
      id,
      text,
    );
  }
  await waitFor(
    async () => (await library(session)).practice[0]?.work?.writing?.answers?.["2"] === task2,
    "the essay saved",
  );
  await handIn(session, "Writing");
}

async function openWritingTab(session) {
  const tab = await waitFor(
    async () => (await session.findElements(By.id("results-tab-writing")))[0],
    "the Writing tab",
  );
  await tab.click();
}

const taskOf = async (session, kind) => (await library(session)).practice[0]?.writing?.[kind];

describe(
  "Writing assessment against the reference centre",
  { skip: !existsSync(centreBinary) && "no reference centre built" },
  () => {
    const scratch = mkdtempSync(join(tmpdir(), "diraz-e2e-writing-"));
    const cleanups = [];

    after(async () => {
      for (const cleanup of cleanups.reverse()) await cleanup();
      rmSync(scratch, { recursive: true, force: true });
    });

    async function setUp(name, { assessSeconds = 2, perDay = 50 } = {}) {
      const stateDir = mkdtempSync(join(scratch, `${name}-state-`));
      const dataDir = mkdtempSync(join(scratch, `${name}-data-`));
      const centre = await startCentre(stateDir, {
        args: ["--assess-seconds", String(assessSeconds), "--data", dataSet(stateDir, perDay)],
      });
      cleanups.push(() => centre.stop());
      return { centre, dataDir };
    }

    describe("a practice essay", () => {
      let app;
      before(async () => {
        const { centre, dataDir } = await setUp("sit");
        app = await launchInEnglish(dataDir, centre);
        cleanups.push(() => app.quit());
      });

      it("comes back as a report with criteria and marked passages, without any action", async () => {
        const { session } = app;
        await sitWriting(session, essay(60), essay(250));
        await openWritingTab(session);
        await waitFor(async () => (await session.findElements(By.css(".report"))).length === 2, "both reports", 60_000);
        // Each report puts its parts below the hero in the page just after drawing the hero.
        const criteria = await waitFor(async () => {
          const found = await session.findElements(By.css(".report[data-task='2'] .criterion"));
          return found.length > 0 ? found : undefined;
        }, "the criteria");
        assert.ok(criteria.length >= 4, `${criteria.length} criteria`);
        const spelling = await session.executeScript(
          "return [...document.querySelectorAll(\".report[data-task='2'] .passage.t-spelling\")].map((e) => e.textContent)",
        );
        for (const word of ["peple", "beleive", "recieve", "carefull", "Becuase"])
          assert.ok(spelling.includes(word), `${word} marked`);
        // The library file is written shortly after the change that drew the report.
        const stored = await waitFor(async () => {
          const task = await taskOf(session, "task2");
          return task?.status === "done" ? task : undefined;
        }, "the result saved");
        assert.equal(stored.text, essay(250));
      });

      it("selects a passage by click and shows its correction", async () => {
        const { session } = app;
        const passage = await session.findElement(By.css(".report[data-task='2'] .passage.t-spelling"));
        // The parts of a report far from the screen are drawn when they come near it, so the
        // passage is first brought into view, as the student would scroll to it.
        await session.executeScript("arguments[0].scrollIntoView({ block: 'center' })", passage);
        await waitFor(() => passage.isDisplayed(), "the passage drawn");
        const ring = (element) =>
          session.executeScript(
            "const s = getComputedStyle(arguments[0]); return [s.outlineStyle, s.outlineWidth, s.outlineOffset, s.outlineColor]",
            element,
          );
        const [style, width, offset, color] = await ring(passage);
        await passage.click();
        const detail = await waitFor(
          async () => (await session.findElements(By.css(".report[data-task='2'] [data-testid='issue-detail']")))[0],
          "the detail",
        );
        assert.match(await detail.getText(), new RegExp(en.issues.spelling, "i"));
        // The selected passage shows its ring by colour alone: a ring that changed its extent
        // would make the web view repaint much of the essay on every selection.
        const selected = await ring(passage);
        assert.deepEqual(selected.slice(0, 3), [style, width, offset]);
        assert.equal(style, "solid");
        assert.notEqual(selected[3], color);
        assert.doesNotMatch(selected[3], /rgba\(0, 0, 0, 0\)|transparent/);
      });

      it("hides a type of issue from the text, the issue list and the open detail, with the whole list in the page", async () => {
        const { session } = app;
        const report = ".report[data-task='2']";
        const shown = () =>
          session.executeScript(
            `return [...document.querySelectorAll(arguments[0] + " [data-testid='issue-list'] li")]
             .filter((li) => !li.hidden && getComputedStyle(li).display !== "none").map((li) => li.dataset.type)`,
            report,
          );
        // The spelling detail is open from the step above; closed, the whole list is in the page,
        // with no scroll of its own for an entry to hide in.
        assert.equal((await session.findElements(By.css(`${report} [data-testid='issue-detail']`))).length, 1);
        const all = await session.executeScript(
          "return [...document.querySelectorAll(arguments[0] + \" [data-testid='issue-list'] li\")].map((li) => li.dataset.type)",
          report,
        );
        assert.ok(all.includes("spelling"), `entries: ${all}`);
        const chip = await session.findElement(By.css(`${report} .legend-chip[data-type='spelling']`));
        await session.executeScript("arguments[0].scrollIntoView({ block: 'center' })", chip);
        await chip.click();
        await waitFor(
          async () => (await session.findElements(By.css(`${report} [data-testid='issue-detail']`))).length === 0,
          "the detail of a hidden type to close",
        );
        assert.deepEqual(
          await shown(),
          all.filter((type) => type !== "spelling"),
        );
        await chip.click();
        await waitFor(async () => (await shown()).includes("spelling"), "the spelling entries back");
        const [scroll, client] = await session.executeScript(
          "const l = document.querySelector(arguments[0] + \" [data-testid='issue-list']\"); return [l.scrollHeight, l.clientHeight];",
          report,
        );
        assert.ok(scroll <= client, `the list scrolls ${scroll} in ${client}`);
      });

      it("passes axe in both themes with a passage of each issue type selected", async () => {
        const { session } = app;
        const types = await session.executeScript(
          "return [...new Set([...document.querySelectorAll('.report .passage')].map((e) => [...e.classList].find((c) => c.startsWith('t-'))))]",
        );
        assert.ok(types.length >= 1, `issue types ${types}`);
        // axe judges only what is laid out; the report leaves the layout of its parts far
        // from the screen until they come near it, so here every part is laid out.
        await session.executeScript(
          `const style = document.createElement("style");
         style.id = "e2e-lay-out-all";
         style.textContent = ".report * { content-visibility: visible !important; }";
         document.head.append(style);`,
        );
        for (const theme of ["light", "dark"]) {
          await setTheme(session, theme);
          for (const type of types) {
            await session.executeScript("document.querySelector(`.report .passage.${arguments[0]}`).click()", type);
            assert.deepEqual(await violations(session, ".report"), [], `${type} (${theme})`);
          }
        }
        await session.executeScript("document.getElementById('e2e-lay-out-all').remove()");
        await setTheme(session, "light");
      });
    });

    describe("a restart while a task is being assessed", () => {
      it("finishes the task after the application starts again", async () => {
        const { centre, dataDir } = await setUp("restart", { assessSeconds: 25 });
        let app = await launchInEnglish(dataDir, centre);
        await sitWriting(app.session, essay(40), essay(80));
        await waitFor(async () => (await taskOf(app.session, "task2"))?.status === "assessing", "the task accepted");
        const id = (await taskOf(app.session, "task2")).id;
        // The library is written shortly after each change; the stored id must be on disk before closing.
        await waitFor(() => readFileSync(join(dataDir, "diraz-library.json"), "utf8").includes(id), "the id saved");
        await app.quit();

        app = await launchInEnglish(dataDir, centre);
        cleanups.push(() => app.quit());
        const { session } = app;
        await waitFor(
          async () => (await taskOf(session, "task2"))?.status === "done",
          "the task done after the restart",
          90_000,
        );
        assert.equal((await taskOf(session, "task2")).id, id);
      });
    });

    describe("a centre whose assessments are used up", () => {
      it("shows the limit text and Assess again", async () => {
        const { centre, dataDir } = await setUp("limit", { perDay: 0 });
        const app = await launchInEnglish(dataDir, centre);
        cleanups.push(() => app.quit());
        const { session } = app;
        await sitWriting(session, essay(40), essay(60));
        await openWritingTab(session);
        const limit = await waitFor(
          async () =>
            (
              await session.findElements(
                By.xpath(`//*[normalize-space(.)=${JSON.stringify(en.errors.assessment_limit_reached)}]`),
              )
            )[0],
          "the limit text",
        );
        assert.ok(await limit.isDisplayed());
        assert.ok(await exists(session, "#results-retry-2"));
        assert.equal(await byId(session, "results-retry-2").getText(), en.results.retry);
        const stored = await waitFor(async () => {
          const task = await taskOf(session, "task2");
          return task?.status === "failed" ? task : undefined;
        }, "the failure saved");
        assert.deepEqual([stored.status, stored.error, stored.text], ["failed", "assessment_limit_reached", essay(60)]);
      });
    });
  },
);
