// Measures the centre relay and the media download of the real application in its
// window, side by side in one run with curl and with the relay on its own:
//
// - centre_call round trip: GET diraz/me/ with the demo token, from the page through
//   the bridge and back, against the same request made by the curl command line (one
//   process, every request on its kept-alive connection; each figure is curl's own
//   time_total, so the process start is not counted), by the relay alone and by
//   libcurl in a small host-side program (diraz_relay_bench). Sent to the reference
//   centre, and to a loopback server here that answers the same path with the
//   centre's own reply in one write with Nagle's algorithm off, so that server-side
//   delays do not hide what the bridge adds;
// - 200 centre_call requests sent from the page at once to each, with errors and the
//   total time, beside curl sending the same 200 at once;
// - media_fetch of a 5 MiB recording, from the page's call to the ArrayBuffer;
// - media_fetch of a 160 MiB file arriving whole in the page, with the peak growth of
//   the resident memory of the host process (and of the web and network processes),
//   beside the same file taken from the command path in bounded pieces;
// - the relay's download of the same 160 MiB file alone against libcurl writing it to
//   /dev/null and into a buffer reserved up front, in the same program.
//
// Prints aligned lines: each figure, its goal and whether it was met.
//
// Usage: node e2e/bench/centre.mjs CENTRE_BIN RELAY_BENCH [calls] [media-rounds] [large-rounds]
// (the application is DIRAZ_BINARY, as in the tests)

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "../centre.mjs";
import { call, launch, waitFor } from "../harness.mjs";
import { descendantNamed, descendants, processTable } from "../processes.mjs";
import { inPiecesSource } from "./pieces.mjs";
import { batchMeans, median } from "./stats.mjs";

const MiB = 1 << 20;
const recordingBytes = 5 * MiB;
const largeBytes = 160 * MiB;
const demoToken = "demo-diraz-2f7c1e94b6a3";
const curlHeaders = ["Accept: application/json", `Authorization: License ${demoToken}`];
const concurrent = 200;
const concurrentRounds = 3;
// The page clock is coarse (about 1 ms), so sequential calls are compared as means of
// batches of ten; the medians are taken over those batch means on every side.
const batch = 10;

const [centreBin, relayBench, callsArg, mediaArg, largeArg] = process.argv.slice(2);
if (!centreBin || !relayBench) {
  console.error("usage: node e2e/bench/centre.mjs CENTRE_BIN RELAY_BENCH [calls] [media-rounds] [large-rounds]");
  process.exit(2);
}
const calls = Math.max(batch, Math.floor(Number(callsArg ?? 500) / batch) * batch);
const mediaRounds = Number(mediaArg ?? 15);
const largeRounds = Number(largeArg ?? 3);

// The byte at offset i of every served file, so the page can check what arrived.
const byteAt = (i) => (i ^ (i >>> 11) ^ (i >>> 19)) & 0xff;

function makeFile(size) {
  const bytes = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) bytes[i] = byteAt(i);
  return bytes;
}

/** Serves the two media files and one copy of a centre reply on 127.0.0.1. */
function startLoopServer(replyPath, replyBody, replyType) {
  const files = { "/recording.ogg": makeFile(recordingBytes), "/large.bin": makeFile(largeBytes) };
  const server = createServer({ noDelay: true }, (request, response) => {
    if (request.url === replyPath) {
      response.writeHead(200, { "Content-Type": replyType, "Content-Length": replyBody.length });
      response.end(replyBody);
      return;
    }
    const body = files[request.url];
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": body.length });
    response.end(body);
  });
  return new Promise((ready) =>
    server.listen(0, "127.0.0.1", () => ready({ server, base: `http://127.0.0.1:${server.address().port}` })),
  );
}

/** Runs a program to its end without blocking this process's servers; resolves with its standard output. */
function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve(out) : reject(new Error(`${program} failed (${code}): ${err}`))));
  });
}

/** curl's own time of each transfer, in ms, for `count` requests of `url` made by one curl process. */
async function curlTimes(url, count, headers = []) {
  const args = ["-s", "-f", ...headers.flatMap((h) => ["-H", h]), "-w", "%{time_total}\\n"];
  for (let i = 0; i < count; i++) args.push("-o", "/dev/null", url);
  const out = await run("curl", args);
  const times = out
    .trim()
    .split("\n")
    .map((line) => Number(line) * 1000);
  if (times.length !== count || times.some((t) => !Number.isFinite(t))) throw new Error(`curl printed: ${out}`);
  return times;
}

