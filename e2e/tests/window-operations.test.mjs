// The page's window operations on the real window: maximise, full screen, minimise and
// the close request that the page may veto.

import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { By } from "selenium-webdriver";
import { call, launch, waitFor } from "../harness.mjs";

const state = async (session) => (await call(session, "shell", "window.state")).value;

describe("window operations", () => {
  let app;
  before(async () => {
    app = await launch();
    await waitFor(async () => (await state(app.session)).visible, "the window to show");
  });
  after(async () => {
    await app?.quit();
  });

  it("starts at its configured size", async () => {
    const { width, height } = await state(app.session);
    assert.deepEqual({ width, height }, { width: 1440, height: 900 });
  });

  it("maximises and restores", async () => {
    const { session } = app;
    await call(session, "shell", "window.toggle_maximize");
    await waitFor(async () => (await state(session)).maximized, "maximised");
    await call(session, "shell", "window.toggle_maximize");
    await waitFor(async () => !(await state(session)).maximized, "restored");
  });

  it("maximises and restores from the title bar's button", async () => {
    const { session } = app;
    await waitFor(
      () => session.executeScript("return document.getElementById('splash') === null"),
      "the splash to end",
    );
    const button = await waitFor(
      async () => (await session.findElements(By.css(".titlebar .window-button:not(.close)")))[1],
      "the window buttons",
    );
    const width = () => session.executeScript("return window.innerWidth");
    const restoredWidth = await width();
    await button.click();
    await waitFor(async () => (await state(session)).maximized, "maximised");
    // The window manager reports the state before the page has its new size; a click
    // before then would be aimed where the button was.
    await waitFor(async () => (await width()) !== restoredWidth, "the page to take the maximised size");
    await button.click();
    await waitFor(async () => !(await state(session)).maximized, "restored");
  });

  it("enters and leaves full screen", async () => {
    const { session } = app;
    await call(session, "shell", "window.set_fullscreen", { on: true });
    await waitFor(async () => (await state(session)).fullscreen, "full screen");
    await call(session, "shell", "window.set_fullscreen", { on: false });
    await waitFor(async () => !(await state(session)).fullscreen, "windowed");
  });

  it("delivers the window's close request to the page, which saves and closes", async () => {
    const { session, dataDir } = app;
    const text = '{"format":"diraz.library","version":1,"practice":[],"rooms":[]}';
    assert.equal((await call(session, "saveLibrary", text)).ok, true);
    // The desktop's close goes through the page's handler, which saves and destroys the window.
    await call(session, "shell", "window.close").catch(() => undefined);
    await waitFor(async () => {
      try {
        await session.executeScript("return 1");
        return false;
      } catch {
        return true;
      }
    }, "the window to close");
    assert.equal(readFileSync(join(dataDir, "diraz-library.json"), "utf8").length > 0, true);
  });
});
