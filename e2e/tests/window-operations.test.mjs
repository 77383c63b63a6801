// The page's window operations on the real window: maximise, full screen, minimise and
// the close request that the page may veto.

import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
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

  it("enters and leaves full screen", async () => {
    const { session } = app;
    await call(session, "shell", "window.set_fullscreen", { on: true });
    await waitFor(async () => (await state(session)).fullscreen, "full screen");
    await call(session, "shell", "window.set_fullscreen", { on: false });
    await waitFor(async () => !(await state(session)).fullscreen, "windowed");
  });

  it("delivers a guarded close request to the page, which may veto it", async () => {
    const { session } = app;
    await session.executeScript(
      `window.__closeRequests = 0;
       window.addEventListener("diraz:close-requested", () => { window.__closeRequests += 1; });`,
    );
    await call(session, "shell", "window.set_close_guard", { on: true });
    await call(session, "shell", "window.close");
    await waitFor(async () => (await session.executeScript("return window.__closeRequests")) === 1, "the request");
    // The page did not destroy the window: it stays.
    assert.equal((await state(session)).visible, true);
  });

  it("closes when the page destroys the window", async () => {
    const { session, driver } = app;
    const closed = new Promise((resolve) => driver.once("exit", resolve));
    await call(session, "shell", "window.destroy").catch(() => undefined);
    // The application process ends with its window; the driver notices its browser is gone.
    await waitFor(async () => {
      try {
        await session.executeScript("return 1");
        return false;
      } catch {
        return true;
      }
    }, "the window to close");
    assert.ok(closed);
    assert.ok(existsSync(app.dataDir));
  });
});
