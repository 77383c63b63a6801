// The centre link: where the centre's API is, the access token that opens it, and what
// the centre says about itself and the student. The token is kept in the desktop's
// secret store through the host, never in local storage or the library; without a
// secret store it lasts for the running session only. The centre address is kept as
// the `centreAddress` preference so that the link can be found again at start-up.

import { bridge } from "../shell/bridge";
import { isObject } from "../shell/json";
import { prefs as prefsStore, updatePrefs as updateStoredPrefs, type Prefs } from "../shell/prefs";
import { readonly, writable, type Readable } from "../shell/store";
import { failure, NO_LINK, request, type CentreResult } from "./api";
import { centreBase } from "./address";
import { endpoints, type Endpoint } from "./endpoints";

export type TokenKeeping = "secret_store" | "session";

export interface CentreLink {
  /** The centre API base, ending in "/api/v1/". */
  readonly base: string;
  readonly token: string;
  /** Empty until the centre has answered the link check. */
  readonly centreName: string;
  readonly candidateName: string;
  readonly aiWriting: boolean;
  /** Where the token is kept: the desktop's secret store, or memory for this run. */
  readonly kept: TokenKeeping;
}

/** What the centre says about the link (the data of the `me` endpoint). */
export interface CentreIdentity {
  readonly centreName: string;
  readonly candidateName: string;
  readonly aiWriting: boolean;
}

export interface CentreLinkOptions {
  readonly getPrefs?: () => Pick<Prefs, "centreAddress">;
  readonly updatePrefs?: (patch: Partial<Prefs>) => void;
}

export interface CallOptions {
  /** Another base than the link's (a room entry keeps the base it was joined at). */
  readonly base?: string;
  readonly idempotency?: string;
}

function readIdentity(data: unknown): CentreIdentity {
  const v = isObject(data) ? data : {};
  return {
    centreName: typeof v.centre_name === "string" ? v.centre_name : "",
    candidateName: typeof v.candidate_name === "string" ? v.candidate_name.trim() : "",
    // On unless the centre turned it off.
    aiWriting: v.ai_writing_assessment !== false,
  };
}

/** The address rule's refusal as an error code: plain http elsewhere than loopback is insecure. */
function addressError(address: string): string {
  return /^\s*http:\/\//i.test(address) ? "insecure_url" : "bad_url";
}

