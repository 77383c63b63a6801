// Handing a whole room test in from the sitting screen: the centre hands in what is left and
// the application moves on to the results, with no failure shown for the hand-in that worked.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { waitFor } from "../harness.mjs";
import { centreBinary, exists, handIn, libraryRooms, roomSitting } from "./support.mjs";

describe("handing in the whole room test", { skip: !existsSync(centreBinary) && "no reference centre built" }, () => {
  const code = "CV-6202";
  const sitting = roomSitting("whole", {
    centreName: "Hand-in Centre",
    candidate: { id: "e2e-whole", name: "Malika Tursunova" },
    token: "e2e-whole-4c9d21",
    room: { code, title: "Mock handed in early", sections: ["reading", "writing"] },
    start: "Start Reading",
  });

  it("hands the rest in on the centre and lands on the results", async () => {
    const { session } = sitting.app;
    await handIn(session, "Reading");
    const whole = await waitFor(
      async () => (await session.findElements(By.id("sitting-hand-in-all")))[0],
      "the sitting screen",
    );
    await whole.click();
    const confirm = await waitFor(
      async () => (await session.findElements(By.id("sitting-hand-in-all-confirm")))[0],
      "the confirmation",
    );
    await confirm.click();
    await waitFor(() => exists(session, "#results-waiting, #results-tab-overview"), "the results screen");
    assert.equal(await exists(session, "#sitting-error"), false);
    const entry = await waitFor(async () => {
      const found = (await libraryRooms(session)).find((room) => room.code === code);
      return found?.attempt.status !== "in_progress" && found;
    }, "the handed-in attempt in the library");
    assert.deepEqual(
      entry.attempt.sections.map((item) => item.state),
      ["submitted", "submitted"],
    );
  });
});
