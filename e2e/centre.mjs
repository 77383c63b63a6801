// The one starter of the reference centre (and of the bare server the centre's load
// benchmark compares it with) for the tests, benchmarks and the soak: it starts the
// program and resolves once the program says where it listens.

import { spawn } from "node:child_process";

/** The line a server prints once it takes connections; the whole line, so a port is never read in part. */
const LISTENING = /listening on (http:\/\/[^\s/]+:(\d+)\/\S*)\n/;

/**
 * Starts `binary` with `args` and resolves once it listens, with the process, the address
 * it printed (for the centre, its API base), its port and a stop that ends it with SIGTERM
 * and resolves once it has ended. Rejects with the program's error output when it ends
 * before it listens.
 */
export function startServer(binary, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, args, { stdio: ["ignore", "pipe", "pipe"] });
    const ended = new Promise((done) => child.once("exit", done));
    let out = "";
    let err = "";
    let listening = false;
    // Once it listens its output is still read, so that the pipes never fill, but no longer kept.
    child.stderr.on("data", (chunk) => {
      if (!listening) err += chunk;
    });
    child.stdout.on("data", (chunk) => {
      if (listening) return;
      out += chunk;
      const found = LISTENING.exec(out);
      if (found === null) return;
      listening = true;
      out = "";
      err = "";
      resolve({
        child,
        base: found[1],
        port: Number(found[2]),
        stop: () => {
          if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
          return ended;
        },
      });
    });
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`${binary} ended (${code}) before it listened: ${err}`)));
  });
}
