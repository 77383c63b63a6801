// What must never cost the student's work, on the real window: a navigation started
// outside the page, a web process that dies, a second launch on the same data folder,
// and a library file with one bad byte.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { binary, call, root, waitFor } from "../harness.mjs";
import { descendantNamed as descendant, gone } from "../processes.mjs";
import { createAttempt, inEnglish, openCatalogue, savedAttempt, shown, withApp } from "./support.mjs";

const uz = JSON.parse(readFileSync(join(root, "ui", "assets", "i18n", "uz.json"), "utf8"));

/** The application's top-level windows, as the window manager lists them. */
function appWindows() {
  return execFileSync("wmctrl", ["-l"], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line.includes("Corvantel DIRAZ"));
}

/** Asks the window manager to close the process's window, as the desktop's close button does. */
function closeFromDesktop(pid) {
  const line = execFileSync("wmctrl", ["-l", "-p"], { encoding: "utf8" })
    .split("\n")
    .find((row) => row.split(/\s+/)[2] === String(pid));
  assert.ok(line, `a window of process ${pid}`);
  execFileSync("wmctrl", ["-i", "-c", line.split(/\s+/)[0]]);
}

describe("keeping the student's work", () => {
  it("stays on the application when something outside the page navigates the view", async () => {
    await withApp({}, async (app) => {
      const { session } = app;
      await shown(session);
      // WebDriver's navigate goes through the same policy as a dropped file or link;
      // a refused load never finishes, so the driver is told not to wait long for it.
      await session.manage().setTimeouts({ pageLoad: 3000 });
      await session.get("http://127.0.0.1:9/answers.html").catch(() => undefined);
      await session.executeScript("location.href = 'file:///etc/hostname'");
      await session.executeScript("window.open('https://example.com/', '_blank')");
      const href = await waitFor(() => session.executeScript("return location.href"), "the page to answer");
      assert.match(href, /^diraz:\/\/app\//);
      assert.equal((await session.findElements(By.css("#root .shell"))).length, 1);
      assert.equal((await session.getAllWindowHandles()).length, 1);
      assert.equal((await call(session, "boot")).ok, true);
    });
  });

  it("loads the application again when its web process is killed, and still closes from the desktop", async () => {
    await withApp({}, async (app) => {
      const { session, driver } = app;
      await shown(session);
      const host = descendant(driver.pid, "corvantel-diraz");
      const web = descendant(host, "WebKitWebProces");
      assert.ok(host && web, "the application and its web process");
      // The driver gives up its session with the page; the window is watched from outside.
      process.kill(web, "SIGKILL");
      const again = await waitFor(() => {
        const next = descendant(host, "WebKitWebProces");
        return next !== web ? next : undefined;
      }, "a new web process for the reloaded page");
      assert.ok(!gone(again) && !gone(host));
      assert.equal(appWindows().length, 1);

      const started = Date.now();
      closeFromDesktop(host);
      await waitFor(() => gone(host), "the application to exit", 5000);
      assert.ok(Date.now() - started < 5000);
      assert.doesNotMatch(driver.stderrText(), /ERROR \*\*|CRITICAL/);
    });
  });

  it("closes a window whose page hangs within a few seconds of the desktop's close", async () => {
    await withApp({}, async (app) => {
      const { session, driver } = app;
      await shown(session);
      const host = descendant(driver.pid, "corvantel-diraz");
      const web = descendant(host, "WebKitWebProces");
      process.kill(web, "SIGSTOP");
      try {
        const started = Date.now();
        closeFromDesktop(host);
        await waitFor(() => gone(host), "the application to exit", 5000);
        assert.ok(Date.now() - started < 5000);
      } finally {
        if (!gone(web)) process.kill(web, "SIGKILL");
      }
    });
  });

  it("brings the first window forward when launched again on the same data folder, and exits 0", async () => {
    await withApp({}, async (app) => {
      const { session, dataDir } = app;
      await shown(session);
      assert.equal(appWindows().length, 1);
      const second = spawn(binary, [], {
        env: { ...process.env, CORVANTEL_DIRAZ_DIR: dataDir },
        stdio: "ignore",
      });
      const code = await new Promise((resolve) => second.on("exit", (exitCode) => resolve(exitCode)));
      assert.equal(code, 0);
      assert.equal(appWindows().length, 1);
      assert.equal((await call(session, "boot")).ok, true);
      // Printing the version is not held back by the open window.
      const version = execFileSync(binary, ["--version"], { env: { ...process.env, CORVANTEL_DIRAZ_DIR: dataDir } });
      assert.match(String(version), /^Corvantel DIRAZ /);
    });
  });

  it("puts a library file with one bad byte aside, says so, and saves the new attempt", async () => {
    const dataDir = mkdtempSync(join(tmpdir(), "diraz-e2e-"));
    const bad = Buffer.concat([
      Buffer.from('{"format":"diraz.library","version":1,"practice":[],"rooms":[],"note":"Caf'),
      Buffer.from([0xe9]),
      Buffer.from('"}'),
    ]);
    writeFileSync(join(dataDir, "diraz-library.json"), bad);
    try {
      await withApp({ dataDir }, async (app) => {
        const { session } = app;
        await shown(session);
        const dialog = await waitFor(
          async () => (await session.findElements(By.css("[role='dialog']")))[0],
          "the notice",
        );
        const words = await waitFor(async () => (await dialog.getText()) || undefined, "the notice to fade in");
        assert.ok(words.includes(uz.keeping.title), words);
        assert.ok(words.includes(uz.keeping.moved), words);
        assert.ok(words.includes(uz.keeping.openFolder), words);
        await (await dialog.findElement(By.xpath(`.//button[normalize-space(.)='${uz.keeping.continue}']`))).click();
        await waitFor(
          async () => (await session.findElements(By.css("[role='dialog']"))).length === 0,
          "the notice to close",
        );

        await inEnglish(session);
        await openCatalogue(session);
        await createAttempt(session, "reading", "relaxed");
        const attempt = await savedAttempt(session, (first) => first.sections.includes("reading"), "the new attempt");
        const onDisk = JSON.parse(readFileSync(join(dataDir, "diraz-library.json"), "utf8"));
        assert.equal(onDisk.practice[0].id, attempt.id);

        const kept = readdirSync(dataDir).filter((name) => name.startsWith("diraz-library.unreadable-"));
        assert.equal(kept.length, 1);
        assert.deepEqual(readFileSync(join(dataDir, kept[0])), bad);
      });
    } finally {
      rmSync(dataDir, { recursive: true, force: true });
      assert.equal(existsSync(dataDir), false);
    }
  });
});