/**
 * Wall time in ms of one curl process sending `count` requests of `url` all at once,
 * and curl's exit status (a server that resets connections makes it fail).
 */
function curlParallel(url, count, headers) {
  const args = ["-s", "-f", "--max-time", "40", "-Z", "--parallel-immediate", "--parallel-max", String(count)];
  for (const h of headers) args.push("-H", h);
  for (let i = 0; i < count; i++) args.push("-o", "/dev/null", url);
  const start = performance.now();
  return new Promise((resolve, reject) => {
    const child = spawn("curl", args, { stdio: "ignore" });
    child.on("error", reject);
    child.on("exit", (code) => resolve({ ms: performance.now() - start, code }));
  });
}

/** The host process started by the driver, and the web and network processes below it. */
function applicationProcesses(driverPid) {
  const table = processTable();
  const host = descendants(driverPid, table).find(
    (pid) => table.get(pid).parent === driverPid && table.get(pid).name.startsWith("corvantel-diraz"),
  );
  if (!host) throw new Error("the application's process was not found under the driver");
  // The web process runs inside a sandbox, a few levels down.
  return {
    host,
    web: descendantNamed(host, "WebKitWebProces", table),
    network: descendantNamed(host, "WebKitNetworkPr", table),
  };
}

function statusKib(pid, field) {
  const found = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  if (!found) throw new Error(`no ${field} for process ${pid}`);
  return Number(found[1]);
}

/** Resets the peak resident size of a process and returns its resident size now, in KiB. */
function startPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, "5");
  return statusKib(pid, "VmRSS");
}

// Runs inside the page: every figure is timed by the page's own clock. Sequential
// calls to each address after a warm-up, then rounds of calls all sent at once.
const pageCalls = `
const done = arguments[arguments.length - 1];
const [urls, token, calls, concurrent, rounds] = arguments;
const wait = () => (window.dirazBridge ? run() : setTimeout(wait, 20));
async function run() {
  const b = window.dirazBridge;
  const out = [];
  try {
    for (const url of urls) {
      const once = async () => {
        const answer = await b.centre("GET", url, { token });
        if (answer.status !== 200 || !answer.body || answer.body.success !== true)
          throw new Error("centre_call answered " + JSON.stringify(answer));
      };
      const result = { stamps: [], concurrent: [] };
      for (let i = 0; i < 20; i++) await once();
      result.stamps.push(performance.now());
      for (let i = 0; i < calls; i++) {
        await once();
        result.stamps.push(performance.now());
      }
      for (let round = 0; round < rounds; round++) {
        const t0 = performance.now();
        const settled = await Promise.allSettled(Array.from({ length: concurrent }, () => once()));
        const ms = performance.now() - t0;
        const failed = settled.filter((s) => s.status === "rejected");
        result.concurrent.push({ ms, errors: failed.length, first: failed[0] ? String(failed[0].reason) : null });
      }
      out.push(result);
    }
    done({ ok: true, out });
  } catch (error) {
    done({ ok: false, error: String(error) });
  }
}
wait();`;

// The recording: two warm-up downloads, then the timed rounds.
const pageRecording = `
const done = arguments[arguments.length - 1];
const [url, size, rounds] = arguments;
(async () => {
  try {
    const b = window.dirazBridge;
    for (let i = 0; i < 2; i++) await b.media(url);
    const ms = [];
    for (let round = 0; round < rounds; round++) {
      const t0 = performance.now();
      const bytes = await b.media(url);
      ms.push(performance.now() - t0);
      if (bytes.byteLength !== size) throw new Error("media_fetch gave " + bytes.byteLength + " bytes");
    }
    done({ ok: true, ms });
  } catch (error) {
    done({ ok: false, error: String(error) });
  }
})();`;

