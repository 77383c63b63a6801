// Measures the centre relay and the media download of the real application in its
// window, side by side in one run with curl and with the relay on its own:
//
// - centre_call round trip: GET diraz/me/ on the reference centre with the demo token,
//   from the page through the bridge and back, against the same request made by the
//   curl command line (one process, every request on its kept-alive connection; each
//   figure is curl's own time_total, so the process start is not counted) and by the
//   relay alone in a small host-side program (diraz_relay_bench);
// - 200 centre_call requests sent from the page at once: errors and total time;
// - media_fetch of a 5 MiB recording, from the page's call to the ArrayBuffer;
// - media_fetch of a 160 MiB file arriving whole in the page, with the peak growth
//   of the resident memory of the host process (and of the web process beside it);
// - the relay's download of the same 160 MiB file alone against libcurl writing it
//   to /dev/null in the same program, and against the curl command line.
//
// Media come from a loopback HTTP server started here. Prints aligned lines: each
// figure, its goal and whether it was met.
//
// Usage: node e2e/bench/centre.mjs CENTRE_BIN RELAY_BENCH [calls] [media-rounds] [large-rounds]
// (the application is DIRAZ_BINARY, as in the tests)

import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, launch } from "../harness.mjs";
import { batchMeans, median } from "./stats.mjs";

const MiB = 1 << 20;
const recordingBytes = 5 * MiB;
const largeBytes = 160 * MiB;
const demoToken = "demo-diraz-2f7c1e94b6";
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

function startMediaServer() {
  const files = { "/recording.ogg": makeFile(recordingBytes), "/large.bin": makeFile(largeBytes) };
  const server = createServer((request, response) => {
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

/** Starts the reference centre on a free port and resolves with its API base address. */
function startCentre(stateDir) {
  const child = spawn(centreBin, ["--port", "0", "--state", stateDir], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const found = /listening on (http:\/\/\S+\/api\/v1\/)/.exec(out);
      if (found) resolve({ child, base: found[1] });
    });
    child.on("exit", (code) => reject(new Error(`the reference centre stopped (${code}): ${stderr}`)));
  });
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
  const times = out.trim().split("\n").map((line) => Number(line) * 1000);
  if (times.length !== count || times.some((t) => !Number.isFinite(t))) throw new Error(`curl printed: ${out}`);
  return times;
}

// Processes by parent, read from /proc: [{pid, ppid, comm}].
function processes() {
  const list = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const comm = stat.slice(stat.indexOf("(") + 1, close);
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      list.push({ pid: Number(entry), ppid, comm });
    } catch {
      // The process ended while the list was read.
    }
  }
  return list;
}

