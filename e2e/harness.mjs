// The real-window harness: the application executable under Xvfb, driven by
// WebKitWebDriver. Owns its whole lifecycle: display and window manager (through
// display.mjs), driver and a fresh data directory per session.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";
import { ensureDisplay } from "./display.mjs";
import { descendants, gone } from "./processes.mjs";
import { waitFor } from "./wait.mjs";

export const root = resolve(import.meta.dirname, "..");
export const binary = process.env.DIRAZ_BINARY ?? join(root, "build", "corvantel-diraz");

const children = [];

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

function start(command, args, env = process.env) {
  const child = spawn(command, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => {
    stderr += chunk;
    if (stderr.length > 20000) stderr = stderr.slice(-20000);
  });
  child.stderrText = () => stderr;
  children.push(child);
  return child;
}

/**
 * Launches the application through the driver and returns a session.
 * `dataDir` defaults to a fresh temporary folder, removed by `quit()`; `executable` to the
 * application under test (a benchmark may start an earlier build beside it).
 */
export async function launch({ dataDir, env = {}, executable = binary } = {}) {
  await ensureDisplay();
  const ownDir = !dataDir;
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), "diraz-e2e-"));
  const port = await freePort();
  const driverEnv = { ...process.env, CORVANTEL_DIRAZ_DIR: dir, ...env };
  const driver = start("WebKitWebDriver", [`--port=${port}`], driverEnv);
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/status`)).ok, "WebKitWebDriver");
  const session = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "CorvantelDIRAZ",
      "webkitgtk:browserOptions": { binary: executable, args: ["--automation"] },
    })
    .build();
  return {
    session,
    dataDir: dir,
    driver,
    async quit() {
      // The application and its web processes may still be writing into the data folder
      // after the session ends, so the folder goes only once every one of them has ended.
      const processes = descendants(driver.pid);
      try {
        await session.quit();
      } catch {
        // The application may have closed its window itself.
      }
      driver.kill("SIGTERM");
      try {
        await waitFor(() => processes.every(gone), "the application's processes to end", 10000);
      } catch {
        for (const pid of processes) {
          try {
            process.kill(pid, "SIGKILL");
          } catch {
            // Ended meanwhile.
          }
        }
        await waitFor(() => processes.every(gone), "the application's processes to be killed");
      }
      if (ownDir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Runs a command through the page's bridge (shell commands included) and returns {ok, value}. */
export async function call(session, operation, ...args) {
  return session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [op, args] = [arguments[0], arguments[1]];
     const wait = () => window.dirazBridge ? run() : setTimeout(wait, 20);
     const run = () => Promise.resolve()
       .then(() => window.dirazBridge[op](...args))
       .then((value) => done({ ok: true, value: value instanceof ArrayBuffer ? Array.from(new Uint8Array(value)) : value }),
             (error) => done({ ok: false, value: error && error.code !== undefined ? error.code : String(error) }));
     wait();`,
    operation,
    args,
  );
}

/** Sends a raw request to the command path (for names the bridge never sends). */
export async function rawCommand(session, name, body = "{}", contentType = "application/json") {
  return session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     fetch("/ipc/" + arguments[0], { method: "POST", headers: { "Content-Type": arguments[2] }, body: arguments[1] })
       .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ status: 0, text: String(e) }));`,
    name,
    body,
    contentType,
  );
}

export { waitFor };

process.on("exit", () => {
  for (const child of children) {
    if (child.exitCode === null) child.kill("SIGTERM");
  }
});
