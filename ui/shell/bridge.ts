// The one bridge between the UI layer and the host. Every operation maps onto one host
// command; without the host (the page opened in an ordinary browser) the same
// operations are served inside the page.

import { isObject } from "./json";

export interface BootInfo {
  version: string;
  platform: string;
  os: string;
  arch: string;
  data_dir: string;
  library_path: string;
}

/** Room on the data folder's disk and what the library takes of it, in bytes. */
export interface DataSpace {
  available: number;
  library: number;
}

export interface CentreAnswer {
  status: number;
  body: unknown;
}

export interface CentreOptions {
  token?: string | null;
  body?: unknown;
  idempotency?: string | null;
}

export interface SavePdfOptions {
  title: string;
  label: string;
  reveal: boolean;
}

export type CentreMethod = "GET" | "POST" | "PUT";

/** A centre link handed to the application when it was started (a development run). */
export interface ProvidedCentreLink {
  address: string;
  token: string;
}

/** A failed command: `code` is the host's failure string (an error code or an OS error text). */
export class BridgeError extends Error {
  readonly code: string;
  constructor(code: string) {
    super(code);
    this.name = "BridgeError";
    this.code = code;
  }
}

export interface Bridge {
  readonly hosted: boolean;
  boot(): Promise<BootInfo>;
  dataSpace(): Promise<DataSpace>;
  loadLibrary(): Promise<string | null>;
  saveLibrary(text: string): Promise<void>;
  openDataDir(): Promise<void>;
  openUrl(url: string): Promise<void>;
  savePdf(name: string, bytes: Uint8Array, options: SavePdfOptions): Promise<string | null>;
  centre(method: CentreMethod, url: string, options?: CentreOptions): Promise<CentreAnswer>;
  media(url: string): Promise<ArrayBuffer>;
  ready(): void;
  /** The access token kept for a centre address in the desktop's secret store, or null. */
  secretLoad(address: string): Promise<string | null>;
  /** Keeps the access token for a centre address; fails with "secret_unavailable". */
  secretStore(address: string, value: string): Promise<void>;
  secretClear(address: string): Promise<void>;
  providedCentreLink(): Promise<ProvidedCentreLink | null>;
  /** Window-shell operations on the main window (minimise, full screen, …). */
  shell(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

const COMMAND_PATH = "/ipc/";
/** A large byte reply arrives as a token and a size; its bytes are then taken in ranges, several at once. */
const PARTS_TYPE = "application/vnd.diraz.parts+json";
const PIECES_IN_FLIGHT = 8;
const PIECE_BYTES = 2 * 1024 * 1024;
/**
 * A large byte body goes the other way in pieces too: into a slot the host keeps for
 * it, a few pieces in flight, and the command then names the slot in this header.
 */
const UPLOAD_HEADER = "x-diraz-upload";
const UPLOAD_PIECE_BYTES = 1024 * 1024;
const UPLOADS_IN_FLIGHT = 2;

type Payload = { json: unknown } | { bytes: Uint8Array; headers: Record<string, string> };

/** Sends one command to the host. Replies are JSON, or raw bytes when the host sends bytes. */
async function invoke(name: string, payload: Payload): Promise<unknown> {
  let init: RequestInit;
  if ("json" in payload) {
    init = { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(payload.json) };
  } else if (payload.bytes.length > PIECE_BYTES) {
    const token = await upload(name, payload.bytes);
    init = {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream", ...payload.headers, [UPLOAD_HEADER]: token },
    };
  } else {
    init = {
      method: "POST",
      headers: { "Content-Type": "application/octet-stream", ...payload.headers },
      body: payload.bytes as BodyInit,
    };
  }
  let response: Response;
  try {
    response = await fetch(COMMAND_PATH + name, init);
  } catch (error) {
    throw new BridgeError(error instanceof Error ? error.message : String(error));
  }
  if (!response.ok) throw new BridgeError(await response.text());
  const type = response.headers.get("Content-Type") ?? "";
  if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
  if (type.startsWith(PARTS_TYPE)) return collectParts(await response.json());
  return response.json();
}

async function fetchCommandPath(path: string, body?: Uint8Array): Promise<Response> {
  try {
    return await fetch(COMMAND_PATH + path, body ? { method: "POST", body: body as BodyInit } : { method: "POST" });
  } catch (error) {
    throw new BridgeError(error instanceof Error ? error.message : String(error));
  }
}

/** Puts a large body into an upload slot of the host, in pieces, and returns the slot's token. */
async function upload(name: string, bytes: Uint8Array): Promise<string> {
  const slot = await fetchCommandPath(`.upload/${encodeURIComponent(name)}?size=${bytes.length}`);
  if (!slot.ok) throw new BridgeError(await slot.text());
  const { token } = ((await slot.json()) ?? {}) as { token?: unknown };
  if (typeof token !== "string") throw new BridgeError("unexpected reply");
  const path = `.body/${encodeURIComponent(token)}`;
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < bytes.length) {
      const start = next;
      const end = Math.min(bytes.length, start + UPLOAD_PIECE_BYTES);
      next = end;
      const sent = await fetchCommandPath(`${path}?start=${start}&end=${end}`, bytes.subarray(start, end));
      if (!sent.ok) throw new BridgeError(await sent.text());
    }
  };
  await Promise.all(Array.from({ length: UPLOADS_IN_FLIGHT }, worker));
  return token;
}