// One whole large file into the page; the page checks its length and a sample of its bytes.
const pageLarge = `
const done = arguments[arguments.length - 1];
const [url, size] = arguments;
const byteAt = (i) => (i ^ (i >>> 11) ^ (i >>> 19)) & 0xff;
(async () => {
  try {
    const t0 = performance.now();
    const buffer = await window.dirazBridge.media(url);
    const ms = performance.now() - t0;
    const bytes = new Uint8Array(buffer);
    if (bytes.length !== size) throw new Error("media_fetch gave " + bytes.length + " bytes");
    for (let i = 0; i < size; i += 4093) if (bytes[i] !== byteAt(i)) throw new Error("byte " + i + " differs");
    if (bytes[size - 1] !== byteAt(size - 1)) throw new Error("the last byte differs");
    done({ ok: true, ms });
  } catch (error) {
    done({ ok: false, error: String(error) });
  }
})();`;

// The same large file taken from the command path in pieces of a bounded size, a few
// at once, each asked for when an earlier one has arrived. Compared with the bridge's
// own way of taking it, this shows how much of the host's peak is copies of the file
// waiting on their way to the web process.
const pageLargePieces = `${inPiecesSource}
const done = arguments[arguments.length - 1];
const [url, size, piece, parallel] = arguments;
(async () => {
  try {
    const t0 = performance.now();
    const announce = await fetch("/ipc/media_fetch", {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ url }) });
    if (!announce.ok) throw new Error(await announce.text());
    const parts = await announce.json();
    if (parts.size !== size) throw new Error("the host announced " + parts.size + " bytes");
    // Delivered whole through the module in the web process: nothing to take in pieces.
    if (parts.delivered === true) {
      window.__dirazBytes.delete(parts.token);
      done({ ok: true, ms: performance.now() - t0, delivered: true });
      return;
    }
    const whole = new Uint8Array(size);
    await inPieces(size, piece, parallel, async (start, end) => {
      const reply = await fetch("/ipc/.bytes/" + encodeURIComponent(parts.token) + "?start=" + start + "&end=" + end,
        { method: "POST" });
      if (!reply.ok) throw new Error(await reply.text());
      whole.set(new Uint8Array(await reply.arrayBuffer()), start);
    });
    done({ ok: true, ms: performance.now() - t0 });
  } catch (error) {
    done({ ok: false, error: String(error) });
  }
})();`;
const piece = 2 * MiB;
const piecesAtOnce = 8;

const pad = (text, width) => String(text).padEnd(width);
const verdict = (ok) => (ok ? "ok" : "MISSED");

