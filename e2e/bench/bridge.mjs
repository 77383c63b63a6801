// Measures the command bridge of the real application in its window: raw bytes
// page-bound (media_fetch of a 64 MiB file from a loopback HTTP server, from the
// page's call to the ArrayBuffer), raw bytes host-bound (a 30 MiB save_pdf body that
// the host reads whole and then refuses as not a PDF, so no dialog opens), and the
// JSON command round trip. Prints one JSON object.
//
// Usage: node e2e/bench/bridge.mjs [rounds]   (the executable is DIRAZ_BINARY, as in the tests)

import { createServer } from "node:http";
import { pathToFileURL } from "node:url";
import { call, launch } from "../harness.mjs";
import { median } from "./stats.mjs";

const MiB = 1 << 20;
export const mediaBytes = 64 * MiB;
export const uploadBytes = 30 * MiB;

export { median };

// Runs inside the page: every figure is timed by the page's own clock.
const inPage = `
const done = arguments[arguments.length - 1];
const [mediaUrl, mediaBytes, uploadBytes, rounds] = arguments;
const wait = () => (window.dirazBridge ? run() : setTimeout(wait, 20));
async function run() {
  const b = window.dirazBridge;
  const out = { down_ms: [], up_ms: [], json: {} };
  try {
    // One warm-up of each path so the first timed round pays for no first use.
    await b.media(mediaUrl);
    const body = new Uint8Array(uploadBytes);
    body.fill(0x41);
    await b.savePdf("bench", body, { title: "bench", label: "bench", reveal: false }).catch(() => null);
    for (let round = 0; round < rounds; round++) {
      let t0 = performance.now();
      const bytes = await b.media(mediaUrl);
      out.down_ms.push(performance.now() - t0);
      if (bytes.byteLength !== mediaBytes) throw new Error("media_fetch gave " + bytes.byteLength + " bytes");
      t0 = performance.now();
      const refused = await b.savePdf("bench", body, { title: "bench", label: "bench", reveal: false }).then(
        () => "saved", (e) => e.code);
      out.up_ms.push(performance.now() - t0);
      if (refused !== "not_a_pdf") throw new Error("save_pdf answered " + refused);
    }
    // The page clock is coarse (about 1 ms), so calls are timed in batches of ten and
    // the median is taken over the batch means: 50 batches, 500 calls per command.
    for (const [name, send] of [["app_ready", () => b.shell("app_ready")], ["boot", () => b.boot()]]) {
      const batches = [];
      for (let batch = 0; batch < 50; batch++) {
        const t0 = performance.now();
        for (let i = 0; i < 10; i++) await send();
        batches.push((performance.now() - t0) / 10);
      }
      out.json[name] = batches;
    }
    done({ ok: true, out });
  } catch (error) {
    done({ ok: false, error: String(error) });
  }
}
wait();`;

/** Launches the application once and returns the figures of `rounds` transfers each way. */
export async function measureBridge(rounds = 5) {
  const payload = Buffer.alloc(mediaBytes, 0x5a);
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "audio/ogg", "Content-Length": payload.length });
    response.end(payload);
  });
  await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
  const mediaUrl = `http://127.0.0.1:${server.address().port}/media.ogg`;
  const app = await launch();
  try {
    await app.session.manage().setTimeouts({ script: 600_000 });
    // The page's bridge must be up before timing starts.
    const booted = await call(app.session, "boot");
    if (!booted.ok) throw new Error(`boot failed: ${booted.value}`);
    const result = await app.session.executeAsyncScript(inPage, mediaUrl, mediaBytes, uploadBytes, rounds);
    if (!result.ok) throw new Error(result.error);
    const { out } = result;
    const mbps = (bytes, ms) => bytes / 1e6 / (ms / 1000);
    return {
      page_bound_mb_s: +mbps(mediaBytes, median(out.down_ms)).toFixed(1),
      page_bound_ms: out.down_ms.map((v) => +v.toFixed(1)),
      host_bound_mb_s: +mbps(uploadBytes, median(out.up_ms)).toFixed(1),
      host_bound_ms: out.up_ms.map((v) => +v.toFixed(1)),
      json_round_trip_ms: Object.fromEntries(
        Object.entries(out.json).map(([name, batches]) => [name, +median(batches).toFixed(3)]),
      ),
    };
  } finally {
    await app.quit();
    server.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  console.log(JSON.stringify(await measureBridge(Number(process.argv[2] ?? 5))));
}
