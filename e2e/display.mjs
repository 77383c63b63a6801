// The one way a run without a display gets one: an Xvfb server on a free display
// number, with openbox so that full screen and maximise mean something. The real-window
// harness calls ensureDisplay(); ./test and the benchmark scripts run a command under it:
//
//   node e2e/display.mjs [--no-window-manager] -- COMMAND [ARG...]
//
// runs COMMAND with DISPLAY set (starting Xvfb only when DISPLAY is unset), ends the
// server and the window manager when COMMAND ends, and exits with COMMAND's status.

import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { constants } from "node:os";
import { isEntry } from "./entry.mjs";
import { waitFor } from "./wait.mjs";

const helpers = [];
let display;

/** Starts a helper that must not keep the run alive; it is ended when the run exits. */
function helper(command, args, env) {
  const child = spawn(command, args, { env, stdio: "ignore" });
  child.on("error", () => {}); // A missing program shows as an exit code below.
  child.unref();
  helpers.push(child);
  return child;
}

process.on("exit", () => {
  for (const child of helpers) if (child.exitCode === null) child.kill("SIGTERM");
});

/**
 * Starts Xvfb (and a window manager) unless a display is already there, sets
 * process.env.DISPLAY and returns it. DIRAZ_E2E_OWN_DISPLAY asks for an own server
 * even when DISPLAY is set.
 */
export async function ensureDisplay({ windowManager = true } = {}) {
  if (display) return display;
  if (process.env.DISPLAY && !process.env.DIRAZ_E2E_OWN_DISPLAY) {
    display = process.env.DISPLAY;
    return display;
  }
  // Several runs may start at once on one machine; starting from the process id keeps
  // them from racing for the same number.
  for (let n = 90 + (process.pid % 60); n < 1000; n++) {
    const socket = `/tmp/.X11-unix/X${n}`;
    if (existsSync(socket) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = helper("Xvfb", [`:${n}`, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], process.env);
    try {
      await waitFor(() => existsSync(socket) || xvfb.exitCode !== null, "Xvfb");
    } catch {
      xvfb.kill("SIGTERM");
      continue;
    }
    if (xvfb.exitCode !== null) continue;
    display = `:${n}`;
    break;
  }
  if (!display) throw new Error("could not start Xvfb on any free display");
  process.env.DISPLAY = display;
  await sessionBus();
  if (windowManager) helper("openbox", ["--sm-disable"], process.env);
  return display;
}

/**
 * A session bus of the display's own, started with this run's environment. Without one
 * the first application to need a bus starts it with that application's environment,
 * and a test that gives its application a temporary HOME would leave the services the
 * bus starts later (the accessibility bus among them) with sockets in a folder that is
 * removed, so that every later application on the display hangs at start.
 */
async function sessionBus() {
  if (process.env.DBUS_SESSION_BUS_ADDRESS) return;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env: process.env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  let failed = false;
  bus.on("error", () => (failed = true)); // Without dbus-daemon the applications start a bus themselves.
  bus.unref();
  helpers.push(bus);
  let printed = "";
  bus.stdout.on("data", (chunk) => (printed += chunk));
  try {
    await waitFor(() => printed.includes("\n") || failed || bus.exitCode !== null, "the session bus");
  } catch {
    // No address in time: the applications start a bus themselves.
  }
  // The address is all it prints; the pipe must not keep this process alive.
  bus.stdout.destroy();
  const address = printed.trim();
  if (!failed && bus.exitCode === null && address) process.env.DBUS_SESSION_BUS_ADDRESS = address;
}

async function main(argv) {
  let windowManager = true;
  while (argv.length && argv[0] !== "--") {
    const option = argv.shift();
    if (option === "--no-window-manager") windowManager = false;
    else throw new Error(`unknown option ${option}`);
  }
  const [, command, ...args] = argv;
  if (!command) throw new Error("usage: node e2e/display.mjs [--no-window-manager] -- COMMAND [ARG...]");
  await ensureDisplay({ windowManager });
  const child = spawn(command, args, { stdio: "inherit" });
  // Ctrl-C reaches the whole process group: the command decides how it ends, and the
  // display stays until it has.
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => {
      if (child.exitCode === null) child.kill(signal);
    });
  }
  child.on("error", (error) => {
    console.error(`${command}: ${error.message}`);
    process.exit(127);
  });
  child.on("exit", (code, signal) => process.exit(code ?? 128 + (constants.signals[signal] ?? 0)));
}

if (isEntry(import.meta)) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
}
