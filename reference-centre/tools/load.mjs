// Load and durability figures for the reference centre, printed side by side.
//
// A room of N candidates as an exam day uses it: each joins, starts Reading and
// uploads all its answers (growing to 40) with a growing change number. At the
// pace of typing every candidate uploads every 0.7 s; pushed, every 0.1 s, and
// the same driver then also pushes a bare HTTP server with a fixed JSON reply.
// After each run every acknowledged change number is looked up in the centre.
// The long run samples the centre's resident memory and prints it once a minute
// with the answers acknowledged so far.
//
// Usage: node load.mjs [--long-only] CENTRE BARE_SERVER [seconds-per-run] [long-run-seconds] [room sizes, comma-separated]
//   --long-only  only the long run, with the largest room size

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { percentile } from "../../e2e/bench/stats.mjs";
import { startServer } from "../../e2e/centre.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const longOnly = process.argv.includes("--long-only");
const positional = process.argv.slice(2).filter((argument) => argument !== "--long-only");
const [centreBinary, bareBinary] = positional;
const runSeconds = Number(positional[2] ?? 60);
const longSeconds = Number(positional[3] ?? 120);
const sizes = (positional[4] ?? "50,150,300").split(",").map(Number);
if (!centreBinary || !bareBinary) {
  console.error("usage: node load.mjs CENTRE BARE_SERVER [seconds] [long-seconds] [sizes]");
  process.exit(2);
}

// New connections for every request, as the centre closes each after its reply.
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });

function request(port, method, path, token, body) {
  const payload = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve) => {
    const started = process.hrtime.bigint();
    const req = http.request(
      {
        host: "127.0.0.1",
        port,
        method,
        path: `/api/v1/public/apps/${path}`,
        agent,
        headers: {
          Authorization: `License ${token}`,
          ...(payload ? { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) } : {}),
        },
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => {
          const ms = Number(process.hrtime.bigint() - started) / 1e6;
          let json = null;
          try {
            json = JSON.parse(text);
          } catch {
            // Counted as an error below.
          }
          resolve({ status: res.statusCode, json, ms });
        });
      },
    );
    req.on("error", () => resolve({ status: 0, json: null, ms: Number(process.hrtime.bigint() - started) / 1e6 }));
    if (payload) req.write(payload);
    req.end();
  });
}

function residentKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

function dataSet(folder, count) {
  const candidates = Array.from({ length: count }, (_, i) => ({ id: `c${i}`, name: "", token: `bench-token-${i}` }));
  const data = {
    centre: { name: "Bench Centre", ai_writing_assessment: false, assessments_per_day: 5 },
    candidates,
    tests: {
      "academic-1": {
        package: join(root, "reference-centre", "data", "academic-1.json"),
        media_dir: join(root, "ui", "assets", "practice", "academic-1"),
      },
    },
    rooms: [
      {
        code: "BN-0001",
        title: "Bench room",
        test: "academic-1",
        opens_in_minutes: -10,
        closes_in_minutes: 600,
        sections: ["reading"],
      },
    ],
  };
  const file = join(folder, "data.json");
  writeFileSync(file, JSON.stringify(data));
  return file;
}

