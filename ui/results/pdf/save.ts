// Handing a finished PDF to the host's save dialog. A large file travels through an
// upload slot of the host, and the host refuses a new slot ("uploads_full") while
// earlier saves still hold its room; such a slot is freed when its save ends, or a
// minute after it was left unused. The bytes are kept here meanwhile and asked
// for again, so a save that meets a full host waits instead of being lost.

import { BridgeError, type Bridge, type SavePdfOptions } from "../../shell/bridge";

/** The host's answer while earlier saves hold all its room for uploads. */
export const UPLOADS_FULL = "uploads_full";
/** Between two asks; past the host's minute for a slot left unused, room has come. */
export const ROOM_WAIT_MS = 5_000;
export const ROOM_ASKS = 16;

export interface RoomWait {
  /** Called once, when the first ask finds the host full. */
  readonly waiting: () => void;
  readonly sleep?: (ms: number) => Promise<void>;
}

export function isUploadsFull(error: unknown): boolean {
  return error instanceof BridgeError && error.code === UPLOADS_FULL;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Saves `bytes` through the host's save dialog as `bridge.savePdf` does, asking again
 * every ROOM_WAIT_MS while the host answers "uploads_full". Resolves with the saved
 * path (null for a dismissed dialog); rejects with the host's error, or with the
 * "uploads_full" one when no room came after ROOM_ASKS asks.
 */
export async function savePdfWhenRoom(
  bridge: Bridge,
  name: string,
  bytes: Uint8Array,
  options: SavePdfOptions,
  { waiting, sleep = pause }: RoomWait,
): Promise<string | null> {
  for (let ask = 1; ; ask++) {
    try {
      return await bridge.savePdf(name, bytes, options);
    } catch (error) {
      if (!isUploadsFull(error) || ask >= ROOM_ASKS) throw error;
      if (ask === 1) waiting();
      await sleep(ROOM_WAIT_MS);
    }
  }
}
