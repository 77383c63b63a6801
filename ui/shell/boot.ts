// The boot info the host gave at start-up, kept for the screens that show it; null
// when the `boot` command failed.

import type { BootInfo } from "./bridge";
import { readonly, writable } from "./store";

const value = writable<BootInfo | null>(null);

export const bootInfo = readonly(value);

export function keepBootInfo(info: BootInfo | null): void {
  value.set(info);
}

/** The version to show: the host's, or the UI's own when the host did not say. */
export const FALLBACK_VERSION = "2.0.0";