export function createCentreLink(options: CentreLinkOptions = {}) {
  const getPrefs = options.getPrefs ?? (() => prefsStore.get());
  const savePrefs = options.updatePrefs ?? ((patch: Partial<Prefs>) => void updateStoredPrefs(patch));

  const link = writable<CentreLink | null>(null);
  /** The code of the last failed link check of a restored link, or null. */
  const problem = writable<string | null>(null);
  let restoring: Promise<void> | null = null;

  async function check(base: string, token: string): Promise<CentreResult<CentreIdentity>> {
    const answer = await request(base, endpoints.me().method, endpoints.me().path, { token });
    if (answer.ok) return { ok: true, data: readIdentity(answer.data) };
    if (answer.error.status !== 404) return answer;
    // A centre that serves only the contract has no "me" endpoint. Its list of attempts
    // shows that the address is a centre and the token opens it; the centre's name is
    // then unknown and AI assessment counts as on (the centre refuses it when it is not).
    const attempts = await request(base, endpoints.attempts().method, endpoints.attempts().path, { token });
    if (attempts.ok) return { ok: true, data: readIdentity(null) };
    return attempts.error.status === 404 ? failure("not_a_centre", 404) : attempts;
  }

  async function keep(base: string, token: string): Promise<TokenKeeping> {
    try {
      await bridge().secretStore(base, token);
      return "secret_store";
    } catch {
      return "session";
    }
  }

  async function forget(base: string): Promise<void> {
    await bridge()
      .secretClear(base)
      .catch(() => undefined);
  }

  /** Checks the address and access code against the centre and keeps the link when it answers. */
  async function connect(address: string, code: string): Promise<CentreResult<CentreLink>> {
    const base = centreBase(address);
    if (base === null) return failure(addressError(address));
    const token = code.trim();
    if (token === "") return NO_LINK;
    const checked = await check(base, token);
    if (!checked.ok) return checked;
    const before = link.get();
    if (before !== null && before.base !== base) await forget(before.base);
    const kept = await keep(base, token);
    const next: CentreLink = { base, token, ...checked.data, kept };
    link.set(next);
    problem.set(null);
    savePrefs({ centreAddress: base });
    return { ok: true, data: next };
  }

  /** Forgets the link and removes the token from the secret store. */
  async function disconnect(): Promise<void> {
    const before = link.get();
    link.set(null);
    problem.set(null);
    if (before !== null) await forget(before.base);
  }

  /** Asks the centre again for its name, the candidate's name and the assessment flag. */
  async function refresh(): Promise<CentreResult<CentreIdentity>> {
    const current = link.get();
    if (current === null) return NO_LINK;
    const checked = await check(current.base, current.token);
    if (link.get() !== current) return checked;
    if (checked.ok) {
      link.set({ ...current, ...checked.data });
      problem.set(null);
    } else {
      problem.set(checked.error.code);
    }
    return checked;
  }

  async function restoreOnce(): Promise<void> {
    // A link given when the application was started takes the place of the stored one.
    const provided = await bridge()
      .providedCentreLink()
      .catch(() => null);
    if (provided !== null) {
      const connected = await connect(provided.address, provided.token);
      if (connected.ok) return;
      const base = centreBase(provided.address);
      // A centre that is not answering yet keeps the given link; a refused one does not.
      if (base !== null && connected.error.status === 0 && link.get() === null) {
        link.set({
          base,
          token: provided.token.trim(),
          ...readIdentity(null),
          kept: await keep(base, provided.token.trim()),
        });
        problem.set(connected.error.code);
        savePrefs({ centreAddress: base });
        return;
      }
    }
    const base = centreBase(getPrefs().centreAddress);
    if (base === null || link.get() !== null) return;
    const token = await bridge()
      .secretLoad(base)
      .catch(() => null);
    if (token === null || link.get() !== null) return;
    link.set({ base, token, ...readIdentity(null), kept: "secret_store" });
    await refresh();
  }

  /** Finds the link kept from an earlier run; runs once, later calls wait for the first. */
  function restore(): Promise<void> {
    restoring ??= restoreOnce().catch(() => undefined);
    return restoring;
  }

  /** The link in effect once the start-up restore is over, or null. */
  async function ready(): Promise<CentreLink | null> {
    await restore();
    return link.get();
  }

  /**
   * One request to an endpoint with the link's token. Without a link it fails at once
   * with "invalid_token" and no request is sent.
   */
  async function call<T = unknown>(endpoint: Endpoint, options: CallOptions = {}): Promise<CentreResult<T>> {
    const current = await ready();
    if (current === null) return NO_LINK;
    return request<T>(options.base ?? current.base, endpoint.method, endpoint.path, {
      token: current.token,
      body: endpoint.body,
      idempotency: options.idempotency ?? null,
    });
  }

  return {
    link: readonly(link),
    problem: readonly(problem),
    current: (): CentreLink | null => link.get(),
    connect,
    disconnect,
    refresh,
    restore,
    ready,
    call,
  };
}

export type CentreLinkStore = ReturnType<typeof createCentreLink>;

const main = createCentreLink();

/** The centre link in effect, or null. */
export const centreLink: Readable<CentreLink | null> = main.link;
/** Why the last check of a restored link failed (an error code), or null. */
export const centreLinkProblem: Readable<string | null> = main.problem;

export const {
  current: currentCentreLink,
  connect: connectCentre,
  disconnect: disconnectCentre,
  refresh: refreshCentreLink,
  restore: restoreCentreLink,
  ready: centreLinkReady,
  call: callCentre,
} = main;
