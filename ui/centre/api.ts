// The centre API client's transport: one request through the host relay, and the one
// rule by which every reply becomes a centre result. Nothing here throws, retries or
// keeps state; callers decide what to do with a failure.

import { bridge, BridgeError, type CentreAnswer, type CentreMethod } from "../shell/bridge";
import { uuid } from "../library/uuid";
import { isObject } from "../shell/json";

export interface CentreError {
  readonly code: string;
  /** The server's own wording, for logs only; screens show the catalog text for the code. */
  readonly message: string;
  /** The HTTP status, 0 when no answer came. */
  readonly status: number;
  /** The server's field errors, when it sent an object of them. */
  readonly details?: Readonly<Record<string, unknown>>;
}

export type CentreResult<T> =
  { readonly ok: true; readonly data: T } | { readonly ok: false; readonly error: CentreError };

export interface RequestOptions {
  readonly token?: string | null;
  readonly body?: unknown;
  readonly idempotency?: string | null;
}

/** Host failures passed on by name; every other failure of the relay counts as "network". */
const RELAY_CODES: ReadonlySet<string> = new Set(["timeout", "insecure_url", "bad_url"]);

export function failure(code: string, status = 0, message = ""): { readonly ok: false; readonly error: CentreError } {
  return { ok: false, error: { code, message, status } };
}

/** What every operation that needs the centre link yields without one. */
export const NO_LINK = failure("invalid_token", 401);

export function codeForStatus(status: number): string {
  if (status === 401) return "invalid_token";
  if (status === 404) return "not_a_centre";
  if (status === 429) return "rate_limited";
  if (status >= 500) return "server_error";
  return "unknown";
}

/** A member counts as missing only when it is absent or null. */
function member(value: unknown, name: string): unknown {
  if (!isObject(value)) return undefined;
  const found = value[name];
  return found === null ? undefined : found;
}

/** Turns the relay's answer into a centre result. */
export function interpretAnswer(answer: CentreAnswer): CentreResult<unknown> {
  const { status, body } = answer;
  if (status >= 200 && status <= 299 && body !== null && body !== undefined && member(body, "success") !== false) {
    const data = member(body, "data");
    return { ok: true, data: data !== undefined ? data : body };
  }
  const error = member(body, "error");
  const errorObject = isObject(error) ? error : undefined;
  const code =
    member(body, "code") ??
    member(errorObject, "code") ??
    (typeof error === "string" ? error : undefined) ??
    codeForStatus(status);
  const message = member(body, "message") ?? member(errorObject, "message") ?? member(body, "detail") ?? "";
  const details = member(body, "errors");
  const result: CentreError = {
    code: String(code),
    message: String(message),
    status,
    ...(isObject(details) ? { details } : {}),
  };
  return { ok: false, error: result };
}

/** One request to the centre: base + "public/apps/" + path, through the host relay. */
export async function request<T = unknown>(
  base: string,
  method: CentreMethod,
  path: string,
  options: RequestOptions = {},
): Promise<CentreResult<T>> {
  const idempotency = method === "GET" ? null : (options.idempotency ?? uuid());
  let answer: CentreAnswer;
  try {
    answer = await bridge().centre(method, base + "public/apps/" + path, {
      token: options.token ?? null,
      body: options.body ?? null,
      idempotency,
    });
  } catch (error) {
    const code = error instanceof BridgeError && RELAY_CODES.has(error.code) ? error.code : "network";
    return failure(code);
  }
  return interpretAnswer(answer) as CentreResult<T>;
}
