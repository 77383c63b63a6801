// Measures the command bridge of the real application in its window: raw bytes
// page-bound (media_fetch of a 64 MiB file from a loopback HTTP server, from the
// page's call to the ArrayBuffer), raw bytes host-bound (a 30 MiB save_pdf body that
// the host reads whole and then refuses as not a PDF, so no dialog opens), and the
// JSON command round trip. Prints one JSON object.
//
// Both directions travel in pieces, several in flight; the tables by piece size show
// what one large request would cost instead, and the huge pages counted tell whether
// the host's large buffers got them (a machine that gives none faults them in page by
// page, which is slow on a virtual machine).
//
// Page-bound replies reach the page whole through the application's module in the web
// process when it is there (the build tree has it), else in pieces; the caller may run
// this once more with a copy of the executable that finds no module.
//
// Besides the whole transfers it measures what they are made of, so that a slow
// figure can be told apart: a slow machine slows the floors beside it (the same
// bytes copied inside the page), a slow piece slows "one piece alone", and the
// processor time the application's processes spend per transfer does not depend on
// how many other programs share the machine.
//
// Usage: node e2e/bench/bridge.mjs [rounds]   (the executable is DIRAZ_BINARY, as in the tests)

import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { loadavg } from "node:os";
import { isEntry } from "../entry.mjs";
import { call, launch } from "../harness.mjs";
import { treeCpuMs } from "../processes.mjs";
import { inPiecesSource } from "./pieces.mjs";
import { median } from "./stats.mjs";

const MiB = 1 << 20;
export const mediaBytes = 64 * MiB;
export const uploadBytes = 30 * MiB;
/** The piece sizes and counts in flight tried for the page-bound bytes. */
export const pieceSizes = [256 * 1024, MiB, 2 * MiB, 8 * MiB];
export const piecesInFlight = [1, 8];
/** The host-bound body sizes tried, the first one a round trip with next to no bytes. */
export const uploadSizes = [3, MiB, 8 * MiB, uploadBytes];
/** The piece sizes and counts in flight tried for the host-bound body (0: one request). */
export const uploadPieces = [
  [0, 1],
  [MiB, 1],
  [MiB, 2],
  [2 * MiB, 2],
  [4 * MiB, 2],
];

export { median };

