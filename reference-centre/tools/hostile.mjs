// Hostile and careless clients beside an honest candidate, printed side by side.
//
// One honest candidate uploads its Reading answers every 0.7 s, first on an idle
// centre and then while each attack runs from other loopback addresses (as other
// computers would): slow connections that trickle a header line at a time, clients
// that flood header lines and endless chunked bodies, idle clients that connect and
// say nothing, bodies nested thousands deep, essays longer than any exam's, and
// wrong access codes guessed as fast as the centre answers. For each it prints the
// honest candidate's p50 and p99 reply times and failures, the attack's own replies,
// and the centre's peak resident memory. At the end the centre must still answer and
// hold every answer it acknowledged; the script exits non-zero otherwise, or when the
// honest candidate lost an upload, or the centre grew past 300 MB.
//
// Usage: node hostile.mjs CENTRE [--short]
//   --short: a few seconds per attack and 200 slow connections (run by ./test);
//   otherwise 20 s per attack and 1,000 slow connections.

import { fork } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { percentile } from "../../e2e/bench/stats.mjs";
import { startServer } from "../../e2e/centre.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const short = process.argv.includes("--short");
const [centreBinary] = process.argv.slice(2).filter((argument) => !argument.startsWith("--"));
if (!centreBinary) {
  console.error("usage: node hostile.mjs CENTRE [--short]");
  process.exit(2);
}
const phaseSeconds = short ? 3 : 20;
const slowCount = short ? 200 : 1000;
const floodCount = 20;
const idleCount = short ? 300 : 1200;
const memoryLimitKiB = 300 * 1024;
const honestToken = "hostile-honest-token-0001";
const attackerToken = "hostile-attacker-token-01";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });

/** One API request; failures resolve with status 0. From localAddress when given. */
function request(port, method, path, token, body, { localAddress, raw, timeoutMs = 10_000 } = {}) {
  const payload = raw ?? (body === undefined ? undefined : JSON.stringify(body));
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const elapsed = () => Number(process.hrtime.bigint() - started) / 1e6;
    const req = http.request(
      {
        host: "127.0.0.1",
        port,
        method,
        path: `/api/v1/public/apps/${path}`,
        agent,
        localAddress,
        timeout: timeoutMs,
        headers: {
          Authorization: `License ${token}`,
          ...(payload !== undefined
            ? { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) }
            : {}),
        },
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => {
          let json = null;
          try {
            json = JSON.parse(text);
          } catch {
            // Left null: counted by the caller.
          }
          resolve({ status: res.statusCode, json, ms: elapsed() });
        });
        res.on("error", () => resolve({ status: 0, json: null, ms: elapsed() }));
      },
    );
    req.on("timeout", () => req.destroy());
    req.on("error", () => resolve({ status: 0, json: null, ms: elapsed() }));
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

function startCentre(folder) {
  const data = {
    centre: { name: "Hostile Centre", ai_writing_assessment: true, assessments_per_day: 1000 },
    candidates: [
      { id: "honest", name: "", token: honestToken },
      { id: "attacker", name: "", token: attackerToken },
    ],
    tests: {
      "academic-1": {
        package: join(root, "reference-centre", "data", "academic-1.json"),
        media_dir: join(root, "ui", "assets", "practice", "academic-1"),
      },
    },
    rooms: [
      {
        code: "HX-0001",
        title: "Hostile room",
        test: "academic-1",
        opens_in_minutes: -10,
        closes_in_minutes: 600,
        sections: ["reading"],
      },
    ],
  };
  writeFileSync(join(folder, "data.json"), JSON.stringify(data));
  return startServer(centreBinary, ["--state", join(folder, "state"), "--data", join(folder, "data.json"), "--port", "0"]);
}

function memoryKiB(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return { now: Number(/VmRSS:\s+(\d+)/.exec(status)[1]), peak: Number(/VmHWM:\s+(\d+)/.exec(status)[1]) };
  } catch {
    return { now: 0, peak: 0 };
  }
}

function answersAt(seq) {
  const answers = {};
  for (let q = 1; q <= Math.min(40, seq); q++) answers[String(q)] = `answer ${q} at ${seq}`;
  return answers;
}

/** The honest candidate: an upload every 0.7 s for the phase, each with the next change number. */
async function honest(port, candidate, seconds) {
  const latencies = [];
  let failures = 0;
  const until = Date.now() + seconds * 1000;
  let next = Date.now();
  while (Date.now() < until) {
    const seq = ++candidate.seq;
    const reply = await request(port, "PUT", `diraz/attempts/${candidate.attempt}/answers/`, honestToken, {
      section: "reading",
      answers: answersAt(seq),
      seq,
    });
    latencies.push(reply.ms);
    if (reply.status === 200 && reply.json?.data?.accepted === true) candidate.acknowledged = seq;
    else failures++;
    next += 700;
    const wait = next - Date.now();
    if (wait > 0) await sleep(wait);
    else next = Date.now();
  }
  latencies.sort((a, b) => a - b);
  return { latencies, failures };
}

