// The Skills view in the real window: Reading sat with every True/False/Not Given answer
// wrong and every other answer right, then the view opened from the results screen and
// from the sidebar by the keyboard names that kind first and in its advice, says trends
// need a second test, passes axe in both themes, opens the catalogue with the advice's
// section chosen to sit relaxed, and empties at once when the attempt is deleted from
// the history.

import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { By, Key } from "selenium-webdriver";
import { waitFor } from "../harness.mjs";
import {
  answer,
  appInEnglish,
  audit,
  byId,
  choose,
  createAttempt,
  exists,
  handIn,
  library,
  openCatalogue,
  readingKey,
  startNext,
  TEST,
  text,
} from "./support.mjs";

describe("skills view", () => {
  const app = appInEnglish();

  it("names the kind a sat Reading lost its marks on", async () => {
    const { session } = app;
    const key = readingKey();
    assert.equal(key.size, 40, "the Reading key read from the package");
    await openCatalogue(session);
    await choose(session, `scope-${TEST}-reading`);
    await createAttempt(session, "reading", "relaxed");
    await startNext(session, "Start Reading");
    const passages = [
      [1, 13],
      [14, 26],
      [27, 40],
    ];
    for (const [index, [first, last]] of passages.entries()) {
      if (index > 0) await byId(session, `nav-block-${index}`).click();
      await waitFor(() => exists(session, `#q-${first}`), `passage ${index + 1}`);
      for (let number = first; number <= last; number += 1) {
        const right = key.get(number);
        // True/False/Not Given (1–7) all wrong, everything else right.
        const given = number <= 7 ? (right === "TRUE" ? "FALSE" : "TRUE") : right;
        await answer(session, number, given);
      }
    }
    await handIn(session, "Reading");
    const attempt = await waitFor(
      async () => (await library(session)).practice[0]?.scores?.reading,
      "the Reading score",
    );
    assert.equal(attempt.raw, 33);

    const skills = await waitFor(
      async () => (await session.findElements(By.id("results-skills")))[0],
      "the results screen",
    );
    await skills.click();
    await waitFor(() => exists(session, "#skills-reading tbody tr"), "the Reading rows");
    const first = session.findElement(By.css("#skills-reading tbody tr"));
    assert.equal(await first.getAttribute("data-kind"), "tfng");
    assert.match(await first.getText(), /True \/ False \/ Not Given\s+0%/);
    assert.match(
      await text(session, "#skills-recommendation"),
      /Reading, True \/ False \/ Not Given: you miss about 7 questions a test/,
    );
    assert.match(
      await text(session, "#skills-recommendation"),
      /Passage 1 \(A short history of the pencil\): questions 1–7/,
    );
    assert.match(await text(session, "#skills-one"), /Trends need a second test/);
    await audit(session, ".skills", "skills");

    // The advice's button opens the catalogue with Reading and relaxed conditions chosen.
    await byId(session, "skills-practice").click();
    await waitFor(() => exists(session, `#start-${TEST}`), "the practice catalogue");
    const chosen = await session.executeScript(
      `return [...document.querySelectorAll("input[type=radio]:checked")].map((input) => input.id)`,
    );
    // The other tests' cards keep their own first choices; only the advised test's are preset.
    const ours = chosen.filter((id) => id.includes(`-${TEST}-`));
    assert.deepEqual(ours.sort(), [`conditions-${TEST}-relaxed`, `scope-${TEST}-reading`]);
  });

  it("opens from the sidebar by the keyboard and empties when the attempt is deleted", async () => {
    const { session } = app;
    const item = (label) =>
      session.findElement(
        By.xpath(`//nav//button[.//span[contains(@class, 'label') and normalize-space(.)='${label}']]`),
      );
    const focusedLabel = () =>
      session.executeScript("return document.activeElement?.querySelector('.label')?.textContent.trim() ?? ''");
    await item("Home").click();
    await waitFor(() => exists(session, "#home-latest"), "the home screen");
    // From the Home item, Tab goes through the sidebar to the Skills item.
    await session.executeScript("arguments[0].focus()", await item("Home"));
    for (let step = 0; step < 6 && (await focusedLabel()) !== "Skills"; step += 1) {
      await session.actions().sendKeys(Key.TAB).perform();
    }
    assert.equal(await focusedLabel(), "Skills");
    await session.actions().sendKeys(Key.ENTER).perform();
    await waitFor(() => exists(session, "#skills-reading"), "the Skills screen");

    await item("Results").click();
    const row = await waitFor(
      async () => (await session.findElements(By.css("#history-list li[data-kind='practice']")))[0],
      "the row",
    );
    await row.findElement(By.css(".delete")).click();
    await item("Skills").click();
    await waitFor(() => exists(session, "#skills-empty"), "the empty Skills screen");
    assert.equal(await exists(session, "#skills-reading"), false);
  });
});
