// General Training Practice Test 1 in the real window: its Reading, sat relaxed with ten
// answers wrong on purpose, is marked 30 out of 40 and shown as band 6.0, the General
// Training table's band for that score (the Academic table would give 7.0); its Writing
// Task 1 is a letter, whose points stand as a list, with no chart under it.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { waitFor } from "../harness.mjs";
import { readingScore, appInEnglish, createAttempt, exists, openCatalogue, startNext, text } from "./support.mjs";

const GENERAL = "general-1";

describe("General Training Practice Test 1", () => {
  const app = appInEnglish();

  it("bands its Reading by the General Training table", async () => {
    const { session } = app;
    await openCatalogue(session);
    await createAttempt(session, "reading", "relaxed", GENERAL);
    await startNext(session, "Start Reading");
    // Wrong on purpose: letters, verdicts, a heading, gaps and a choice.
    const wrong = new Map([
      [1, "A"],
      [2, "A"],
      [8, "FALSE"],
      [9, "TRUE"],
      [15, "i"],
      [21, "20 weeks"],
      [22, "office hours"],
      [28, "YES"],
      [29, "NO"],
      [33, "A"],
    ]);
    const reading = await readingScore(session, GENERAL, wrong);
    assert.deepEqual({ raw: reading.raw, band: reading.band }, { raw: 30, band: 6 });
    await waitFor(
      async () => (await exists(session, ".hero .value")) && (await text(session, ".hero .value")) === "6.0",
      "band 6.0 on the result",
    );
  });

  it("sets a letter with its points as a list and no chart in Writing Task 1", async () => {
    const { session } = app;
    await openCatalogue(session);
    await createAttempt(session, "writing", "relaxed", GENERAL);
    await startNext(session, "Start Writing");
    await waitFor(() => exists(session, ".task-sheet"), "the task sheet");
    const sheet = await session.findElement(By.css(".task-sheet"));
    assert.match(await sheet.getText(), /Write a letter to the company that ran the course\./);
    const points = await Promise.all((await sheet.findElements(By.css("ul.points li"))).map((item) => item.getText()));
    assert.deepEqual(points, [
      "describe the course and what you had expected to learn",
      "explain what went wrong on the day",
      "say what you would like the company to do now",
    ]);
    assert.equal((await sheet.findElements(By.css("figure, img"))).length, 0);
  });
});
