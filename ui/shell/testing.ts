// The one test double of the bridge. Unit tests install it in the bridge's place with
// `installBridge`: it keeps the library file in memory, answers centre calls from a
// handler and records them, and keeps secrets in memory. Anything a test does not set
// up (window-shell operations, media, boot) fails loudly when used.

import {
  BridgeError,
  type Bridge,
  type CentreAnswer,
  type CentreMethod,
  type CentreOptions,
  type ProvidedCentreLink,
} from "./bridge";

export interface SentCall {
  readonly method: CentreMethod;
  readonly url: string;
  readonly options: CentreOptions;
}

export type CentreHandler = (call: SentCall) => CentreAnswer | Promise<CentreAnswer>;

export interface TestBridgeOptions {
  /** False stands for the page opened without the host. */
  readonly hosted?: boolean;
  /** The library file's text; null when there is no file yet. */
  readonly file?: string | null;
  /** Answers centre calls; by default every call succeeds with empty data. */
  readonly centre?: CentreHandler;
  /** The desktop's secret store; a new map unless a test keeps one across bridges. */
  readonly secrets?: Map<string, string>;
}

function unused(): never {
  throw new Error("not set up by this test");
}

export class TestBridge implements Bridge {
  readonly hosted: boolean;

  file: string | null;
  /** Every library text saved, in order, failed saves included. */
  readonly saves: string[] = [];
  loadError: string | null = null;
  /** The next saves fail with these codes, one each. */
  failSaves: string[] = [];
  /** When set, a save waits for it before it completes. */
  gate: Promise<void> | null = null;

  handler: CentreHandler;
  readonly calls: SentCall[] = [];
  readonly secrets: Map<string, string>;
  /** False makes every secret operation fail as on a desktop without a secret service. */
  secretService = true;
  provided: ProvidedCentreLink | null = null;

  constructor(options: TestBridgeOptions = {}) {
    this.hosted = options.hosted ?? true;
    this.file = options.file ?? null;
    this.handler = options.centre ?? (() => ({ status: 200, body: { success: true, data: {} } }));
    this.secrets = options.secrets ?? new Map();
  }

  async loadLibrary(): Promise<string | null> {
    if (this.loadError !== null) throw new BridgeError(this.loadError);
    return this.file;
  }

  async saveLibrary(text: string): Promise<void> {
    this.saves.push(text);
    if (this.gate !== null) await this.gate;
    const failure = this.failSaves.shift();
    if (failure !== undefined) throw new BridgeError(failure);
    this.file = text;
  }

  async centre(method: CentreMethod, url: string, options: CentreOptions = {}): Promise<CentreAnswer> {
    const call = { method, url, options };
    this.calls.push(call);
    return this.handler(call);
  }

  async secretLoad(address: string): Promise<string | null> {
    if (!this.secretService) throw new BridgeError("secret_unavailable");
    return this.secrets.get(address) ?? null;
  }

  async secretStore(address: string, value: string): Promise<void> {
    if (!this.secretService) throw new BridgeError("secret_unavailable");
    this.secrets.set(address, value);
  }

  async secretClear(address: string): Promise<void> {
    if (!this.secretService) throw new BridgeError("secret_unavailable");
    this.secrets.delete(address);
  }

  async providedCentreLink(): Promise<ProvidedCentreLink | null> {
    return this.provided;
  }

  /** Window-shell operations fail unless a test gives its own. */
  shell: Bridge["shell"] = unused;
  /** Media downloads fail unless a test gives its own. */
  media: Bridge["media"] = unused;
  boot = unused;
  dataSpace = unused;
  openDataDir = unused;
  openUrl = unused;
  /** Saving a PDF fails unless a test gives its own. */
  savePdf: Bridge["savePdf"] = unused;
  ready = unused;
}
