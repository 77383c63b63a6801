import { afterEach, describe, expect, it } from "vitest";
import { BridgeError, installBridge } from "../shell/bridge";
import { isUuid } from "../library/uuid";
import { interpretAnswer, request } from "./api";
import { endpoints } from "./endpoints";
import { TestBridge } from "../shell/testing";

afterEach(() => installBridge(undefined));

describe("the centre result of an answer", () => {
  it.each([
    ["200 with data", 200, { success: true, data: { a: 1 } }, { ok: true, data: { a: 1 } }],
    ["200 without data yields the whole body", 200, { room: "x" }, { ok: true, data: { room: "x" } }],
    ["201 with null data yields the whole body", 201, { data: null, x: 1 }, { ok: true, data: { data: null, x: 1 } }],
    [
      "200 with success false",
      200,
      { success: false, code: "room_not_open", message: "closed" },
      { ok: false, error: { code: "room_not_open", message: "closed", status: 200 } },
    ],
    [
      "409 with an error object",
      409,
      { error: { code: "section_closed", message: "The section is closed." } },
      { ok: false, error: { code: "section_closed", message: "The section is closed.", status: 409 } },
    ],
    [
      "400 with a text error and field errors",
      400,
      { error: "validation_error", errors: { name: ["too long"] }, detail: "bad" },
      { ok: false, error: { code: "validation_error", message: "bad", status: 400, details: { name: ["too long"] } } },
    ],
    ["401 without a body", 401, null, { ok: false, error: { code: "invalid_token", message: "", status: 401 } }],
    [
      "404 without a code",
      404,
      { message: "nope" },
      { ok: false, error: { code: "not_a_centre", message: "nope", status: 404 } },
    ],
    ["429 without a body", 429, null, { ok: false, error: { code: "rate_limited", message: "", status: 429 } }],
    ["503 without a body", 503, null, { ok: false, error: { code: "server_error", message: "", status: 503 } }],
    ["418 without a body", 418, null, { ok: false, error: { code: "unknown", message: "", status: 418 } }],
    ["204 is not a success", 204, null, { ok: false, error: { code: "unknown", message: "", status: 204 } }],
    [
      "a null code counts as missing",
      500,
      { code: null, error: { code: "x", message: null }, message: null, detail: "d" },
      { ok: false, error: { code: "x", message: "d", status: 500 } },
    ],
    [
      "codes and messages become text; field errors that are not an object are dropped",
      422,
      { code: 7, message: 12, errors: ["a"] },
      { ok: false, error: { code: "7", message: "12", status: 422 } },
    ],
  ])("%s", (_name, status, body, expected) => {
    expect(interpretAnswer({ status, body })).toEqual(expected);
  });
});

describe("a request", () => {
  it("goes to base + public/apps/ + path with the token and body", async () => {
    const fake = new TestBridge();
    installBridge(fake);
    const join = endpoints.join("CV-48/27", { feedback_language: "en" });
    await request("http://127.0.0.1:9000/api/v1/", join.method, join.path, { token: "t", body: join.body });
    expect(fake.calls[0]).toMatchObject({
      method: "POST",
      url: "http://127.0.0.1:9000/api/v1/public/apps/diraz/rooms/CV-48%2F27/join/",
      options: { token: "t", body: { feedback_language: "en" } },
    });
  });

  it("sends an idempotency key on writes only, a new one each time unless given", async () => {
    const fake = new TestBridge();
    installBridge(fake);
    await request("https://c/api/v1/", "GET", "diraz/me/");
    await request("https://c/api/v1/", "POST", "x/");
    await request("https://c/api/v1/", "POST", "x/");
    await request("https://c/api/v1/", "PUT", "x/", { idempotency: "given-key" });
    const keys = fake.calls.map((call) => call.options.idempotency);
    expect(keys[0]).toBeNull();
    expect(isUuid(keys[1] ?? "")).toBe(true);
    expect(isUuid(keys[2] ?? "")).toBe(true);
    expect(keys[1]).not.toBe(keys[2]);
    expect(keys[3]).toBe("given-key");
  });

  it.each([
    ["timeout", "timeout"],
    ["insecure_url", "insecure_url"],
    ["bad_url", "bad_url"],
    ["network", "network"],
    ["bad_method", "network"],
    ["unexpected reply", "network"],
  ])("a relay failure %s gives %s with status 0", async (thrown, code) => {
    installBridge(
      new TestBridge({
        centre: () => {
          throw new BridgeError(thrown);
        },
      }),
    );
    expect(await request("https://c/api/v1/", "GET", "x/")).toEqual({
      ok: false,
      error: { code, message: "", status: 0 },
    });
  });

  it("encodes every outside path parameter and leaves section names alone", () => {
    expect(endpoints.startSection("a b/c", "listening").path).toBe(
      "diraz/attempts/a%20b%2Fc/sections/listening/start/",
    );
    expect(endpoints.assessment("?#").path).toBe("writer/assessments/%3F%23/");
    expect(endpoints.saveAnswers("id", { section: "reading", answers: {}, seq: 3 })).toMatchObject({ method: "PUT" });
  });
});