/**
 * Copies a response's body into `whole` between `start` and `end`, chunk by chunk as it
 * arrives (reading it whole first would copy every piece once more, into memory touched
 * for the first time). True when the body filled exactly that range.
 */
async function readInto(response: Response, whole: Uint8Array, start: number, end: number): Promise<boolean> {
  if (!response.body) return start === end;
  const reader = response.body.getReader();
  let at = start;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return at === end;
    if (value.length > end - at) {
      await reader.cancel();
      return false;
    }
    whole.set(value, at);
    at += value.length;
  }
}

/** Where the host's module in the web process puts a large reply it delivered whole. */
export const DELIVERED_STORE = "__dirazBytes";

/** Takes a reply the host delivered into the page whole, out of the store it was put in. */
function takeDelivered(token: string, size: number): ArrayBuffer {
  const store = (globalThis as Record<string, unknown>)[DELIVERED_STORE];
  const buffer = store instanceof Map ? (store.get(token) as unknown) : undefined;
  if (store instanceof Map) store.delete(token);
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength !== size) throw new BridgeError("unexpected reply");
  return buffer;
}

/**
 * Takes a parked byte reply in pieces, a few in flight at once, and joins them into
 * one buffer. Small pieces asked for as earlier ones arrive keep the host from
 * copying far ahead of what the page has read.
 */
async function collectParts(announce: unknown): Promise<ArrayBuffer> {
  const { token, size, delivered } = (announce ?? {}) as { token?: unknown; size?: unknown; delivered?: unknown };
  if (typeof token !== "string" || typeof size !== "number" || !Number.isSafeInteger(size) || size < 0)
    throw new BridgeError("unexpected reply");
  if (delivered === true) return takeDelivered(token, size);
  const whole = new Uint8Array(size);
  const path = `.bytes/${encodeURIComponent(token)}`;
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < size) {
      const start = next;
      const end = Math.min(size, start + PIECE_BYTES);
      next = end;
      const part = await fetchCommandPath(`${path}?start=${start}&end=${end}`);
      if (!part.ok) throw new BridgeError(await part.text());
      if (!(await readInto(part, whole, start, end))) throw new BridgeError("unexpected reply");
    }
  };
  await Promise.all(
    Array.from({ length: Math.max(1, Math.min(PIECES_IN_FLIGHT, Math.ceil(size / PIECE_BYTES))) }, worker),
  );
  return whole.buffer;
}

function isBootInfo(value: unknown): value is BootInfo {
  return (
    isObject(value) &&
    ["version", "platform", "os", "arch", "data_dir", "library_path"].every((k) => typeof value[k] === "string")
  );
}

