// The scripts that are run as programs run, or fail with a message, however they are
// reached: a checkout behind a symbolic link once made the display starter take itself
// for imported, run nothing and exit 0, and with it ./test and the host benchmark.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";

const e2e = dirname(dirname(fileURLToPath(import.meta.url)));

describe("scripts run as programs", () => {
  it("run their command, or say what is wrong, when reached through a symbolic link", () => {
    const scratch = mkdtempSync(join(tmpdir(), "diraz-e2e-link-"));
    try {
      const linked = join(scratch, "e2e");
      symlinkSync(e2e, linked);
      const display = join(linked, "display.mjs");
      const ran = spawnSync(process.execPath, [display, "--", process.execPath, "-e", "process.exit(7)"]);
      assert.equal(ran.status, 7, ran.stderr.toString());
      const unused = spawnSync(process.execPath, [display], { encoding: "utf8" });
      assert.equal(unused.status, 1);
      assert.match(unused.stderr, /usage: node e2e\/display\.mjs/);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });
});