/** The host process started by the driver, and the web and network processes under it. */
function applicationProcesses(driverPid) {
  const all = processes();
  const host = all.find((p) => p.ppid === driverPid && p.comm.startsWith("corvantel-diraz"));
  if (!host) throw new Error("the application's process was not found under the driver");
  const children = all.filter((p) => p.ppid === host.pid);
  return {
    host: host.pid,
    web: children.find((p) => p.comm.startsWith("WebKitWebProces"))?.pid,
    network: children.find((p) => p.comm.startsWith("WebKitNetworkPr"))?.pid,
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

// Runs inside the page: every figure is timed by the page's own clock.
const pageCalls = `
const done = arguments[arguments.length - 1];
const [url, token, calls, concurrent, rounds, recordingUrl, recordingBytes, mediaRounds] = arguments;
const wait = () => (window.dirazBridge ? run() : setTimeout(wait, 20));
async function run() {
  const b = window.dirazBridge;
  const out = { stamps: [], concurrent: [], media_ms: [] };
  try {
    const once = async () => {
      const answer = await b.centre("GET", url, { token });
      if (answer.status !== 200 || !answer.body || answer.body.success !== true)
        throw new Error("centre_call answered " + JSON.stringify(answer));
    };
    for (let i = 0; i < 20; i++) await once();
    out.stamps.push(performance.now());
    for (let i = 0; i < calls; i++) {
      await once();
      out.stamps.push(performance.now());
    }
    for (let round = 0; round < rounds; round++) {
      const t0 = performance.now();
      const settled = await Promise.allSettled(Array.from({ length: concurrent }, () => once()));
      const ms = performance.now() - t0;
      const failed = settled.filter((s) => s.status === "rejected");
      out.concurrent.push({ ms, errors: failed.length, first: failed[0] ? String(failed[0].reason) : null });
    }
    for (let i = 0; i < 2; i++) await b.media(recordingUrl);
    for (let round = 0; round < mediaRounds; round++) {
      const t0 = performance.now();
      const bytes = await b.media(recordingUrl);
      out.media_ms.push(performance.now() - t0);
      if (bytes.byteLength !== recordingBytes) throw new Error("media_fetch gave " + bytes.byteLength + " bytes");
    }
    done({ ok: true, out });
  } catch (error) {
    done({ ok: false, error: String(error) });
  }
}
wait();`;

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

const round2 = (v) => +v.toFixed(2);
const pad = (text, width) => String(text).padEnd(width);
const verdict = (ok) => (ok ? "ok" : "MISSED");

const scratch = mkdtempSync(join(tmpdir(), "diraz-bench-centre-"));
const { server, base: mediaBase } = await startMediaServer();
const centre = await startCentre(join(scratch, "centre"));
const meUrl = `${centre.base}public/apps/diraz/me/`;
const recordingUrl = `${mediaBase}/recording.ogg`;
const largeUrl = `${mediaBase}/large.bin`;
let app;
try {
  // The relay alone, against libcurl in the same program.
  const relay = JSON.parse(await run(relayBench, [largeUrl, String(largeRounds), meUrl, demoToken, String(calls)]));
  // The curl command line: the centre request on one kept-alive connection, then the large file.
  const curlHeaders = ["Accept: application/json", `Authorization: License ${demoToken}`];
  const curlCalls = (await curlTimes(meUrl, calls + 20, curlHeaders)).slice(20);
  const curlLarge = (await curlTimes(largeUrl, largeRounds + 1)).slice(1);

  app = await launch();
  await app.session.manage().setTimeouts({ script: 600_000 });
  const booted = await call(app.session, "boot");
  if (!booted.ok) throw new Error(`boot failed: ${booted.value}`);
  const pids = applicationProcesses(app.driver.pid);

  const page = await app.session.executeAsyncScript(
    pageCalls, meUrl, demoToken, calls, concurrent, concurrentRounds, recordingUrl, recordingBytes, mediaRounds);
  if (!page.ok) throw new Error(page.error);
  const stamps = page.out.stamps;
  const pageCallMs = stamps.slice(1).map((t, i) => t - stamps[i]);

  // A first large download that is not measured, so the measured ones meet no first use.
  const warm = await app.session.executeAsyncScript(pageLarge, largeUrl, largeBytes);
  if (!warm.ok) throw new Error(warm.error);
  const large = [];
  for (let round = 0; round < largeRounds; round++) {
    const before = { host: startPeak(pids.host) };
    if (pids.web) before.web = startPeak(pids.web);
    if (pids.network) before.network = startPeak(pids.network);
    const result = await app.session.executeAsyncScript(pageLarge, largeUrl, largeBytes);
    if (!result.ok) throw new Error(result.error);
    const growth = Object.fromEntries(
      Object.entries(before).map(([name, rss]) => [name, statusKib(pids[name], "VmHWM") - rss]),
    );
    large.push({ ms: result.ms, growth });
  }

  const callPage = median(batchMeans(pageCallMs, batch));
  const callCurl = median(batchMeans(curlCalls, batch));
  const callRelay = median(batchMeans(relay.relay_call_ms, batch));
  const callLibcurl = median(batchMeans(relay.curl_call_ms, batch));
  const overhead = callPage - callCurl;
  const concurrentErrors = page.out.concurrent.reduce((sum, r) => sum + r.errors, 0);
  const recording = median(page.out.media_ms);
  const hostGrowthKib = Math.max(...large.map((r) => r.growth.host));
  const hostFactor = (hostGrowthKib * 1024) / largeBytes;
  const relayMedia = median(relay.relay_media_ms);
  const curlMedia = median(relay.curl_media_ms);
  const curlCliMedia = median(curlLarge);
  const downloadRatio = relayMedia / curlMedia;
  const mibOf = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

  console.log(
    `Centre relay benchmarks: ${calls} sequential calls, ${concurrentRounds} x ${concurrent} concurrent, ` +
      `${mediaRounds} x 5 MiB, ${largeRounds} x 160 MiB`,
  );
  console.log("");
  const line = (label, figure, goal, ok) => console.log(`${pad(label, 50)}${pad(figure, 26)}${pad(goal, 24)}${verdict(ok)}`);
  console.log(`${pad("", 50)}${pad("measured", 26)}${pad("goal", 24)}`);
  line(
    "centre_call round trip, page vs curl (median)",
    `${callPage.toFixed(2)} vs ${callCurl.toFixed(2)} ms`,
    "<= curl + 3 ms",
    overhead <= 3,
  );
  line(
    `${concurrent} concurrent centre_call from the page`,
    `${concurrentErrors} errors, ${page.out.concurrent.map((r) => r.ms.toFixed(0)).join("/")} ms`,
    "0 errors",
    concurrentErrors === 0,
  );
  line("media_fetch 5 MiB into the page (median)", `${recording.toFixed(1)} ms`, "< 150 ms", recording < 150);
  line(
    "media_fetch 160 MiB, host peak RSS growth",
    `${mibOf(hostGrowthKib)} (${hostFactor.toFixed(2)}x)`,
    "<= 1.20x file size",
    hostFactor <= 1.2,
  );
  line(
    "relay download 160 MiB vs libcurl to /dev/null",
    `${relayMedia.toFixed(0)} vs ${curlMedia.toFixed(0)} ms (${downloadRatio.toFixed(2)}x)`,
    "<= 1.50x",
    downloadRatio <= 1.5,
  );
  console.log("");
  console.log("details (medians; sequential calls as means of batches of ten):");
  console.log(
    `  centre_call: page ${callPage.toFixed(3)} ms, relay alone ${callRelay.toFixed(3)} ms, ` +
      `libcurl in the same program ${callLibcurl.toFixed(3)} ms, curl command line ${callCurl.toFixed(3)} ms; ` +
      `page - curl = ${overhead.toFixed(3)} ms`,
  );
  console.log(
    `  concurrent rounds: ${page.out.concurrent
      .map((r) => `${r.ms.toFixed(0)} ms, ${r.errors} errors${r.first ? ` (${r.first})` : ""}`)
      .join("; ")}`,
  );
  console.log(`  5 MiB into the page, ms: ${page.out.media_ms.map((v) => v.toFixed(1)).join(" ")}`);
  console.log(
    `  160 MiB into the page: ${large.map((r) => `${r.ms.toFixed(0)} ms`).join(", ")}; peak growth ` +
      large.map((r) => Object.entries(r.growth).map(([n, kib]) => `${n} ${mibOf(kib)}`).join(" ")).join("; "),
  );
  console.log(
    `  160 MiB download, ms: relay ${relay.relay_media_ms.map((v) => v.toFixed(0)).join(" ")}; ` +
      `libcurl to /dev/null ${relay.curl_media_ms.map((v) => v.toFixed(0)).join(" ")}; ` +
      `curl command line to /dev/null ${curlLarge.map((v) => v.toFixed(0)).join(" ")} ` +
      `(median ${curlCliMedia.toFixed(0)}, relay/curl ${(relayMedia / curlCliMedia).toFixed(2)}x)`,
  );
  if (relay.relay_peak_growth_kib !== undefined)
    console.log(
      `  relay alone, peak RSS growth holding 160 MiB: ${mibOf(relay.relay_peak_growth_kib)} ` +
        `(${((relay.relay_peak_growth_kib * 1024) / largeBytes).toFixed(2)}x)`,
    );
  console.log(
    "  the curl command line's figures are its own time_total per transfer (process start excluded), " +
      "every request on one kept-alive connection",
  );
} finally {
  if (app) await app.quit();
  centre.child.kill("SIGTERM");
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(0);