// Installed once in the page; every operation is timed by the page's own clock and
// answers {ok, value} or {ok: false, error}.
const install = `
const [mediaBytes] = arguments;
const post = (path, init = {}) => fetch("/ipc/" + path, { method: "POST", ...init });
const body = new Uint8Array(${uploadBytes});
body.fill(0x41);
const source = new Uint8Array(mediaBytes);
source.fill(0x5a);
${inPiecesSource}
const time = async (work) => {
  const t0 = performance.now();
  await work();
  return performance.now() - t0;
};
window.__bench = {
  // The bridge's own operation, as the screens call it.
  async media(url, expected) {
    let size = 0;
    const ms = await time(async () => (size = (await window.dirazBridge.media(url)).byteLength));
    if (size !== expected) throw new Error("media_fetch gave " + size + " bytes");
    return ms;
  },
  async savePdf(size) {
    let code = "";
    const ms = await time(async () => {
      code = await window.dirazBridge
        .savePdf("bench", body.subarray(0, size), { title: "bench", label: "bench", reveal: false })
        .then(() => "saved", (e) => e.code);
    });
    if (code !== "not_a_pdf") throw new Error("save_pdf answered " + code);
    return ms;
  },
  // The two halves of a page-bound transfer, with the same requests the bridge sends:
  // the command (the host downloads the file and parks it), then ranges of the parked
  // reply with a chosen piece size and count in flight.
  async announce(url) {
    let parked;
    const ms = await time(async () => {
      const r = await post("media_fetch", { headers: { "Content-Type": "application/json" }, body: JSON.stringify({ url }) });
      if (!r.ok) throw new Error("media_fetch: " + (await r.text()));
      parked = await r.json();
    });
    return { ms, ...parked };
  },
  async take(token, size, piece, inFlight) {
    const whole = new Uint8Array(size);
    const pieceMs = [];
    const ms = await time(() =>
      inPieces(size, piece, inFlight, async (start, end) => {
        const t0 = performance.now();
        const r = await post(".bytes/" + token + "?start=" + start + "&end=" + end);
        // Read into place chunk by chunk, as the bridge does.
        const reader = r.body.getReader();
        let at = start;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          whole.set(value, at);
          at += value.length;
        }
        pieceMs.push(performance.now() - t0);
        if (at !== end) throw new Error("a piece came short");
      }),
    );
    return { ms, pieceMs };
  },
  // A host-bound body sent the way the bridge sends one, with a chosen piece size and
  // count in flight (piece 0: the whole body in one request, as before pieces).
  async put(size, piece, inFlight) {
    const headers = { "Content-Type": "application/octet-stream", "x-name": "bench", "x-title": "bench",
      "x-label": "bench", "x-reveal": "0" };
    return time(async () => {
      let r;
      if (piece === 0) {
        r = await post("save_pdf", { headers, body: body.subarray(0, size) });
      } else {
        const { token } = await (await post(".upload/save_pdf?size=" + size)).json();
        await inPieces(size, piece, inFlight, async (start, end) => {
          const sent = await post(".body/" + token + "?start=" + start + "&end=" + end, { body: body.subarray(start, end) });
          if (!sent.ok) throw new Error("a piece was refused: " + (await sent.text()));
        });
        r = await post("save_pdf", { headers: { ...headers, "x-diraz-upload": token } });
      }
      const text = await r.text();
      if (text !== "not_a_pdf") throw new Error("save_pdf answered " + text);
    });
  },
  // Floors: the same bytes copied into a new buffer, and read whole through the page's
  // own response machinery, without the host.
  async copy() {
    return time(async () => new Uint8Array(mediaBytes).set(source));
  },
  async response() {
    return time(async () => new Response(source).arrayBuffer());
  },
  async roundTrips(name) {
    const send = name === "boot" ? () => window.dirazBridge.boot() : () => window.dirazBridge.shell(name);
    // The page clock is coarse (about 1 ms), so calls are timed in batches of ten and
    // the median is taken over the batch means: 50 batches, 500 calls per command.
    const batches = [];
    for (let batch = 0; batch < 50; batch++) {
      batches.push((await time(async () => { for (let i = 0; i < 10; i++) await send(); })) / 10);
    }
    return batches;
  },
};
`;

const run = `
const done = arguments[arguments.length - 1];
const [name, ...args] = Array.from(arguments).slice(0, -1);
const go = () => window.__bench[name](...args).then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e) }));
const wait = () => (window.dirazBridge ? go() : setTimeout(wait, 20));
wait();`;

