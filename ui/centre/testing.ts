// A bridge double for the centre client's tests: answers centre calls from a handler,
// records every call, and keeps secrets in memory unless told to have no secret store.

import { BridgeError, type Bridge, type CentreAnswer, type CentreMethod, type CentreOptions } from "../shell/bridge";

export interface SentCall {
  readonly method: CentreMethod;
  readonly url: string;
  readonly options: CentreOptions;
}

export type CentreHandler = (call: SentCall) => CentreAnswer | Promise<CentreAnswer>;

function unused(): never {
  throw new Error("not used by the centre client");
}

export class CentreBridge implements Bridge {
  readonly hosted = true;
  readonly calls: SentCall[] = [];
  readonly secrets = new Map<string, string>();
  /** False makes every secret operation fail as on a desktop without a secret service. */
  secretService = true;
  provided: { address: string; token: string } | null = null;

  constructor(public handler: CentreHandler = () => ({ status: 200, body: { success: true, data: {} } })) {}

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

  async providedCentreLink(): Promise<{ address: string; token: string } | null> {
    return this.provided;
  }

  boot = unused;
  loadLibrary = unused;
  saveLibrary = unused;
  openDataDir = unused;
  openUrl = unused;
  savePdf = unused;
  /** Media downloads fail unless a test gives its own. */
  media: Bridge["media"] = unused;
  ready = unused;
  /** Window operations fail unless a test gives its own. */
  shell: Bridge["shell"] = unused;
}

/** The answer of a centre that accepts the token. */
export const ME = {
  status: 200,
  body: { success: true, data: { centre_name: "Demo Centre", candidate_name: "", ai_writing_assessment: true } },
};
