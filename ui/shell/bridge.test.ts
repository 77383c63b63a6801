import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  BridgeError,
  createHostBridge,
  createPreviewBridge,
  DELIVERED_STORE,
  isPdfBytes,
  PREVIEW_LIBRARY_KEY,
  suggestedFileName,
} from "./bridge";

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

function fakeHost(reply: (sent: Sent) => Response): Sent[] {
  const sent: Sent[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const headers = Object.fromEntries(Object.entries((init.headers ?? {}) as Record<string, string>));
    const isJson = headers["Content-Type"] === "application/json";
    const entry = {
      url,
      method: init.method ?? "GET",
      headers,
      body: isJson ? JSON.parse(init.body as string) : init.body,
    };
    sent.push(entry);
    return reply(entry);
  });
  return sent;
}

/** The first index where two byte arrays differ (a length counts), or -1. */
function firstDifference(a: Uint8Array, b: Uint8Array): number {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
  return a.length === b.length ? -1 : length;
}

const json = (value: unknown) =>
  new Response(JSON.stringify(value), { status: 200, headers: { "Content-Type": "application/json" } });

afterEach(() => vi.unstubAllGlobals());

describe("host bridge", () => {
  it.each([
    ["loadLibrary", [], "library_load", {}],
    ["saveLibrary", ["{}"], "library_save", { contents: "{}" }],
    ["openDataDir", [], "open_data_dir", {}],
    ["openUrl", ["https://x.uz/"], "open_url", { url: "https://x.uz/" }],
    [
      "centre",
      ["GET", "https://c/api/v1/public/apps/x/"],
      "centre_call",
      { method: "GET", url: "https://c/api/v1/public/apps/x/", token: null, body: null, idempotency: null },
    ],
    [
      "centre",
      ["PUT", "u", { token: "t", body: { a: 1 }, idempotency: "k" }],
      "centre_call",
      { method: "PUT", url: "u", token: "t", body: { a: 1 }, idempotency: "k" },
    ],
  ] as const)("%s sends %s with its arguments", async (operation, args, command, body) => {
    const sent = fakeHost(() => json(command === "centre_call" ? { status: 200, body: null } : null));
    const b = createHostBridge() as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    await b[operation]!(...args);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ url: `/ipc/${command}`, method: "POST", body });
  });

  it("sends a PDF as raw bytes with percent-encoded headers", async () => {
    const sent = fakeHost(() => json("/home/u/Documents/Natija.pdf"));
    const bytes = new TextEncoder().encode("%PDF-1.7");
    const path = await createHostBridge().savePdf("Natija: O‘quvchi", bytes, {
      title: "Сохранить",
      label: "PDF",
      reveal: true,
    });
    expect(path).toBe("/home/u/Documents/Natija.pdf");
    expect(sent[0]!.body).toBe(bytes);
    expect(sent[0]!.headers).toMatchObject({
      "Content-Type": "application/octet-stream",
      "x-name": "Natija%3A%20O%E2%80%98quvchi",
      "x-title": "%D0%A1%D0%BE%D1%85%D1%80%D0%B0%D0%BD%D0%B8%D1%82%D1%8C",
      "x-label": "PDF",
      "x-reveal": "1",
    });
  });

  it("turns a failed command into a BridgeError carrying the host's string", async () => {
    fakeHost(() => new Response("library_too_large", { status: 422 }));
    const failure = await createHostBridge()
      .saveLibrary("x")
      .catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(BridgeError);
    expect((failure as BridgeError).code).toBe("library_too_large");
  });

  it("receives media as bytes", async () => {
    fakeHost(
      () => new Response(new Uint8Array([0, 255, 7]), { headers: { "Content-Type": "application/octet-stream" } }),
    );
    const bytes = await createHostBridge().media("https://m/x.ogg");
    expect(Array.from(new Uint8Array(bytes))).toEqual([0, 255, 7]);
  });

  it("sends a large body in pieces into an upload slot and then the command naming the slot", async () => {
    const bytes = new Uint8Array(5 * 1024 * 1024 + 7).map((_, i) => (i * 31) % 251);
    const received = new Uint8Array(bytes.length);
    const sent = fakeHost(({ url, body, headers }) => {
      if (url === `/ipc/.upload/save_pdf?size=${bytes.length}`) return json({ token: "slot 1" });
      const piece = /^\/ipc\/\.body\/slot%201\?start=(\d+)&end=(\d+)$/.exec(url);
      if (piece) {
        received.set(body as Uint8Array, Number(piece[1]));
        return json(null);
      }
      expect(url).toBe("/ipc/save_pdf");
      expect(headers).toMatchObject({ "x-diraz-upload": "slot 1", "x-name": "Big" });
      expect(body).toBeUndefined();
      return json("/tmp/Big.pdf");
    });
    const path = await createHostBridge().savePdf("Big", bytes, { title: "t", label: "l", reveal: false });
    expect(path).toBe("/tmp/Big.pdf");
    expect(firstDifference(received, bytes)).toBe(-1);
    const pieces = sent.filter((entry) => entry.url.startsWith("/ipc/.body/"));
    expect(pieces.every((entry) => (entry.body as Uint8Array).length <= 1024 * 1024)).toBe(true);
    expect(sent.at(-1)!.url).toBe("/ipc/save_pdf");
  });

  it.each([
    ["the slot", /\.upload\//],
    ["a piece", /\.body\//],
  ])("fails with the host's string when %s is refused, and never sends the command", async (_, refused) => {
    const sent = fakeHost(({ url }) => {
      if (refused.test(url)) return new Response("upload_expired", { status: 404 });
      if (url.includes(".upload/")) return json({ token: "t" });
      return json(null);
    });
    const failure = await createHostBridge()
      .savePdf("x", new Uint8Array(3 * 1024 * 1024), { title: "t", label: "l", reveal: false })
      .catch((e: unknown) => e);
    expect((failure as BridgeError).code).toBe("upload_expired");
    expect(sent.some((entry) => entry.url === "/ipc/save_pdf")).toBe(false);
  });

  it.each([
    ["whole pieces", 0, null],
    ["a piece one byte short", -1, "unexpected reply"],
    ["a piece one byte long", 1, "unexpected reply"],
  ])("joins a large reply taken in pieces: %s", async (_, error, expected) => {
    const whole = new Uint8Array(4 * 1024 * 1024 + 3).map((_, i) => (i * 7) % 253);
    fakeHost(({ url }) => {
      if (url === "/ipc/media_fetch")
        return new Response(JSON.stringify({ token: "r", size: whole.length }), {
          headers: { "Content-Type": "application/vnd.diraz.parts+json" },
        });
      const [, start, end] = /start=(\d+)&end=(\d+)/.exec(url)!.map(Number);
      const last = end === whole.length;
      const piece = whole.slice(start, last ? end + error : end);
      const body = last && error > 0 ? new Uint8Array([...piece, 0]) : piece;
      return new Response(body, { headers: { "Content-Type": "application/octet-stream" } });
    });
    const reply = await createHostBridge()
      .media("https://m/x.ogg")
      .then(
        (bytes) => firstDifference(new Uint8Array(bytes), whole),
        (e: unknown) => (e as BridgeError).code,
      );
    expect(reply).toBe(expected ?? -1);
  });

  it.each([
    ["the delivered bytes", 8, null],
    ["bytes of another size", 7, "unexpected reply"],
    ["nothing delivered", null, "unexpected reply"],
  ])("takes a large reply the host delivered into the page: %s", async (_, stored, expected) => {
    const bytes = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
    const store = new Map<string, ArrayBuffer>();
    if (stored !== null) store.set("d1", bytes.slice(0, stored).buffer);
    vi.stubGlobal(DELIVERED_STORE, store);
    const sent = fakeHost(
      () =>
        new Response(JSON.stringify({ token: "d1", size: 8, delivered: true }), {
          headers: { "Content-Type": "application/vnd.diraz.parts+json" },
        }),
    );
    const reply = await createHostBridge()
      .media("https://m/x.ogg")
      .then(
        (buffer) => firstDifference(new Uint8Array(buffer), bytes),
        (e: unknown) => (e as BridgeError).code,
      );
    expect(reply).toBe(expected ?? -1);
    // Taken or not, nothing is left behind, and no piece was asked for.
    expect(store.size).toBe(0);
    expect(sent).toHaveLength(1);
  });

  it("refuses replies of the wrong shape", async () => {
    fakeHost(() => json({ version: "2.0.0" }));
    await expect(createHostBridge().boot()).rejects.toThrow(BridgeError);
  });
});

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (k) => items.get(k) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (k) => void items.delete(k),
    setItem: (k, v) => void items.set(k, v),
  };
}