/** A loopback address other than the honest candidate's: attackers stand for other computers. */
const attackerAddress = (i) => `127.0.${1 + Math.floor(i / 200)}.${2 + (i % 200)}`;

/**
 * Keeps `count` raw connections open while `running()`, each fed by `feed(socket)`;
 * a connection the centre closes is opened again. Counts what the centre did.
 */
function swarm(port, count, feed, running) {
  const seen = { opened: 0, closedByCentre: 0, replies: {} };
  const sockets = new Set();
  const open = (i) => {
    if (!running()) return;
    const socket = net.connect({ host: "127.0.0.1", port, localAddress: attackerAddress(i) });
    seen.opened++;
    sockets.add(socket);
    let head = "";
    socket.on("data", (chunk) => {
      if (head.length < 32) {
        head += chunk.toString("latin1");
        const status = /^HTTP\/1\.\d (\d{3})/.exec(head);
        if (status) seen.replies[status[1]] = (seen.replies[status[1]] ?? 0) + 1;
      }
    });
    socket.on("error", () => {});
    socket.on("close", () => {
      sockets.delete(socket);
      if (running()) {
        seen.closedByCentre++;
        setTimeout(() => open(i), 50);
      }
    });
    socket.on("connect", () => feed(socket));
  };
  for (let i = 0; i < count; i++) setTimeout(() => open(i), (i * 2) % 1000);
  return { seen, end: () => sockets.forEach((socket) => socket.destroy()) };
}

/** Writes to the socket every intervalMs until it closes. */
function drip(socket, intervalMs, piece) {
  const timer = setInterval(() => {
    if (socket.destroyed) return clearInterval(timer);
    socket.write(piece());
  }, intervalMs);
  socket.on("close", () => clearInterval(timer));
}

const requestHead = (port) =>
  `PUT /api/v1/public/apps/diraz/me/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAuthorization: License ${attackerToken}\r\n`;

/** Every attack: a name, what it runs while `running()`, and a summary of its own replies. */
function attacks(port) {
  return [
    {
      name: `${slowCount} slow connections, a header line a second`,
      run(running) {
        return swarm(port, slowCount, (socket) => {
          socket.write(requestHead(port));
          let n = 0;
          drip(socket, 1000, () => `X-Slow-${n++}: ${"s".repeat(20)}\r\n`);
        }, running);
      },
    },
    {
      name: `${idleCount} idle connections, reconnecting`,
      run(running) {
        return swarm(port, idleCount, () => {}, running);
      },
    },
    {
      name: `${floodCount} clients flooding header lines`,
      run(running) {
        return swarm(port, floodCount, (socket) => {
          socket.write(requestHead(port));
          let n = 0;
          const line = () => `X-Flood-${n++}: ${"f".repeat(80)}\r\n`.repeat(200);
          const pump = () => {
            while (!socket.destroyed && socket.write(line()));
            if (!socket.destroyed) socket.once("drain", pump);
          };
          pump();
        }, running);
      },
    },
    {
      name: `${floodCount} clients flooding chunked bodies`,
      run(running) {
        return swarm(port, floodCount, (socket) => {
          socket.write(`${requestHead(port)}Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n`);
          const chunk = `10000\r\n${"[".repeat(0x10000)}\r\n`;
          const pump = () => {
            while (!socket.destroyed && socket.write(chunk));
            if (!socket.destroyed) socket.once("drain", pump);
          };
          pump();
        }, running);
      },
    },
    {
      name: "bodies nested 90,000 deep, back to back",
      run: (running) => loop(running, 4, (i) =>
        request(port, "PUT", `diraz/attempts/none/answers/`, attackerToken, undefined, {
          localAddress: attackerAddress(i),
          raw: `{"section":"reading","seq":1,"answers":${"[".repeat(90_000)}${"]".repeat(90_000)}}`,
        })),
    },
    {
      name: "essays of 20,000 words for assessment, back to back",
      run: (running) => {
        const text = Array.from({ length: 20_000 }, (_, i) => ["cities", "grow", "while", "people", "move"][i % 5]).join(" ");
        return loop(running, 4, (i) =>
          request(port, "POST", "writer/assessments/", attackerToken, { task: "task2", text, client_ref: `long-${Date.now()}-${i}` }, {
            localAddress: attackerAddress(i),
          }));
      },
    },
    {
      name: "wrong access codes, as fast as answered",
      run: (running) => loop(running, 8, (i) =>
        request(port, "GET", "diraz/me/", `guess-${Date.now()}-${i}-${Math.random()}`, undefined, {
          localAddress: attackerAddress(i % 2),
        })),
    },
  ];
}