function isCentreAnswer(value: unknown): value is CentreAnswer {
  return isObject(value) && typeof value.status === "number";
}

function expectNull(value: unknown): void {
  if (value !== null) throw new BridgeError("unexpected reply");
}

/**
 * The file-name rule of saved reports, shared by the host and the preview download
 * (both are checked against one table of cases).
 */
export function suggestedFileName(name: string): string {
  const cleaned = name
    // Control characters are exactly what the rule removes.
    // eslint-disable-next-line no-control-regex
    .replace(/[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/g, " ")
    // Unicode's own white space: "\s" would also take the zero-width no-break space,
    // which the host keeps.
    .split(/\p{White_Space}+/u)
    .filter((piece) => piece.length > 0)
    .join(" ");
  const cut = Array.from(cleaned).slice(0, 90).join("");
  return (cut.length > 0 ? cut : "Corvantel DIRAZ") + ".pdf";
}

/** The largest report the host saves: 30 MiB. */
export const MAX_PDF_BYTES = 31_457_280;

/** Whether `bytes` pass as a report: 4 bytes to MAX_PDF_BYTES that start with "%PDF", as the host checks. */
export function isPdfBytes(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes.length <= MAX_PDF_BYTES && String.fromCharCode(...bytes.subarray(0, 4)) === "%PDF";
}

export function createHostBridge(): Bridge {
  return {
    hosted: true,
    async boot() {
      const info = await invoke("boot", { json: {} });
      if (!isBootInfo(info)) throw new BridgeError("unexpected reply");
      return info;
    },
    async loadLibrary() {
      const text = await invoke("library_load", { json: {} });
      if (text !== null && typeof text !== "string") throw new BridgeError("unexpected reply");
      return text;
    },
    async saveLibrary(text) {
      expectNull(await invoke("library_save", { json: { contents: text } }));
    },
    async dataSpace() {
      const space = await invoke("data_space", { json: {} });
      const v = (space ?? {}) as Record<string, unknown>;
      if (typeof v.available !== "number" || typeof v.library !== "number") throw new BridgeError("unexpected reply");
      return { available: v.available, library: v.library };
    },
    async openDataDir() {
      expectNull(await invoke("open_data_dir", { json: {} }));
    },
    async openUrl(url) {
      expectNull(await invoke("open_url", { json: { url } }));
    },
    async savePdf(name, bytes, { title, label, reveal }) {
      const path = await invoke("save_pdf", {
        bytes,
        headers: {
          "x-name": encodeURIComponent(name),
          "x-title": encodeURIComponent(title),
          "x-label": encodeURIComponent(label),
          "x-reveal": reveal ? "1" : "0",
        },
      });
      if (path !== null && typeof path !== "string") throw new BridgeError("unexpected reply");
      return path;
    },
    async centre(method, url, options = {}) {
      const answer = await invoke("centre_call", {
        json: {
          method,
          url,
          token: options.token ?? null,
          body: options.body ?? null,
          idempotency: options.idempotency ?? null,
        },
      });
      if (!isCentreAnswer(answer)) throw new BridgeError("unexpected reply");
      return answer;
    },
    async media(url) {
      const bytes = await invoke("media_fetch", { json: { url } });
      if (!(bytes instanceof ArrayBuffer)) throw new BridgeError("unexpected reply");
      return bytes;
    },
    ready() {
      invoke("app_ready", { json: {} }).catch(() => undefined);
    },
    async secretLoad(address) {
      const value = await invoke("secret_load", { json: { address } });
      if (value !== null && typeof value !== "string") throw new BridgeError("unexpected reply");
      return value;
    },
    async secretStore(address, value) {
      expectNull(await invoke("secret_store", { json: { address, value } }));
    },
    async secretClear(address) {
      expectNull(await invoke("secret_clear", { json: { address } }));
    },
    async providedCentreLink() {
      const link = await invoke("centre_link_provided", { json: {} });
      if (link === null) return null;
      const v = link as Record<string, unknown>;
      if (typeof v.address !== "string" || typeof v.token !== "string") throw new BridgeError("unexpected reply");
      return { address: v.address, token: v.token };
    },
    shell(name, args = {}) {
      return invoke(name, { json: args });
    },
  };
}

export const PREVIEW_LIBRARY_KEY = "diraz.library.v1";
const PREVIEW_TIMEOUT_MS = 40_000;

/** The bridge of a page opened without the host: everything is served inside the page. */
export function createPreviewBridge(storage: Storage = window.localStorage): Bridge {
  // The preview has no secret store: tokens last as long as the page.
  const secrets = new Map<string, string>();
  return {
    hosted: false,
    async boot() {
      return { version: "2.0.0", platform: "web", os: "Web", arch: "unknown", data_dir: "", library_path: "" };
    },
    async dataSpace() {
      // The page's storage quota stands in for the disk.
      const estimate = await navigator.storage?.estimate?.().catch(() => undefined);
      const library = storage.getItem(PREVIEW_LIBRARY_KEY)?.length ?? 0;
      const available = Math.max(0, (estimate?.quota ?? 0) - (estimate?.usage ?? 0));
      return { available, library };
    },
    async loadLibrary() {
      return storage.getItem(PREVIEW_LIBRARY_KEY);
    },
    async saveLibrary(text) {
      try {
        JSON.parse(text);
      } catch {
        throw new BridgeError("library_invalid");
      }
      storage.setItem(PREVIEW_LIBRARY_KEY, text);
    },
    async openDataDir() {},
    async openUrl(url) {
      let parsed: URL;
      try {
        parsed = new URL(url);
      } catch {
        throw new BridgeError("bad_url");
      }
      if (parsed.protocol !== "https:") throw new BridgeError("bad_url");
      window.open(parsed.href, "_blank", "noopener");
    },
    async savePdf(name, bytes) {
      if (!isPdfBytes(bytes)) throw new BridgeError("not_a_pdf");
      const file = suggestedFileName(name);
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
      link.download = file;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 0);
      return file;
    },
    async centre(method, url, options = {}) {
      const headers: Record<string, string> = { Accept: "application/json" };
      if (options.token != null) headers["Authorization"] = `License ${options.token}`;
      if (options.idempotency != null) headers["Idempotency-Key"] = options.idempotency;
      const init: RequestInit = { method, headers, signal: AbortSignal.timeout(PREVIEW_TIMEOUT_MS) };
      if (options.body != null) {
        headers["Content-Type"] = "application/json";
        init.body = JSON.stringify(options.body);
      }
      let response: Response;
      try {
        response = await fetch(url, init);
      } catch (error) {
        throw new BridgeError(error instanceof DOMException && error.name === "TimeoutError" ? "timeout" : "network");
      }
      const text = await response.text().catch(() => "");
      let body: unknown = null;
      try {
        body = text.length > 0 ? JSON.parse(text) : null;
      } catch {
        body = null;
      }
      return { status: response.status, body };
    },
    async media(url) {
      let response: Response;
      try {
        response = await fetch(url);
      } catch {
        throw new BridgeError("media_unavailable");
      }
      if (!response.ok) throw new BridgeError("media_unavailable");
      return response.arrayBuffer();
    },
    ready() {},
    async secretLoad(address) {
      return secrets.get(address) ?? null;
    },
    async secretStore(address, value) {
      secrets.set(address, value);
    },
    async secretClear(address) {
      secrets.delete(address);
    },
    async providedCentreLink() {
      return null;
    },
    async shell() {
      return null;
    },
  };
}

function detectHost(): boolean {
  return typeof location !== "undefined" && location.protocol === "diraz:";
}

let current: Bridge | undefined;

/** The bridge in use: the host's when the page runs in the application, else the preview. */
export function bridge(): Bridge {
  current ??= detectHost() ? createHostBridge() : createPreviewBridge();
  return current;
}

/** Puts a test double in place of the bridge (unit tests). */
export function installBridge(replacement: Bridge | undefined): void {
  current = replacement;
}
