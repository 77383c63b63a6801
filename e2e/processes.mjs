// What the real-window tests and the benchmarks read about the application's processes
// from /proc: the process table, a process's descendants, and processor time used.

import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

const TICKS_PER_SECOND = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

/**
 * One process's stat line, split. The short name may hold spaces and parentheses, so the
 * fields are read after the last ")".
 */
function parseStat(stat) {
  const close = stat.lastIndexOf(")");
  const fields = stat.slice(close + 2).split(" ");
  return {
    name: stat.slice(stat.indexOf("(") + 1, close),
    status: fields[0],
    parent: Number(fields[1]),
    cpuMs: ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_SECOND,
  };
}

/** Every process on this computer by id: its short name, status letter, parent and processor time in ms. */
export function processTable() {
  const table = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      table.set(Number(entry), parseStat(readFileSync(`/proc/${entry}/stat`, "utf8")));
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

/** The ids of the processes below `root` (children first, then their children), `root` left out. */
export function descendants(root, table = processTable()) {
  const found = [];
  for (let level = [root]; level.length > 0;) {
    const next = [];
    for (const [pid, info] of table) if (level.includes(info.parent)) next.push(pid);
    found.push(...next);
    level = next;
  }
  return found;
}

/** The first process below `root` whose short name starts with `name`, or undefined. */
export function descendantNamed(root, name, table = processTable()) {
  return descendants(root, table).find((pid) => table.get(pid).name.startsWith(name));
}

/** Processor time, user and system, that one process has used so far, in ms. */
export function cpuMs(pid) {
  return parseStat(readFileSync(`/proc/${pid}/stat`, "utf8")).cpuMs;
}

/** Processor time used so far by `root` and everything below it, in ms. */
export function treeCpuMs(root) {
  const table = processTable();
  return [root, ...descendants(root, table)].reduce((sum, pid) => sum + (table.get(pid)?.cpuMs ?? 0), 0);
}

/** True once the process has ended or is a zombie waiting for its parent. */
export function gone(pid) {
  try {
    return parseStat(readFileSync(`/proc/${pid}/stat`, "utf8")).status === "Z";
  } catch {
    return true;
  }
}