/** `parallel` loops each sending one request after another while `running()`. */
function loop(running, parallel, send) {
  const seen = { opened: 0, closedByCentre: 0, replies: {} };
  let stopped = false;
  const done = Promise.all(
    Array.from({ length: parallel }, async (_, i) => {
      while (running() && !stopped) {
        seen.opened++;
        const reply = await send(i);
        const key = reply.status === 0 ? "no reply" : `${reply.status} ${reply.json?.code ?? ""}`.trim();
        seen.replies[key] = (seen.replies[key] ?? 0) + 1;
      }
    }),
  );
  return { seen, end: () => { stopped = true; return done; } };
}

function row(name, result, memory) {
  const { latencies, failures } = result;
  const p50 = percentile(latencies, 0.5).toFixed(1);
  const p99 = percentile(latencies, 0.99).toFixed(1);
  return `${name.padEnd(52)} ${String(latencies.length).padStart(5)} ${p50.padStart(8)} ${p99.padStart(8)} ${String(failures).padStart(6)} ${String(Math.round(memory / 1024)).padStart(8)}`;
}

// The attacks run in a process of their own, so that their work never delays the
// honest candidate's own measurements.
const attackerRole = process.argv.indexOf("--attacker");
if (attackerRole !== -1) {
  const index = Number(process.argv[attackerRole + 1]);
  const port = Number(process.argv[attackerRole + 2]);
  let running = true;
  const source = attacks(port)[index].run(() => running);
  process.on("message", async () => {
    running = false;
    await source.end();
    process.send(source.seen, () => process.exit(0));
  });
} else {
  await main();
}

function runAttack(index, port) {
  const child = fork(fileURLToPath(import.meta.url), [centreBinary, "--attacker", String(index), String(port), ...(short ? ["--short"] : [])]);
  return {
    end: () =>
      new Promise((resolve) => {
        child.once("message", (seen) => resolve(seen));
        child.send("stop");
      }),
  };
}

async function main() {
const folder = mkdtempSync(join(tmpdir(), "diraz-hostile-"));
let centre;
let failed = false;
try {
  centre = await startCentre(folder);
  const { port, child } = centre;
  const joined = await request(port, "POST", "diraz/rooms/HX-0001/join/", honestToken, { feedback_language: "en", name: "Honest" });
  if (joined.status !== 201) throw new Error(`join: ${joined.status} ${JSON.stringify(joined.json)}`);
  const candidate = { attempt: joined.json.data.attempt.id, seq: 0, acknowledged: 0 };
  const startedSection = await request(port, "POST", `diraz/attempts/${candidate.attempt}/sections/reading/start/`, honestToken, {});
  if (startedSection.status !== 200) throw new Error(`start: ${startedSection.status}`);

  console.log(`Honest candidate uploading every 0.7 s, ${phaseSeconds} s per row`);
  console.log(`${"beside".padEnd(52)} ${"n".padStart(5)} ${"p50 ms".padStart(8)} ${"p99 ms".padStart(8)} ${"failed".padStart(6)} ${"peak MB".padStart(8)}`);
  const idle = await honest(port, candidate, phaseSeconds);
  console.log(row("an idle centre", idle, memoryKiB(child.pid).peak));
  if (idle.failures > 0) failed = true;

  for (const [index, attack] of attacks(port).entries()) {
    const source = runAttack(index, port);
    // The attack gets a moment to build up before the honest candidate is measured.
    await sleep(short ? 1000 : 3000);
    const measured = await honest(port, candidate, phaseSeconds);
    const seen = await source.end();
    const memory = memoryKiB(child.pid);
    console.log(row(attack.name, measured, memory.peak));
    const replies = Object.entries(seen.replies).map(([code, n]) => `${code}: ${n}`).join(", ");
    console.log(`${"".padEnd(4)}attack: ${seen.opened} sent or opened, ${seen.closedByCentre} closed by the centre; replies ${replies || "none"}`);
    if (measured.failures > 0) failed = true;
    if (memory.peak > memoryLimitKiB) failed = true;
    if (child.exitCode !== null) throw new Error(`the centre ended during "${attack.name}" (${child.exitCode ?? child.signalCode})`);
    await sleep(500);
  }

  const held = await request(port, "GET", `diraz/attempts/${candidate.attempt}/`, honestToken);
  const stored = held.json?.data?.sections?.[0]?.seq ?? -1;
  const alive = held.status === 200;
  console.log(`Centre alive at the end: ${alive ? "yes" : "NO"}; last acknowledged change ${candidate.acknowledged}, stored ${stored}`);
  console.log(`Peak resident memory: ${Math.round(memoryKiB(child.pid).peak / 1024)} MB (limit ${memoryLimitKiB / 1024} MB)`);
  if (!alive || stored < candidate.acknowledged) failed = true;
} catch (error) {
  console.error(error.message);
  failed = true;
} finally {
  if (centre) await centre.stop();
  rmSync(folder, { recursive: true, force: true });
}
if (failed) {
  console.error("FAIL: the centre lost an honest upload, ended, lost an acknowledged answer or grew past its memory limit");
  process.exit(1);
}
}
