// Waiting for a condition, shared by the real-window harness, its tests and the
// display starter.

import { setTimeout as delay } from "node:timers/promises";

/**
 * Resolves with the first truthy value `condition` returns, asking again every 50 ms;
 * a condition that throws is taken as not ready yet. Rejects after `timeoutMs`.
 */
export async function waitFor(condition, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch {
      // Not ready yet.
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await delay(50);
  }
}
