// The soak's bridge: the UI's one test double with real HTTP behind it. Centre calls
// and media downloads go to the reference centre over the network; the library file
// and the secret store are the sitting's, kept in memory across the application's runs.
// Every exchange is sorted into the fault it met, so the soak can print what the
// application went through. Being the test double, it breaks the UI's type check (and
// not the soak) when the bridge gains a command.

import { BridgeError, type CentreAnswer } from "../../ui/shell/bridge";
import { TestBridge, type SentCall } from "../../ui/shell/testing";

/** A hang lasts longer than this, so the application sees it as its time limit running out. */
export const BRIDGE_LIMIT_MS = 2500;

/** What a sitting keeps between the application's runs: the library file and the secret store. */
export interface SoakSitting {
  file: string | null;
  readonly secrets: Map<string, string>;
  /** The centre's own refusals ("409 attempt_submitted"), counted, for the line of a sitting that cannot go on. */
  readonly refusals: Map<string, number>;
}

/** The centre as the bridge sees it: whether it is running (a connection that fails while it runs is a drop). */
export interface SoakCentre {
  readonly up: boolean;
}

export type FaultKind = "500" | "429" | "hang" | "drop" | "delay" | "refused";

export type SoakCounts = Record<FaultKind | "requests" | "turnedDown", number>;

export function createCounts(): SoakCounts {
  return { requests: 0, "500": 0, "429": 0, hang: 0, drop: 0, delay: 0, refused: 0, turnedDown: 0 };
}

/** The injected faults met (a refused connection while the centre restarts is not one). */
export function faultsMet(counts: SoakCounts): number {
  return counts["500"] + counts["429"] + counts.hang + counts.drop + counts.delay;
}

type Outcome =
  { readonly error: Error } | { readonly status: number; readonly body: unknown; readonly delayed: boolean };

/** An exchange as it came back: an error, or the reply's status and bytes. */
type Exchange =
  | { readonly error: Error }
  | { readonly status: number; readonly bytes: Uint8Array<ArrayBuffer>; readonly delayed: boolean };

/** Sorts one failed or slow exchange into the fault it met and counts it; null for a normal one. */
function classify(counts: SoakCounts, centre: SoakCentre, outcome: Outcome): FaultKind | null {
  let kind: FaultKind | null = null;
  if ("error" in outcome) {
    if (outcome.error.name === "TimeoutError") kind = "hang";
    else kind = centre.up ? "drop" : "refused";
  } else {
    const body = outcome.body as { message?: unknown } | null;
    const message = body !== null && typeof body === "object" ? String(body.message ?? "") : "";
    if (outcome.status === 500 && message.startsWith("An injected")) kind = "500";
    else if (outcome.status === 429) kind = "429";
    else if (outcome.delayed) kind = "delay";
  }
  if (kind !== null) counts[kind] += 1;
  return kind;
}

const never = <T>(): Promise<T> => new Promise<T>(() => undefined);

function parse(bytes: Uint8Array): unknown {
  try {
    const text = new TextDecoder().decode(bytes);
    return text.length > 0 ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

/** The code of a centre's error reply, either form, or "?". */
function replyCode(body: unknown): string {
  const reply = body as { code?: unknown; error?: { code?: unknown } } | null;
  return String(reply?.code ?? reply?.error?.code ?? "?");
}

export class SoakBridge extends TestBridge {
  #dead = false;
  readonly #sitting: SoakSitting;
  readonly #centre: SoakCentre;
  readonly #counts: SoakCounts;

  constructor(sitting: SoakSitting, centre: SoakCentre, counts: SoakCounts) {
    super({ file: sitting.file, secrets: sitting.secrets });
    this.#sitting = sitting;
    this.#centre = centre;
    this.#counts = counts;
    this.handler = (call) => this.#send(call);
    this.media = (url) => this.#download(url);
  }

  /** The application has ended: nothing it still has under way reaches the file or the page. */
  kill(): void {
    this.#dead = true;
  }

  override async saveLibrary(text: string): Promise<void> {
    if (this.#dead) return never();
    this.#sitting.file = text;
    this.file = text;
  }

  async #exchange(method: string, url: string, headers: Record<string, string>, body?: string): Promise<Exchange> {
    this.#counts.requests += 1;
    try {
      const response = await fetch(url, { method, headers, body, signal: AbortSignal.timeout(BRIDGE_LIMIT_MS) });
      const bytes = new Uint8Array(await response.arrayBuffer());
      return { status: response.status, bytes, delayed: response.headers.get("x-diraz-fault") === "delay" };
    } catch (caught) {
      const error = caught instanceof Error ? caught : new Error(String(caught));
      classify(this.#counts, this.#centre, { error });
      return { error };
    }
  }

  async #send({ method, url, options }: SentCall): Promise<CentreAnswer> {
    if (this.#dead) return never();
    const headers: Record<string, string> = { Accept: "application/json" };
    if (options.token != null) headers.Authorization = `License ${options.token}`;
    if (options.idempotency != null) headers["Idempotency-Key"] = options.idempotency;
    let body: string | undefined;
    if (options.body != null) {
      headers["Content-Type"] = "application/json";
      body = JSON.stringify(options.body);
    }
    const outcome = await this.#exchange(method, url, headers, body);
    if (this.#dead) return never();
    if ("error" in outcome) throw new BridgeError(outcome.error.name === "TimeoutError" ? "timeout" : "network");
    const parsed = parse(outcome.bytes);
    const fault = classify(this.#counts, this.#centre, {
      status: outcome.status,
      body: parsed,
      delayed: outcome.delayed,
    });
    if (outcome.status >= 400 && fault === null) {
      const refusal = `${outcome.status} ${replyCode(parsed)}`;
      this.#sitting.refusals.set(refusal, (this.#sitting.refusals.get(refusal) ?? 0) + 1);
    }
    // The centre holds other answers under a later number (an upload of a crashed run arrived late).
    if ((parsed as { data?: { accepted?: unknown } } | null)?.data?.accepted === false) this.#counts.turnedDown += 1;
    return { status: outcome.status, body: parsed };
  }

  async #download(url: string): Promise<ArrayBuffer> {
    if (this.#dead) return never();
    const outcome = await this.#exchange("GET", url, {});
    if (this.#dead) return never();
    if ("error" in outcome) throw new BridgeError("media_unavailable");
    classify(this.#counts, this.#centre, { status: outcome.status, body: null, delayed: outcome.delayed });
    if (outcome.status < 200 || outcome.status > 299) throw new BridgeError("media_unavailable");
    return outcome.bytes.buffer;
  }
}
