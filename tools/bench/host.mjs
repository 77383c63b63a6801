// Prints the host's speed and memory figures side by side in one run: start-up and
// memory against a bare window, raw bytes both ways across the command bridge, and
// the JSON command round trip. Run through tools/bench/host.sh, which builds the
// programs and provides a display.
//
// Usage: node tools/bench/host.mjs APP BARE PROBE [startup-rounds] [transfer-rounds]

import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { availableParallelism, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { median } from "../../e2e/bench/stats.mjs";

const [app, bare, probe, startupArg, transferArg] = process.argv.slice(2);
if (!app || !bare || !probe) {
  console.error(
    "usage: node tools/bench/host.mjs APP BARE PROBE [startup-rounds] [transfer-rounds]",
  );
  process.exit(2);
}
const startupRounds = Number(startupArg ?? 15);
const transferRounds = Number(transferArg ?? 5);

// Both programs get the same environment: their own empty data and cache folders.
const scratch = mkdtempSync(join(tmpdir(), "diraz-bench-"));
const env = {
  ...process.env,
  CORVANTEL_DIRAZ_DIR: join(scratch, "data"),
  XDG_DATA_HOME: join(scratch, "xdg-data"),
  XDG_CACHE_HOME: join(scratch, "xdg-cache"),
};

function probeOnce(program) {
  return new Promise((resolve, reject) => {
    const child = spawn(probe, ["--", program], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    let err = "";
    child.stdout.on("data", (chunk) => (out += chunk));
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("close", (code) => {
      if (code !== 0)
        reject(
          new Error(
            `${program}: ${err.trim().split("\n").slice(-3).join(" / ")}`,
          ),
        );
      else resolve(JSON.parse(out));
    });
  });
}

// One run of each first, not counted, so both start from warm file caches; then the
// two alternate so that a busy moment of the machine falls on both alike.
async function measureStartup() {
  await probeOnce(app);
  await probeOnce(bare);
  const runs = { app: [], bare: [] };
  for (let round = 0; round < startupRounds; round++) {
    runs.app.push(await probeOnce(app));
    runs.bare.push(await probeOnce(bare));
  }
  const figure = (list, key) => median(list.map((run) => run[key]));
  return {
    app_ms: figure(runs.app, "first_window_ms"),
    bare_ms: figure(runs.bare, "first_window_ms"),
    app_pss_kib: figure(runs.app, "pss_kib"),
    bare_pss_kib: figure(runs.bare, "pss_kib"),
    app_processes: runs.app.at(-1).processes,
    bare_processes: runs.bare.at(-1).processes,
    // Each round's two runs sit side by side in time, so the median of the per-round
    // ratios is steadier on a busy machine than the ratio of the two medians.
    start_ratio: median(
      runs.app.map(
        (run, i) => run.first_window_ms / runs.bare[i].first_window_ms,
      ),
    ),
    memory_ratio: median(
      runs.app.map((run, i) => run.pss_kib / runs.bare[i].pss_kib),
    ),
    fallback_shown: runs.app.filter((run) => run.first_window_ms > 2400).length,
  };
}

const verdict = (ok) => (ok ? "ok" : "MISSED");
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
const pad = (text, width) => String(text).padEnd(width);

try {
  const startup = await measureStartup();
  process.env.DIRAZ_BINARY = app;
  const { measureBridge, mediaBytes, uploadBytes } =
    await import("../../e2e/bench/bridge.mjs");
  const bridge = await measureBridge(transferRounds);
  // The same executable alone in a folder of its own finds no module for the web
  // process, so its large replies travel in pieces: the fallback, measured beside.
  const lone = join(scratch, "lone", "corvantel-diraz");
  mkdirSync(dirname(lone), { recursive: true });
  copyFileSync(app, lone);
  chmodSync(lone, 0o755);
  const fallback = await measureBridge(transferRounds, { executable: lone });

  const startRatio = startup.start_ratio;
  const memoryRatio = startup.memory_ratio;
  const json = bridge.json_round_trip_ms;
  console.log(
    `Host benchmarks: ${startupRounds} start-up rounds each, ${transferRounds} transfers each way`,
  );
  console.log("");
  console.log(
    `${pad("", 34)}${pad("ours", 14)}${pad("bare window", 14)}${pad("ratio", 8)}goal`,
  );
  console.log(
    `${pad("start-up to first script (median)", 34)}${pad(`${startup.app_ms.toFixed(0)} ms`, 14)}` +
      `${pad(`${startup.bare_ms.toFixed(0)} ms`, 14)}${pad(startRatio.toFixed(2), 8)}<= 1.20  ${verdict(startRatio <= 1.2)}`,
  );
  console.log(
    `${pad("PSS of the process tree (median)", 34)}${pad(mib(startup.app_pss_kib), 14)}` +
      `${pad(mib(startup.bare_pss_kib), 14)}${pad(memoryRatio.toFixed(2), 8)}<= 1.30  ${verdict(memoryRatio <= 1.3)}`,
  );
  console.log("");
  const rate = (value) => `${value} MB/s`;
  const share = (value, floor) => `${((100 * value) / floor).toFixed(0)}%`;
  console.log(
    `${pad(`page-bound bytes (${mediaBytes >> 20} MiB media_fetch)`, 48)}${pad(rate(bridge.page_bound_mb_s), 14)}` +
      `>= 100 MB/s  ${verdict(bridge.page_bound_mb_s >= 100)}`,
  );
  console.log(
    `${pad(`host-bound bytes (${uploadBytes >> 20} MiB save_pdf body)`, 48)}${pad(rate(bridge.host_bound_mb_s), 14)}` +
      `>= 100 MB/s  ${verdict(bridge.host_bound_mb_s >= 100)}`,
  );
  for (const [name, ms] of Object.entries(json)) {
    console.log(
      `${pad(`JSON round trip, ${name} (median)`, 48)}${pad(`${ms.toFixed(2)} ms`, 14)}<= 2 ms       ${verdict(ms <= 2)}`,
    );
  }
  console.log("");
  // What tells a slow machine from a slow bridge: the floors move with the machine;
  // processor time per byte moves far less with what else runs than the elapsed time
  // does; a slow piece alone points at the road every piece takes, a slow whole with
  // fast pieces at the host's download or the joining.
  console.log("what the byte figures are made of (medians):");
  console.log(
    `  floors in the page, no host: copy ${rate(bridge.copy_mb_s)}, read through a Response ${rate(bridge.response_mb_s)}; ` +
      `page-bound is ${share(bridge.page_bound_mb_s, bridge.copy_mb_s)} and host-bound ${share(bridge.host_bound_mb_s, bridge.copy_mb_s)} of the copy`,
  );
  const perCpu = (bytes, cpuMs) =>
    cpuMs > 0
      ? `${(bytes / 1e6 / (cpuMs / 1000)).toFixed(0)} MB per processor-second`
      : "too short to see";
  console.log(
    `  processor time of the application's processes: page-bound ${bridge.page_bound_cpu_ms} ms (${perCpu(mediaBytes, bridge.page_bound_cpu_ms)}), ` +
      `host-bound ${bridge.host_bound_cpu_ms} ms (${perCpu(uploadBytes, bridge.host_bound_cpu_ms)}), ` +
      `the page's copy ${bridge.copy_cpu_ms} ms (${perCpu(mediaBytes, bridge.copy_cpu_ms)})`,
  );
  const perByte = (cpuMs, bytes) =>
    cpuMs / bytes / (bridge.copy_cpu_ms / mediaBytes);
  if (bridge.copy_cpu_ms > 0)
    console.log(
      `  processor time per byte, times the page's copy: page-bound ${perByte(bridge.page_bound_cpu_ms, mediaBytes).toFixed(1)}, ` +
        `host-bound ${perByte(bridge.host_bound_cpu_ms, uploadBytes).toFixed(1)}`,
    );
  console.log(
    `  page-bound: ${bridge.delivered ? "delivered whole through the module in the web process" : "in pieces (no module found)"}; ` +
      `the host's download and hand-over ${bridge.download_ms.toFixed(0)} ms`,
  );
  console.log(
    `  page-bound without the module, in pieces: ${rate(fallback.page_bound_mb_s)} (rounds ${fallback.page_bound_ms.join(" ")} ms); ` +
      `the host's download and parking ${fallback.download_ms.toFixed(0)} ms; one 2 MiB piece alone ${rate(fallback.one_piece_mb_s)}`,
  );
  console.log(
    `  page-bound without the module, taking the parked ${mediaBytes >> 20} MiB: ` +
      fallback.pieces
        .map((p) => `${p.piece >> 10} KiB x ${p.in_flight} ${rate(p.mb_s)}`)
        .join(", "),
  );
  console.log(
    "  host-bound by body size: " +
      bridge.uploads
        .map((u) =>
          u.size < 1024
            ? `${u.size} B ${u.ms.toFixed(1)} ms`
            : `${u.size >> 20} MiB ${rate(u.mb_s)}`,
        )
        .join(", "),
  );
  console.log(
    `  host-bound, the ${uploadBytes >> 20} MiB body by piece: ` +
      bridge.upload_pieces
        .map((p) => (p.piece === 0 ? `one request ${rate(p.mb_s)}` : `${p.piece >> 10} KiB x ${p.in_flight} ${rate(p.mb_s)}`))
        .join(", "),
  );
  console.log(`  huge pages handed out during the transfers: ${bridge.huge_pages}`);
  const load = (list) => list.map((v) => v.toFixed(2)).join(" ");
  console.log(
    `  load average before ${load(bridge.load_before)}, after ${load(bridge.load_after)} on ${availableParallelism()} processors`,
  );
  console.log("");
  console.log(
    `transfers, ms: page-bound ${bridge.page_bound_ms.join(" ")}; host-bound ${bridge.host_bound_ms.join(" ")}`,
  );
  console.log(
    "ratios: median over the rounds of ours / bare, the two run back to back in each round",
  );
  const tree = (list) =>
    list.map((p) => `${p.name} ${mib(p.pss_kib)}`).join(", ");
  console.log(`process tree, ours: ${tree(startup.app_processes)}`);
  console.log(`process tree, bare: ${tree(startup.bare_processes)}`);
  if (startup.fallback_shown > 0)
    console.log(
      `warning: ${startup.fallback_shown} start-up run(s) showed the window from the fallback timer`,
    );
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(0);
