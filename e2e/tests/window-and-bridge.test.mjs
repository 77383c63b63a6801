// The executable in a real window: start-up, the command bridge and the page's policy.

import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { setTimeout as delay } from "node:timers/promises";
import { binary, call, launch, rawCommand, waitFor } from "../harness.mjs";

describe("window and command bridge", () => {
  let app;
  before(async () => {
    app = await launch();
  });
  after(async () => {
    await app?.quit();
  });

  it("shows the window once however often app_ready comes", async () => {
    const { session } = app;
    await waitFor(async () => (await call(session, "shell", "window.state")).value.visible, "the window to show");
    assert.equal((await call(session, "ready")).ok, true);
    const again = await rawCommand(session, "app_ready");
    assert.deepEqual(again, { status: 200, text: "null" });
    // Past the 2.5-second fallback the timer must not show it a second time either.
    await waitFor(async () => {
      const timing = await session.executeScript("return performance.now()");
      return timing > 3000;
    }, "the fallback timer to pass");
    await delay(200);
    const state = (await call(session, "shell", "window.state")).value;
    assert.equal(state.visible, true);
    assert.equal(state.shows, 1);
    assert.ok(state.width >= 1100 && state.height >= 680, `window is ${state.width}×${state.height}`);
  });

  it("answers boot with the boot info in member order", async () => {
    const { session, dataDir } = app;
    const reply = await rawCommand(session, "boot");
    assert.equal(reply.status, 200);
    const info = JSON.parse(reply.text);
    assert.deepEqual(Object.keys(info), ["version", "platform", "os", "arch", "data_dir", "library_path"]);
    assert.equal(info.version, "2.0.0");
    assert.equal(info.platform, "linux");
    assert.equal(info.arch, "x86_64");
    assert.equal(info.data_dir, dataDir);
    assert.equal(info.library_path, join(dataDir, "diraz-library.json"));
  });

  it("saves a library through the bridge and loads it back byte for byte", async () => {
    const { session, dataDir } = app;
    assert.deepEqual(await call(session, "loadLibrary"), { ok: true, value: null });
    const text = JSON.stringify({
      format: "diraz.library",
      version: 1,
      practice: [{ id: "a", testTitle: "Oʻzbekcha — Русский ✓ \u2028 😀", answers: { 1: "  spaced  " } }],
      rooms: [],
    });
    assert.equal((await call(session, "saveLibrary", text)).ok, true);
    assert.deepEqual(await call(session, "loadLibrary"), { ok: true, value: text });
    assert.equal(readFileSync(join(dataDir, "diraz-library.json"), "utf8"), text);
    assert.deepEqual(await call(session, "saveLibrary", "{"), { ok: false, value: "library_invalid" });
    assert.equal(readFileSync(join(dataDir, "diraz-library.json"), "utf8"), text);
  });

  it("refuses unknown and wrong-case commands, and malformed arguments", async () => {
    const { session } = app;
    for (const name of ["no_such_command", "Boot", "BOOT", "library_Load"]) {
      const reply = await rawCommand(session, name);
      assert.equal(reply.status, 404, name);
      assert.match(reply.text, /unknown command/);
    }
    const missing = await rawCommand(session, "library_save", "{}");
    assert.equal(missing.status, 422);
    assert.match(missing.text, /contents/);
    const wrongType = await rawCommand(session, "library_save", '{"contents": 42}');
    assert.equal(wrongType.status, 422);
    const notJson = await rawCommand(session, "library_save", "{oops");
    assert.equal(notJson.status, 400);
  });

  it("carries raw bytes to the host and refuses what is not a PDF", async () => {
    const { session } = app;
    const notPdf = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.dirazBridge.savePdf("x", new TextEncoder().encode("%PD"), { title: "t", label: "l", reveal: false })
         .then((v) => done({ ok: true, v }), (e) => done({ ok: false, v: e.code }));`,
    );
    assert.deepEqual(notPdf, { ok: false, v: "not_a_pdf" });
    const asJson = await rawCommand(session, "save_pdf", '{"bytes": "%PDF"}');
    assert.deepEqual(asJson, { status: 422, text: "expected_bytes" });
  });

  it("carries large byte replies to the page whole, through the module in the web process", async () => {
    const { session } = app;
    await checkLargeReplies(session, true);
  });

  it("carries large byte replies in pieces when the web process has no module of ours", async () => {
    // The executable alone, away from its build folder, finds no module.
    const lone = mkdtempSync(join(tmpdir(), "diraz-e2e-lone-"));
    copyFileSync(binary, join(lone, "corvantel-diraz"));
    chmodSync(join(lone, "corvantel-diraz"), 0o755);
    const alone = await launch({ executable: join(lone, "corvantel-diraz") });
    try {
      await waitFor(() => alone.session.executeScript("return !!window.dirazBridge"), "the bridge");
      await checkLargeReplies(alone.session, false);
    } finally {
      await alone.quit();
      rmSync(lone, { recursive: true, force: true });
    }
  });

  it("starts, and carries large replies whole, when HOME names a folder that does not exist", async () => {
    // As on some kiosk and service accounts. The window once ended with a segmentation
    // fault while it set up the web process's module. The driver makes the folder when it
    // is given the same HOME, so only the application is given it, by a starter script.
    const scratch = mkdtempSync(join(tmpdir(), "diraz-e2e-nohome-"));
    const home = join(scratch, "home");
    const starter = join(scratch, "start");
    writeFileSync(starter, `#!/bin/sh\nHOME='${home}' exec '${binary}' "$@"\n`, { mode: 0o755 });
    const homeless = await launch({ executable: starter });
    try {
      await waitFor(() => homeless.session.executeScript("return !!window.dirazBridge"), "the bridge");
      assert.equal((await rawCommand(homeless.session, "boot")).status, 200);
      await checkLargeReplies(homeless.session, true);
    } finally {
      await homeless.quit();
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  it("keeps the upload slots open at once within a bound", async () => {
    // Its own window: the slots it leaves open wait out their minute.
    const own = await launch();
    try {
      await waitFor(() => own.session.executeScript("return !!window.dirazBridge"), "the bridge");
      const replies = await own.session.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const open = (size) => fetch("/ipc/.upload/save_pdf?size=" + size, { method: "POST" })
           .then(async (r) => [r.status, r.ok ? typeof (await r.json()).token : await r.text()]);
         (async () => {
           const replies = [];
           for (const size of [32, 32, 32, 32, 32].map((m) => m * 1024 * 1024)) replies.push(await open(size));
           replies.push(await open(1));
           return replies;
         })().then(done, (e) => done(String(e)));`,
      );
      const slot = [200, "string"];
      const full = [429, "uploads_full"];
      assert.deepEqual(replies, [slot, slot, slot, slot, full, full]);
    } finally {
      await own.quit();
    }
  });

  it("takes a large body only as whole, non-overlapping pieces of a slot for a command that takes bytes", async () => {
    const { session } = app;
    const steps = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const post = (path, body, headers = {}) =>
         fetch("/ipc/" + path, { method: "POST", headers, body }).then(async (r) => [r.status, await r.text()]);
       (async () => {
         const steps = {};
         steps.jsonCommand = await post(".upload/library_save?size=8");
         steps.noSize = await post(".upload/save_pdf?size=0");
         steps.tooLarge = await post(".upload/save_pdf?size=" + (32 * 1024 * 1024 + 1));
         steps.unknownSlot = await post(".body/no-such-slot?start=0&end=1", new Uint8Array(1));
         const [, slot] = await post(".upload/save_pdf?size=8");
         const body = ".body/" + JSON.parse(slot).token;
         const command = (extra) =>
           post("save_pdf", extra, { "Content-Type": "application/octet-stream", "x-name": "x", "x-title": "x",
             "x-label": "x", "x-reveal": "0", "x-diraz-upload": JSON.parse(slot).token });
         steps.shortPiece = await post(body + "?start=0&end=4", new Uint8Array(3));
         steps.longPiece = await post(body + "?start=0&end=4", new Uint8Array(5));
         steps.firstHalf = await post(body + "?start=0&end=4", new TextEncoder().encode("NOPE"));
         steps.overlap = await post(body + "?start=2&end=6", new Uint8Array(4));
         steps.pastEnd = await post(body + "?start=4&end=9", new Uint8Array(5));
         steps.beforeFull = await command();
         steps.secondHalf = await post(body + "?start=4&end=8", new Uint8Array(4));
         steps.withOwnBody = await command(new Uint8Array(1));
         steps.whole = await command();
         steps.again = await command();
         return steps;
       })().then(done, (e) => done(String(e)));`,
    );
    assert.deepEqual(steps, {
      jsonCommand: [404, "no command takes raw bytes by that name"],
      noSize: [400, "bad size"],
      tooLarge: [413, "the request body of command save_pdf is larger than 33554432 bytes"],
      unknownSlot: [404, "upload_expired"],
      shortPiece: [400, "the piece does not fill its range"],
      longPiece: [400, "the piece does not fill its range"],
      firstHalf: [200, "null"],
      overlap: [400, "bad range"],
      pastEnd: [400, "bad range"],
      beforeFull: [400, "the request body could not be read"],
      secondHalf: [200, "null"],
      withOwnBody: [400, "the request body could not be read"],
      // The host read the whole body: it checked its first bytes and refused it.
      whole: [422, "not_a_pdf"],
      again: [400, "the request body could not be read"],
    });
  });

  it("runs only the page's own inline scripts", async () => {
    const { session } = app;
    const result = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__injected = false;
       const violations = [];
       document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
       const s = document.createElement("script");
       s.textContent = "window.__injected = true";
       document.body.appendChild(s);
       const b = document.createElement("button");
       b.setAttribute("onclick", "window.__injected = true");
       document.body.appendChild(b);
       b.click();
       let evaluated = false;
       try { evaluated = eval("true"); } catch (e) { evaluated = false; }
       setTimeout(() => done({ injected: window.__injected, evaluated, violations, splash: !!window.__splash }), 100);`,
    );
    assert.equal(result.injected, false);
    assert.equal(result.evaluated, false);
    assert.equal(result.splash, true, "the page's own inline scripts ran");
    assert.ok(result.violations.length >= 1);
  });

  it("serves only the files of the asset table", async () => {
    const { session } = app;
    const statuses = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.all(["/index.html", "/favicon.svg", "/../etc/passwd", "/%2e%2e/etc/passwd", "/assets/", "/nope.js"]
         .map((p) => fetch(p).then((r) => [p, r.status, r.headers.get("Content-Type")], () => [p, 0, null])))
         .then(done);`,
    );
    const byPath = Object.fromEntries(statuses.map(([p, s, t]) => [p, { s, t }]));
    assert.equal(byPath["/index.html"].s, 200);
    assert.match(byPath["/index.html"].t, /^text\/html/);
    assert.equal(byPath["/favicon.svg"].t, "image/svg+xml");
    for (const p of ["/%2e%2e/etc/passwd", "/assets/", "/nope.js"]) assert.equal(byPath[p].s, 404, p);
  });
});

/**
 * Fetches a small and a large file through the bridge and checks every byte; checks how
 * the large reply travelled (whole through the module, or in pieces); and that a stale
 * piece is refused.
 */
async function checkLargeReplies(session, delivered) {
  const files = new Map([
    ["/small.bin", randomBytes(1000)],
    ["/large.bin", randomBytes(5 * 1024 * 1024 + 7)],
  ]);
  const server = createServer((request, response) => {
    const body = files.get(request.url);
    response.writeHead(body ? 200 : 404, { "Content-Type": "application/octet-stream" });
    response.end(body ?? "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    for (const [path, body] of files) {
      const digest = await session.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.dirazBridge.media(arguments[0])
           .then((b) => crypto.subtle.digest("SHA-256", b))
           .then((d) => done(Array.from(new Uint8Array(d), (x) => x.toString(16).padStart(2, "0")).join("")),
                 (e) => done("error " + e.code));`,
        base + path,
      );
      assert.equal(digest, createHash("sha256").update(body).digest("hex"), path);
    }
    // The announcement says which way the bytes went; a delivered reply waits in the
    // page's store until the bridge takes it.
    const announced = await session.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       fetch("/ipc/media_fetch", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ url: arguments[0] }) })
         .then((r) => r.json())
         .then((a) => {
           const waiting = window.__dirazBytes?.get(a.token)?.byteLength ?? 0;
           window.__dirazBytes?.delete(a.token);
           done({ delivered: a.delivered === true, waiting });
         });`,
      base + "/large.bin",
    );
    assert.deepEqual(announced, { delivered, waiting: delivered ? 5 * 1024 * 1024 + 7 : 0 });
    assert.deepEqual(await call(session, "media", base + "/missing.bin"), { ok: false, value: "media_unavailable" });
  } finally {
    server.close();
  }
  const stale = await session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch("/ipc/.bytes/not-a-token?start=0&end=1", { method: "POST" }).then(async (r) => done([r.status, await r.text()]));`,
  );
  assert.deepEqual(stale, [404, "reply_expired"]);
}
