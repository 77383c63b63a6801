// A room whose closing time passes while the student is on the sitting screen: the centre
// has handed the whole test in, so it refuses the start of the next section; the screen
// re-reads the attempt and moves on to the results instead of offering the section again.

import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { waitFor } from "../harness.mjs";
import { centreBinary, exists, handIn, libraryRooms, roomSitting } from "./support.mjs";

describe(
  "a start the centre refuses because the room has closed",
  { skip: !existsSync(centreBinary) && "no reference centre built" },
  () => {
    const code = "CV-6101";
    const sitting = roomSitting("closed", ({ stateDir }) => {
      writeFileSync(join(stateDir, "clock"), String(Date.now()));
      return {
        centreName: "Closing Centre",
        candidate: { id: "e2e-closed", name: "Jasur Aliev" },
        token: "e2e-closed-7b2e0f",
        room: { code, title: "Mock that closes", sections: ["reading", "writing"], closes_in_minutes: 90 },
        start: "Start Reading",
        centreArgs: ["--clock-file", join(stateDir, "clock")],
      };
    });
    const clockFile = join(sitting.stateDir, "clock");

    it("re-reads the attempt and moves on to the results instead of offering Writing again", async () => {
      const { session } = sitting.app;
      await handIn(session, "Reading");
      const start = await waitFor(
        async () => (await session.findElements(By.id("sitting-start")))[0],
        "the sitting screen",
      );
      await waitFor(async () => (await start.getText()) === "Start Writing", "Writing next");
      // The room closes while the student reads the instructions: the centre hands the whole test in.
      writeFileSync(clockFile, String(Date.now() + 91 * 60_000));
      await start.click();
      await waitFor(() => exists(session, "#results-waiting, #results-tab-overview"), "the results screen");
      assert.equal(await exists(session, "#sitting-start"), false);
      // The library on disk catches up with the attempt as re-read.
      const entry = await waitFor(async () => {
        const found = (await libraryRooms(session)).find((room) => room.code === code);
        return found?.attempt.status !== "in_progress" && found;
      }, "the handed-in attempt in the library");
      assert.equal(entry.attempt.sections.find((item) => item.section === "writing").state, "submitted");
    });
  },
);
