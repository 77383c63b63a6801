import { afterEach, describe, expect, it, vi } from "vitest";
import { BridgeError, createHostBridge } from "../../shell/bridge";
import { ROOM_ASKS, ROOM_WAIT_MS, savePdfWhenRoom } from "./save";

// A report large enough to travel through an upload slot of the host.
const REPORT = new Uint8Array(3 * 1024 * 1024).map((_, i) => i % 251);
const OPTIONS = { title: "t", label: "PDF", reveal: true };

/**
 * The host as the page sees it: the first `full` asks for a slot are answered as the
 * host answers while earlier saves hold its room, later ones take the body and save it.
 */
function host(full: number, { refuse }: { refuse?: string } = {}) {
  const seen = { slots: 0, saved: [] as number[] };
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    if (url.startsWith("/ipc/.upload/")) {
      seen.slots += 1;
      if (refuse) return new Response(refuse, { status: 500 });
      if (seen.slots <= full) return new Response("uploads_full", { status: 429 });
      return Response.json({ token: `slot${seen.slots}` });
    }
    if (url.startsWith("/ipc/.body/")) return Response.json(null);
    seen.saved.push(seen.slots);
    expect(init.headers).toMatchObject({ "x-diraz-upload": `slot${seen.slots}` });
    return Response.json("/home/a/report.pdf");
  });
  return seen;
}

afterEach(() => vi.unstubAllGlobals());

describe("saving a PDF while the host's room for uploads is full", () => {
  it.each([
    { name: "room at once: no wait", full: 0, waits: 0 },
    { name: "room after two asks", full: 2, waits: 2 },
    { name: "room at the last ask", full: ROOM_ASKS - 1, waits: ROOM_ASKS - 1 },
  ])("$name: the same bytes are saved and the student is told once", async ({ full, waits }) => {
    const seen = host(full);
    const waiting = vi.fn();
    const sleep = vi.fn(async (_ms: number) => undefined);
    const path = await savePdfWhenRoom(createHostBridge(), "Report", REPORT, OPTIONS, { waiting, sleep });
    expect(path).toBe("/home/a/report.pdf");
    expect(seen.slots).toBe(full + 1);
    expect(seen.saved).toEqual([full + 1]);
    expect(waiting).toHaveBeenCalledTimes(waits > 0 ? 1 : 0);
    expect(sleep.mock.calls).toEqual(Array.from({ length: waits }, () => [ROOM_WAIT_MS]));
  });

  it("gives up with the host's answer after the last ask, having saved nothing", async () => {
    const seen = host(Infinity);
    const waiting = vi.fn();
    const failure = await savePdfWhenRoom(createHostBridge(), "Report", REPORT, OPTIONS, {
      waiting,
      sleep: async () => undefined,
    }).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(BridgeError);
    expect((failure as BridgeError).code).toBe("uploads_full");
    expect(seen.slots).toBe(ROOM_ASKS);
    expect(seen.saved).toEqual([]);
    expect(waiting).toHaveBeenCalledTimes(1);
  });

  it("asks once when the host refuses for another reason", async () => {
    const seen = host(0, { refuse: "out of memory" });
    const waiting = vi.fn();
    const failure = await savePdfWhenRoom(createHostBridge(), "Report", REPORT, OPTIONS, { waiting }).catch(
      (error: unknown) => error,
    );
    expect((failure as BridgeError).code).toBe("out of memory");
    expect(seen.slots).toBe(1);
    expect(waiting).not.toHaveBeenCalled();
  });
});
