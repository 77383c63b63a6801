// The hand-in receipt of a room section in the real window: after Reading is handed in
// to a healthy centre, the sitting screen shows the section, how many answers the
// centre acknowledged, when, and a code that is the one the centre itself reports for
// what it stored; once the room is finished the results screen shows it again.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { root, waitFor } from "../harness.mjs";
import { centreBinary, handIn, libraryRooms, pick, roomSitting, startNext } from "./support.mjs";

const en = JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", "en.json"), "utf8"));
const TOKEN = "e2e-receipt-7b2e51";
const CODE = "CV-6200";

describe(
  "the hand-in receipt of a room section",
  { skip: !existsSync(centreBinary) && "no reference centre built" },
  () => {
    const sitting = roomSitting("receipt", {
      centreName: "Receipt Centre",
      candidate: { id: "e2e-receipt", name: "Bekzod Tursunov" },
      token: TOKEN,
      room: { code: CODE, title: "Mock with receipts", sections: ["reading", "writing"] },
      start: "Start Reading",
    });

    const entry = async () => (await libraryRooms(sitting.app.session)).find((room) => room.code === CODE);

    /** The receipt code the centre reports for a section of the joined attempt. */
    async function centreReceipt(section) {
      // The library on disk follows the page's changes a moment later.
      const attemptId = await waitFor(async () => (await entry())?.attemptId, "the room's attempt in the library");
      const response = await fetch(`${sitting.centre.base}public/apps/diraz/attempts/${attemptId}/`, {
        headers: { Authorization: `License ${TOKEN}` },
      });
      assert.equal(response.status, 200);
      const { data } = await response.json();
      return data.sections.find((item) => item.section === section).receipt;
    }

    /** The receipt line of a section once it is shown, as text. */
    const receiptLine = (section) =>
      waitFor(async () => {
        const [line] = await sitting.app.session.findElements(By.id(`receipt-${section}`));
        return line ? (await line.getText()).replace(/\s+/g, " ") : null;
      }, `the ${section} receipt`);

    it("shows the section, the answers, the time and the centre's own code after a hand-in", async () => {
      const { session } = sitting.app;
      await pick(session, 1, "TRUE");
      await pick(session, 2, "FALSE");
      await pick(session, 3, "NOT GIVEN");
      await handIn(session, "Reading");

      const line = await receiptLine("reading");
      const code = await centreReceipt("reading");
      assert.match(code, /^[0-9a-f]{8}$/);
      // The receipt is kept in the library's room entry as well as shown.
      const receipt = await waitFor(async () => (await entry()).work.reading?.receipt, "the receipt in the library");
      assert.equal(receipt.code, code);
      assert.equal(receipt.answers, 3);
      const at = new Date(receipt.at);
      assert.ok(Math.abs(Date.now() - at.getTime()) < 10 * 60_000, `the receipt time ${at.toISOString()}`);
      assert.ok(line.startsWith(en.sections.reading.name), line);
      assert.ok(line.includes(en.receipt.answers.other.replace("{n}", "3")), line);
      assert.ok(line.includes(en.receipt.code.replace("{code}", code.toUpperCase())), line);
      // The time is shown in the clock's own words; its minutes are enough to recognise it.
      const minutes = String(at.getMinutes()).padStart(2, "0");
      assert.match(line, new RegExp(`\\b\\d{1,2}:${minutes}\\b`));
    });

    it("shows the receipt again on the results screen once the room is finished", async () => {
      const { session } = sitting.app;
      const shown = await receiptLine("reading");
      await startNext(session, "Start Writing");
      await handIn(session, "Writing");
      await waitFor(
        async () => (await session.findElements(By.css(".hand-ins [data-testid='receipts']"))).length > 0,
        "the results screen's receipts",
      );
      assert.equal(await receiptLine("reading"), shown);
      assert.ok((await receiptLine("reading")).includes((await centreReceipt("reading")).toUpperCase()));
    });
  },
);