const scratch = mkdtempSync(join(tmpdir(), "diraz-bench-centre-"));
const centre = await startServer(centreBin, ["--port", "0", "--state", join(scratch, "centre")]);
const meUrl = `${centre.base}public/apps/diraz/me/`;
// The loopback server answers the same path with the centre's own reply, sent in one
// write on a connection without Nagle's algorithm.
const meReply = await fetch(meUrl, { headers: { Authorization: `License ${demoToken}` } });
if (!meReply.ok) throw new Error(`the reference centre answered ${meReply.status}`);
const { server, base: loopBase } = await startLoopServer(
  new URL(meUrl).pathname,
  Buffer.from(await meReply.arrayBuffer()),
  meReply.headers.get("content-type"),
);
const loopUrl = `${loopBase}${new URL(meUrl).pathname}`;
const recordingUrl = `${loopBase}/recording.ogg`;
const largeUrl = `${loopBase}/large.bin`;
const targets = [
  { name: "reference centre", url: meUrl },
  { name: "loopback server", url: loopUrl },
];
let app;
try {
  // The relay alone, against libcurl in the same program.
  const relayMedia = JSON.parse(await run(relayBench, ["media", largeUrl, String(largeRounds * 3)]));
  for (const target of targets) {
    target.relay = JSON.parse(await run(relayBench, ["centre", target.url, demoToken, String(calls)]));
    // The curl command line: every request on one kept-alive connection, then all at once.
    target.curl = (await curlTimes(target.url, calls + 20, curlHeaders)).slice(20);
  }
  const curlLarge = (await curlTimes(largeUrl, largeRounds + 1)).slice(1);

  app = await launch();
  await app.session.manage().setTimeouts({ script: 600_000 });
  const booted = await call(app.session, "boot");
  if (!booted.ok) throw new Error(`boot failed: ${booted.value}`);
  const pids = applicationProcesses(app.driver.pid);

  const page = await app.session.executeAsyncScript(
    pageCalls,
    targets.map((t) => t.url),
    demoToken,
    calls,
    concurrent,
    concurrentRounds,
  );
  if (!page.ok) throw new Error(page.error);
  targets.forEach((target, i) => {
    const { stamps, concurrent: rounds } = page.out[i];
    target.page = stamps.slice(1).map((t, n) => t - stamps[n]);
    target.concurrent = rounds;
  });
  const recording = await app.session.executeAsyncScript(pageRecording, recordingUrl, recordingBytes, mediaRounds);
  if (!recording.ok) throw new Error(recording.error);

  // A first large download that is not measured, so the measured ones meet no first use.
  const idleKib = statusKib(pids.host, "VmRSS");
  const warm = await app.session.executeAsyncScript(pageLarge, largeUrl, largeBytes);
  if (!warm.ok) throw new Error(warm.error);
  // Rounds alternate the bridge's way and the bounded pieces. Each starts once the host
  // has let go of the previous file, so that file is not counted as the baseline.
  const large = [];
  const pieces = [];
  let unsettled = 0;
  for (let round = 0; round < largeRounds * 2; round++) {
    try {
      await waitFor(() => statusKib(pids.host, "VmRSS") < idleKib + 32 * 1024, "the host to free the file", 10_000);
    } catch {
      unsettled++;
    }
    const before = { host: startPeak(pids.host) };
    if (pids.web) before.web = startPeak(pids.web);
    if (pids.network) before.network = startPeak(pids.network);
    const result =
      round % 2 === 0
        ? await app.session.executeAsyncScript(pageLarge, largeUrl, largeBytes)
        : await app.session.executeAsyncScript(pageLargePieces, largeUrl, largeBytes, piece, piecesAtOnce);
    if (!result.ok) throw new Error(result.error);
    const growth = Object.fromEntries(
      Object.entries(before).map(([name, rss]) => [name, statusKib(pids[name], "VmHWM") - rss]),
    );
    (round % 2 === 0 ? large : pieces).push({ ms: result.ms, growth, delivered: result.delivered === true });
  }

  // Last, since a server that struggles with it must not slow what is measured above.
  for (const target of targets) target.curlParallel = await curlParallel(target.url, concurrent, curlHeaders);

  const seq = (values) => median(batchMeans(values, batch));
  const mibOf = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  const line = (label, figure, goal, ok) =>
    console.log(`${pad(label, 52)}${pad(figure, 34)}${pad(goal, 22)}${ok === undefined ? "" : verdict(ok)}`);

  console.log(
    `Centre relay benchmarks: ${calls} sequential calls and ${concurrentRounds} x ${concurrent} concurrent ` +
      `per server, ${mediaRounds} x 5 MiB, ${largeRounds} x 160 MiB`,
  );
  console.log("");
  console.log(`${pad("", 52)}${pad("measured", 34)}${pad("goal", 22)}`);
  for (const target of targets) {
    const overhead = seq(target.page) - seq(target.curl);
    line(
      `centre_call round trip, ${target.name}`,
      `page ${seq(target.page).toFixed(2)}, curl ${seq(target.curl).toFixed(2)} ms`,
      "<= curl + 3 ms",
      overhead <= 3,
    );
  }
  for (const target of targets) {
    const errors = target.concurrent.reduce((sum, r) => sum + r.errors, 0);
    line(
      `${concurrent} concurrent centre_call, ${target.name}`,
      `${errors} errors, ${target.concurrent.map((r) => r.ms.toFixed(0)).join("/")} ms`,
      "0 errors",
      errors === 0,
    );
  }
  const recordingMs = median(recording.ms);
  line("media_fetch 5 MiB into the page (median)", `${recordingMs.toFixed(1)} ms`, "< 150 ms", recordingMs < 150);
  const hostGrowthKib = Math.max(...large.map((r) => r.growth.host));
  const hostFactor = (hostGrowthKib * 1024) / largeBytes;
  line(
    "media_fetch 160 MiB, host peak RSS growth (worst)",
    `${mibOf(hostGrowthKib)} (${hostFactor.toFixed(2)}x file)`,
    "<= 1.20x file",
    hostFactor <= 1.2,
  );
  const relayMs = median(relayMedia.relay_ms);
  const devNullMs = median(relayMedia.curl_dev_null_ms);
  const memoryMs = median(relayMedia.curl_memory_ms);
  line(
    "relay download 160 MiB vs libcurl to /dev/null",
    `${relayMs.toFixed(0)} vs ${devNullMs.toFixed(0)} ms (${(relayMs / devNullMs).toFixed(2)}x)`,
    "<= 1.50x",
    relayMs / devNullMs <= 1.5,
  );
  line(
    "relay download 160 MiB vs libcurl into memory",
    `${relayMs.toFixed(0)} vs ${memoryMs.toFixed(0)} ms (${(relayMs / memoryMs).toFixed(2)}x)`,
    "(the floor of holding it)",
  );

  console.log("");
  console.log("details (medians; sequential calls as means of batches of ten, every side on a kept-alive connection):");
  for (const target of targets) {
    console.log(
      `  ${target.name}: page ${seq(target.page).toFixed(3)} ms, relay alone ${seq(target.relay.relay_ms).toFixed(3)} ms, ` +
        `libcurl in the same program ${seq(target.relay.curl_ms).toFixed(3)} ms, ` +
        `curl command line ${seq(target.curl).toFixed(3)} ms; page - curl ${(seq(target.page) - seq(target.curl)).toFixed(3)} ms`,
    );
    console.log(
      `    ${concurrent} at once: page ${target.concurrent
        .map((r) => `${r.ms.toFixed(0)} ms, ${r.errors} errors${r.first ? ` (${r.first})` : ""}`)
        .join("; ")}; curl --parallel ${target.curlParallel.ms.toFixed(0)} ms (process wall time` +
        `${target.curlParallel.code === 0 ? "" : `, curl failed with exit status ${target.curlParallel.code}`})`,
    );
  }
  console.log(`  5 MiB into the page, ms: ${recording.ms.map((v) => v.toFixed(1)).join(" ")}`);
  console.log(
    `  160 MiB into the page: ${large.map((r) => `${r.ms.toFixed(0)} ms`).join(", ")}; peak RSS growth per round: ` +
      large
        .map((r) =>
          Object.entries(r.growth)
            .map(([n, kib]) => `${n} ${mibOf(kib)}`)
            .join(", "),
        )
        .join("; "),
  );
  console.log(
    (pieces.some((r) => r.delivered)
      ? "  160 MiB announced and delivered whole through the module in the web process (no pieces): "
      : `  160 MiB in ${piece / MiB} MiB pieces, ${piecesAtOnce} at once: `) +
      `${pieces.map((r) => `${r.ms.toFixed(0)} ms`).join(", ")}; ` +
      "peak RSS growth per round: " +
      pieces
        .map((r) =>
          Object.entries(r.growth)
            .map(([n, kib]) => `${n} ${mibOf(kib)}`)
            .join(", "),
        )
        .join("; "),
  );
  console.log(
    `  160 MiB download, ms: relay ${relayMedia.relay_ms.map((v) => v.toFixed(0)).join(" ")}; ` +
      `libcurl to /dev/null ${relayMedia.curl_dev_null_ms.map((v) => v.toFixed(0)).join(" ")}; ` +
      `libcurl into memory ${relayMedia.curl_memory_ms.map((v) => v.toFixed(0)).join(" ")}; ` +
      `curl command line to /dev/null ${curlLarge.map((v) => v.toFixed(0)).join(" ")}`,
  );
  if (relayMedia.relay_peak_growth_kib !== undefined)
    console.log(
      `  relay alone, peak RSS growth holding 160 MiB: ${mibOf(relayMedia.relay_peak_growth_kib)} ` +
        `(${((relayMedia.relay_peak_growth_kib * 1024) / largeBytes).toFixed(2)}x)`,
    );
  if (unsettled > 0)
    console.log(`  warning: ${unsettled} large round(s) started before the host had freed the previous file`);
  console.log("  curl command line figures are its own time_total per transfer (process start excluded)");
} finally {
  if (app) await app.quit();
  await centre.stop();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(0);
