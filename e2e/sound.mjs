// A sound server with one null sink for the real-window tests: the machines that run
// them have no sound card, so each test run starts its own PulseAudio daemon on a
// private socket, with a sink that plays into nothing at the real pace. The
// application reaches it through PULSE_SERVER; `streams()` lists what is playing into
// it, so a test can tell that a recording really plays.

import { execFile, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { waitFor } from "./harness.mjs";

const run = promisify(execFile);

export async function startNullSink() {
  const dir = mkdtempSync(join(tmpdir(), "diraz-sound-"));
  const socket = join(dir, "native");
  writeFileSync(
    join(dir, "default.pa"),
    [
      "load-module module-null-sink sink_name=diraz_null",
      "set-default-sink diraz_null",
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      "",
    ].join("\n"),
  );
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir };
  const daemon = spawn(
    "pulseaudio",
    [
      "-n",
      "-F",
      join(dir, "default.pa"),
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disable-shm=true",
      "--log-target=stderr",
    ],
    { env, stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  let failed = null;
  daemon.on("error", (error) => (failed = error));
  daemon.stderr.on("data", (chunk) => (log = (log + chunk).slice(-8000)));
  await waitFor(() => existsSync(socket) || daemon.exitCode !== null || failed !== null, "the sound server");
  if (failed !== null)
    throw new Error(`the sound server could not run (tools/install-deps.sh installs it): ${failed.message}`);
  if (daemon.exitCode !== null) throw new Error(`the sound server did not start:\n${log}`);
  const server = `unix:${socket}`;
  const pactl = async (...args) => (await run("pactl", args, { env: { ...process.env, PULSE_SERVER: server } })).stdout;

  return {
    /** What the application needs in its environment to play into the sink. */
    env: { PULSE_SERVER: server },
    /** The streams playing into the sink now. */
    async streams() {
      return (await pactl("list", "short", "sink-inputs")).split("\n").filter((line) => line.trim() !== "").length;
    },
    async stop() {
      await pactl("exit").catch(() => undefined);
      if (daemon.exitCode === null) daemon.kill("SIGTERM");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