function answersAt(step) {
  const answers = {};
  for (let q = 1; q <= Math.min(40, step); q++) answers[String(q)] = `answer ${q} at ${step}`;
  return answers;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Every candidate uploads every intervalMs for seconds. Returns latencies, counts
 * and each candidate's last acknowledged change number.
 */
async function drive(port, candidates, intervalMs, seconds, onTick) {
  const latencies = [];
  let errors = 0;
  const acknowledged = candidates.map(() => 0);
  const started = Date.now();
  const until = started + seconds * 1000;
  await Promise.all(
    candidates.map(async (candidate, i) => {
      // Spread the first uploads over one interval, as students do not type in step.
      await sleep(Math.random() * intervalMs);
      let next = Date.now();
      for (let seq = 1; Date.now() < until; seq++) {
        const reply = await request(port, "PUT", `diraz/attempts/${candidate.attempt}/answers/`, candidate.token, {
          section: "reading",
          answers: answersAt(seq),
          seq,
        });
        latencies.push(reply.ms);
        const accepted = reply.status === 200 && reply.json?.data?.accepted === true;
        if (accepted) acknowledged[i] = seq;
        else errors++;
        onTick?.(accepted);
        next += intervalMs;
        const wait = next - Date.now();
        if (wait > 0) await sleep(wait);
        else next = Date.now();
      }
    }),
  );
  const elapsed = (Date.now() - started) / 1000;
  latencies.sort((a, b) => a - b);
  return { latencies, errors, acknowledged, elapsed, count: latencies.length };
}

async function joinAll(port, count) {
  const candidates = [];
  for (let i = 0; i < count; i++) {
    const token = `bench-token-${i}`;
    const joined = await request(port, "POST", "diraz/rooms/BN-0001/join/", token, {
      feedback_language: "en",
      name: `Candidate ${i}`,
    });
    if (joined.status !== 201) throw new Error(`join failed: ${joined.status} ${JSON.stringify(joined.json)}`);
    const attempt = joined.json.data.attempt.id;
    const started = await request(port, "POST", `diraz/attempts/${attempt}/sections/reading/start/`, token, {});
    if (started.status !== 200) throw new Error(`start failed: ${started.status}`);
    candidates.push({ token, attempt });
  }
  return candidates;
}

async function lostAnswers(port, candidates, acknowledged) {
  let lost = 0;
  for (let i = 0; i < candidates.length; i++) {
    const reply = await request(port, "GET", `diraz/attempts/${candidates[i].attempt}/`, candidates[i].token);
    const stored = reply.json?.data?.sections?.[0]?.seq ?? 0;
    if (stored < acknowledged[i]) lost++;
  }
  return lost;
}

async function centreRun(count, intervalMs, seconds, sampleMemory) {
  const folder = mkdtempSync(join(tmpdir(), "diraz-centre-load-"));
  const data = dataSet(folder, count);
  const { child, port, stop } = await startServer(centreBinary, ["--test-mode", "--port", "0", "--state", join(folder, "state"), "--data", data]);
  try {
    const candidates = await joinAll(port, count);
    const memory = [];
    let lastSample = 0;
    let answers = 0;
    const began = Date.now();
    let minutesReported = 0;
    const sample = (accepted) => {
      if (accepted) answers++;
      const now = Date.now();
      if (sampleMemory && now - lastSample >= 1000) {
        lastSample = now;
        memory.push(residentKiB(child.pid));
        // A line a minute, so that a long run shows its memory as it goes.
        if (Math.floor((now - began) / 60_000) > minutesReported) {
          minutesReported = Math.floor((now - began) / 60_000);
          console.log(
            `  minute ${minutesReported}: resident ${fixed(memory.at(-1) / 1024)} MiB, ${answers} answers acknowledged`,
          );
        }
      }
    };
    sample(false);
    if (sampleMemory) console.log(`  start: resident ${fixed(memory[0] / 1024)} MiB after ${count} joins`);
    const result = await drive(port, candidates, intervalMs, seconds, sample);
    result.lost = await lostAnswers(port, candidates, result.acknowledged);
    result.memory = memory;
    result.answers = answers;
    result.endResident = residentKiB(child.pid);
    return result;
  } finally {
    await stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

async function bareRun(count, intervalMs, seconds) {
  const { port, stop } = await startServer(bareBinary, []);
  try {
    const candidates = Array.from({ length: count }, (_, i) => ({ token: `t${i}`, attempt: `a${i}` }));
    return await drive(port, candidates, intervalMs, seconds);
  } finally {
    await stop();
  }
}

const row = (cells) => cells.map((cell, i) => String(cell).padEnd(i === 0 ? 34 : 12)).join("");
const fixed = (value, digits = 1) => (Number.isFinite(value) ? value.toFixed(digits) : "-");

console.log(`Runs of ${runSeconds} s; long run ${longSeconds} s; ${new Date().toISOString()}`);
console.log(row(["run", "requests/s", "p50 ms", "p99 ms", "max ms", "errors", "lost"]));
const report = (name, r) =>
  console.log(
    row([
      name,
      fixed(r.count / r.elapsed, 0),
      fixed(percentile(r.latencies, 0.5)),
      fixed(percentile(r.latencies, 0.99)),
      fixed(r.latencies.at(-1)),
      r.errors,
      r.lost ?? "-",
    ]),
  );

const biggest = Math.max(...sizes);
if (!longOnly) {
  for (const size of sizes) report(`centre, ${size} typing (0.7 s)`, await centreRun(size, 700, runSeconds, false));
  // The driver's and the machine's own share of the reply times.
  report(`bare server, ${biggest} typing (0.7 s)`, await bareRun(biggest, 700, runSeconds));
  const pushedCentre = await centreRun(biggest, 100, runSeconds, false);
  report(`centre, ${biggest} pushed (0.1 s)`, pushedCentre);
  const pushedBare = await bareRun(biggest, 100, runSeconds);
  report(`bare server, ${biggest} pushed (0.1 s)`, pushedBare);
  const share = pushedCentre.count / pushedCentre.elapsed / (pushedBare.count / pushedBare.elapsed);
  console.log(`pushed: the centre served ${fixed(share * 100, 0)} % of the bare server's uploads a second`);
}

if (longSeconds > 0) {
  const long = await centreRun(biggest, 700, longSeconds, true);
  report(`centre, ${biggest} typing, long run`, long);
  const m = long.memory;
  const tenth = Math.max(1, Math.floor(m.length / 10));
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  console.log(
    `long run resident memory: first tenth ${fixed(mean(m.slice(0, tenth)) / 1024)} MiB, ` +
      `last tenth ${fixed(mean(m.slice(-tenth)) / 1024)} MiB, peak ${fixed(Math.max(...m) / 1024)} MiB`,
  );
  console.log(
    `long run: resident ${fixed(m[0] / 1024)} MiB at the start, ${fixed(long.endResident / 1024)} MiB at the end; ` +
      `${long.answers} answers acknowledged, ${long.lost} candidates missing an acknowledged answer`,
  );
}
