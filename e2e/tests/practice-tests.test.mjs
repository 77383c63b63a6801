// The practice catalogue holds a card for every test written in ui/assets/practice/,
// and the second Academic test is sat in the real window: its Reading, relaxed, with
// every answer taken from its package's key except three deliberately wrong ones,
// handed in and marked 37 out of 40.

import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { launch, root, waitFor } from "../harness.mjs";
import { byId, createAttempt, exists, handIn, inEnglish, library, openCatalogue, pick, startNext } from "./support.mjs";

const SECOND = "academic-2";

/** The tests written in ui/assets/practice/: id to title, as their test.txt gives them. */
function writtenTests() {
  const folder = join(root, "ui/assets/practice");
  const tests = new Map();
  for (const name of readdirSync(folder).sort()) {
    const header = join(folder, name, "test.txt");
    if (!existsSync(header)) continue;
    const title = /^title:\s*(.+)$/m.exec(readFileSync(header, "utf8"))?.[1];
    tests.set(name, title);
  }
  return tests;
}

/** The Reading key of a test in the centre's data set: first question number to the answer to give. */
function readingKey(id) {
  const test = JSON.parse(readFileSync(join(root, `reference-centre/data/${id}.json`), "utf8"));
  const key = new Map();
  for (const group of test.reading.passages.flatMap((passage) => passage.groups))
    for (const question of group.questions) {
      if (question.numbers) key.set(question.numbers[0], { letters: question.answer });
      else key.set(question.number, Array.isArray(question.answer) ? question.answer[0] : question.answer);
    }
  return key;
}

/** Answers one question: letters of a multiple choice, a verdict or letter, a drop-down, or a gap. */
async function answer(session, number, value) {
  const field = byId(session, `q-${number}`);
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

describe("practice tests in the catalogue", () => {
  let app;

  before(async () => {
    app = await launch();
    await inEnglish(app.session);
  });
  after(async () => {
    await app?.quit();
  });

  it("shows a card for every written test, with its title", async () => {
    const { session } = app;
    await openCatalogue(session);
    const written = writtenTests();
    assert.ok(written.has(SECOND), "Academic Practice Test 2 is written");
    const cards = await session.findElements(By.css("article.test"));
    assert.equal(cards.length, written.size);
    for (const [id, title] of written) {
      await waitFor(() => exists(session, `#start-${id}`), `the card of ${id}`);
      const card = session.findElement(By.xpath(`//article[contains(@class, 'test')][.//*[@id='start-${id}']]`));
      assert.match(await card.getText(), new RegExp(title), id);
    }
  });

  it("sits Academic Practice Test 2's Reading, relaxed, and marks it from its key", async () => {
    const { session } = app;
    const key = readingKey(SECOND);
    await createAttempt(session, "reading", "relaxed", SECOND);
    await startNext(session, "Start Reading");
    // Wrong on purpose: a verdict, a heading and a gap.
    const wrong = new Map([
      [2, "TRUE"],
      [15, "ii"],
      [24, "burned"],
    ]);
    const passages = [
      [1, 13],
      [14, 26],
      [27, 40],
    ];
    for (const [index, [first, last]] of passages.entries()) {
      if (index > 0) await byId(session, `nav-block-${index}`).click();
      await waitFor(() => exists(session, `#q-${first}`), `passage ${index + 1}`);
      for (let number = first; number <= last; number += 1) {
        if (!key.has(number)) continue;
        await answer(session, number, wrong.get(number) ?? key.get(number));
      }
    }
    await handIn(session, "Reading");
    const reading = await waitFor(
      async () => (await library(session)).practice[0]?.scores?.reading,
      "the Reading score",
    );
    assert.equal((await library(session)).practice[0]?.testId, SECOND);
    assert.equal(reading.raw, 37);
  });
});