/** Huge pages the kernel has handed out on first touch so far (0 where it gives none). */
function hugePageFaults() {
  try {
    return Number(/^thp_fault_alloc (\d+)$/m.exec(readFileSync("/proc/vmstat", "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/** Launches the application once and returns the figures of `rounds` transfers each way. */
export async function measureBridge(rounds = 5, { executable } = {}) {
  const payload = Buffer.alloc(mediaBytes, 0x5a);
  const server = createServer((request, response) => {
    response.writeHead(200, {
      "Content-Type": "audio/ogg",
      "Content-Length": payload.length,
    });
    response.end(payload);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const mediaUrl = `http://127.0.0.1:${server.address().port}/media.ogg`;
  const load_before = loadavg();
  const huge_pages_before = hugePageFaults();
  const app = await launch(executable ? { executable } : {});
  try {
    const { session } = app;
    await session.manage().setTimeouts({ script: 600_000 });
    // The page's bridge must be up before timing starts.
    const booted = await call(session, "boot");
    if (!booted.ok) throw new Error(`boot failed: ${booted.value}`);
    await session.executeScript(install, mediaBytes);
    // The driver starts the application, which starts the page's processes.
    const cpu = () => treeCpuMs(app.driver.pid);
    const page = async (name, ...args) => {
      const result = await session.executeAsyncScript(run, name, ...args);
      if (!result.ok) throw new Error(`${name}: ${result.error}`);
      return result.value;
    };
    // Runs one operation and adds the processor time of the application's processes.
    const measured = async (name, ...args) => {
      const before = cpu();
      const value = await page(name, ...args);
      return { value, cpu_ms: cpu() - before };
    };

    // One warm-up of each path so the first timed round pays for no first use.
    await page("media", mediaUrl, mediaBytes);
    await page("savePdf", uploadBytes);
    const down = [];
    const up = [];
    for (let round = 0; round < rounds; round++) {
      down.push(await measured("media", mediaUrl, mediaBytes));
      up.push(await measured("savePdf", uploadBytes));
    }

    const announce_ms = [];
    const pieces = [];
    let onePieceMs = [];
    // With the application's module in the web process the reply arrives whole and
    // there are no pieces to take; the sweep runs where the module is absent.
    const first = await page("announce", mediaUrl);
    announce_ms.push(first.ms);
    const delivered = first.delivered === true;
    if (delivered) await session.executeScript("window.__dirazBytes?.clear()");
    for (const piece of delivered ? [] : pieceSizes) {
      for (const inFlight of piecesInFlight) {
        const ms = [];
        for (let round = 0; round < Math.max(1, rounds - 1); round++) {
          const parked = await page("announce", mediaUrl);
          announce_ms.push(parked.ms);
          const taken = await page("take", parked.token, parked.size, piece, inFlight);
          ms.push(taken.ms);
          if (piece === 2 * MiB && inFlight === 1) onePieceMs = onePieceMs.concat(taken.pieceMs);
        }
        pieces.push({ piece, in_flight: inFlight, ms: median(ms) });
      }
    }
    const uploads = [];
    for (const size of uploadSizes) {
      const ms = [];
      for (let round = 0; round < rounds; round++) ms.push(await page("savePdf", size));
      uploads.push({ size, ms: median(ms) });
    }
    const puts = [];
    for (const [piece, inFlight] of uploadPieces) {
      const ms = [];
      for (let round = 0; round < rounds; round++) ms.push(await page("put", uploadBytes, piece, inFlight));
      puts.push({ piece, in_flight: inFlight, ms: median(ms) });
    }
    const copy = [];
    const response = [];
    for (let round = 0; round < rounds; round++) {
      copy.push(await measured("copy"));
      response.push(await measured("response"));
    }
    const json = {};
    for (const name of ["app_ready", "boot"]) json[name] = await page("roundTrips", name);

    const mbps = (bytes, ms) => +(bytes / 1e6 / (ms / 1000)).toFixed(1);
    const mid = (list, key) => median(list.map((entry) => (key ? entry[key] : entry)));
    return {
      page_bound_mb_s: mbps(mediaBytes, mid(down.map((d) => d.value))),
      page_bound_ms: down.map((d) => +d.value.toFixed(1)),
      page_bound_cpu_ms: mid(down, "cpu_ms"),
      host_bound_mb_s: mbps(uploadBytes, mid(up.map((u) => u.value))),
      host_bound_ms: up.map((u) => +u.value.toFixed(1)),
      host_bound_cpu_ms: mid(up, "cpu_ms"),
      delivered,
      download_ms: +median(announce_ms).toFixed(1),
      one_piece_mb_s: delivered ? null : mbps(2 * MiB, median(onePieceMs)),
      pieces: pieces.map((p) => ({ ...p, mb_s: mbps(mediaBytes, p.ms) })),
      uploads: uploads.map((u) => ({ ...u, mb_s: mbps(u.size, u.ms) })),
      upload_pieces: puts.map((p) => ({ ...p, mb_s: mbps(uploadBytes, p.ms) })),
      huge_pages: hugePageFaults() - huge_pages_before,
      copy_mb_s: mbps(mediaBytes, mid(copy.map((c) => c.value))),
      copy_cpu_ms: mid(copy, "cpu_ms"),
      response_mb_s: mbps(mediaBytes, mid(response.map((r) => r.value))),
      json_round_trip_ms: Object.fromEntries(
        Object.entries(json).map(([name, batches]) => [name, +median(batches).toFixed(3)]),
      ),
      load_before,
      load_after: loadavg(),
    };
  } finally {
    await app.quit();
    server.close();
  }
}

if (isEntry(import.meta)) {
  console.log(JSON.stringify(await measureBridge(Number(process.argv[2] ?? 5)), null, 1));
}
