// The practice catalogue holds a card for every test written in ui/assets/practice/,
// and the second Academic test is sat in the real window: its Reading, relaxed, with
// every answer taken from its package's key except three deliberately wrong ones,
// handed in and marked 37 out of 40.

import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { root, waitFor } from "../harness.mjs";
import { readingScore, appInEnglish, createAttempt, exists, openCatalogue, startNext } from "./support.mjs";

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

describe("practice tests in the catalogue", () => {
  const app = appInEnglish();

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
    await createAttempt(session, "reading", "relaxed", SECOND);
    await startNext(session, "Start Reading");
    // Wrong on purpose: a verdict, a heading and a gap.
    const wrong = new Map([
      [2, "TRUE"],
      [15, "ii"],
      [24, "burned"],
    ]);
    const reading = await readingScore(session, SECOND, wrong);
    assert.equal(reading.raw, 37);
  });
});