describe("preview bridge", () => {
  it("keeps the library in local storage and refuses text that is not JSON", async () => {
    const storage = memoryStorage();
    const b = createPreviewBridge(storage);
    expect(await b.loadLibrary()).toBeNull();
    await b.saveLibrary('{"format":"diraz.library"}');
    expect(storage.getItem(PREVIEW_LIBRARY_KEY)).toBe('{"format":"diraz.library"}');
    await expect(b.saveLibrary("{")).rejects.toMatchObject({ code: "library_invalid" });
    expect(await b.loadLibrary()).toBe('{"format":"diraz.library"}');
  });

  it("answers boot with fixed values on the web platform", async () => {
    expect(await createPreviewBridge(memoryStorage()).boot()).toMatchObject({ platform: "web", version: "2.0.0" });
  });

  it.each(["http://x.uz/", "ftp://x", "javascript:alert(1)", "not a url"])("refuses to open %s", async (url) => {
    await expect(createPreviewBridge(memoryStorage()).openUrl(url)).rejects.toMatchObject({ code: "bad_url" });
  });

  it("refuses bytes that are not a PDF", async () => {
    const b = createPreviewBridge(memoryStorage());
    await expect(
      b.savePdf("x", new TextEncoder().encode("%PD"), { title: "", label: "", reveal: false }),
    ).rejects.toMatchObject({
      code: "not_a_pdf",
    });
  });

  it("makes centre requests itself with the relay's headers", async () => {
    const sent = fakeHost(() => new Response('{"ok":true}', { status: 404 }));
    const answer = await createPreviewBridge(memoryStorage()).centre("POST", "https://c/api/v1/public/apps/x/", {
      token: "abc",
      body: { n: 1 },
      idempotency: "k1",
    });
    expect(answer).toEqual({ status: 404, body: { ok: true } });
    expect(sent[0]!.headers).toEqual({
      Accept: "application/json",
      Authorization: "License abc",
      "Idempotency-Key": "k1",
      "Content-Type": "application/json",
    });
  });
});

/** The cases the host's tests read too, so that the preview and the host name and check a report alike. */
const saveCases = JSON.parse(
  readFileSync(fileURLToPath(new URL("../../host/tests/fixtures/report-save-cases.json", import.meta.url)), "utf8"),
) as {
  names: { what: string; name: Text; file: Text }[];
  pdf_bytes: { what: string; start: string; size: number; accepted: boolean }[];
};
/** A text of the table: itself, or [text, times] pieces joined end to end. */
type Text = string | [string, number][];
const text = (value: Text) =>
  typeof value === "string" ? value : value.map(([piece, times]) => piece.repeat(times)).join("");

describe("the rules of a saved report", () => {
  it.each(saveCases.names)("names it: $what", ({ name, file }) => {
    expect(suggestedFileName(text(name))).toBe(text(file));
  });

  it.each(saveCases.pdf_bytes)("checks its bytes: $what", ({ start, size, accepted }) => {
    const bytes = new Uint8Array(Math.max(size, start.length)).fill(0x20);
    bytes.set(new TextEncoder().encode(start));
    expect(isPdfBytes(bytes)).toBe(accepted);
  });
});
