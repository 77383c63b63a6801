import { afterEach, describe, expect, it } from "vitest";
import { installBridge } from "../shell/bridge";
import type { Prefs } from "../shell/prefs";
import { endpoints } from "./endpoints";
import { createCentreLink } from "./link";
import { ME } from "./testing";
import { TestBridge } from "../shell/testing";

const TOKEN = "demo-diraz-2f7c1e94b6";
const BASE = "http://127.0.0.1:8151/api/v1/";

function setup(stored: Partial<Prefs> = {}) {
  const fake = new TestBridge({
    centre: (call) => {
      if (call.options.token !== TOKEN) return { status: 401, body: { success: false, code: "invalid_token" } };
      return call.url.endsWith("diraz/me/") ? ME : { status: 200, body: { success: true, data: { ok: 1 } } };
    },
  });
  installBridge(fake);
  let prefs: Pick<Prefs, "centreAddress"> = { centreAddress: "", ...stored };
  const written: Partial<Prefs>[] = [];
  const store = createCentreLink({
    getPrefs: () => prefs,
    updatePrefs: (patch) => {
      written.push(patch);
      prefs = { ...prefs, ...patch };
    },
  });
  return { fake, store, written, prefs: () => prefs };
}

afterEach(() => installBridge(undefined));

describe("connecting", () => {
  it("checks the code with the centre, keeps the token in the secret store and the address in the preferences", async () => {
    const { fake, store, written } = setup();
    const result = await store.connect("127.0.0.1:8151", ` ${TOKEN} `);
    expect(result.ok).toBe(true);
    expect(fake.calls.map((c) => [c.method, c.url])).toEqual([["GET", BASE + "public/apps/diraz/me/"]]);
    expect(store.current()).toEqual({
      base: BASE,
      token: TOKEN,
      centreName: "Demo Centre",
      candidateName: "",
      aiWriting: true,
      kept: "secret_store",
    });
    expect(fake.secrets.get(BASE)).toBe(TOKEN);
    expect(written).toEqual([{ centreAddress: BASE }]);
    expect(JSON.stringify(written)).not.toContain(TOKEN);
  });

  it("keeps the link for the session only without a secret service", async () => {
    const { fake, store } = setup();
    fake.secretService = false;
    const result = await store.connect("127.0.0.1:8151", TOKEN);
    expect(result.ok && result.data.kept).toBe("session");
    expect(store.current()?.token).toBe(TOKEN);
  });

  it.each([
    ["a refused code", "127.0.0.1:8151", "wrong", "invalid_token", 1],
    ["an unusable address", "ftp://x", TOKEN, "bad_url", 0],
    ["plain http to another computer", "http://192.168.1.5", TOKEN, "insecure_url", 0],
  ])("%s keeps nothing", async (_name, address, code, error, requests) => {
    const { fake, store, written } = setup();
    const result = await store.connect(address, code);
    expect(result.ok ? null : result.error.code).toBe(error);
    expect(fake.calls).toHaveLength(requests);
    expect(store.current()).toBeNull();
    expect(fake.secrets.size).toBe(0);
    expect(written).toEqual([]);
  });

  it("reads the centre's candidate name and assessment switch", async () => {
    const { fake, store } = setup();
    fake.handler = () => ({
      status: 200,
      body: { success: true, data: { centre_name: "C", candidate_name: " Dilnoza ", ai_writing_assessment: false } },
    });
    await store.connect("127.0.0.1:8151", TOKEN);
    expect(store.current()).toMatchObject({ centreName: "C", candidateName: "Dilnoza", aiWriting: false });
  });

  it.each([
    ["a centre without the me endpoint is kept, its name unknown and AI assessment on", 200, true, null],
    ["an address that is not a centre is refused", 404, false, "not_a_centre"],
    ["a contract-only centre that refuses the token is refused", 401, false, "invalid_token"],
  ])("%s", async (_name, attemptsStatus, kept, error) => {
    const { fake, store } = setup();
    fake.handler = (call) =>
      call.url.endsWith("diraz/me/")
        ? { status: 404, body: { success: false, code: "not_found" } }
        : { status: attemptsStatus, body: attemptsStatus === 200 ? { success: true, data: { attempts: [] } } : null };
    const result = await store.connect("127.0.0.1:8151", TOKEN);
    expect(result.ok ? null : result.error.code).toBe(error);
    expect(fake.calls.map((c) => c.url.slice(BASE.length))).toEqual([
      "public/apps/diraz/me/",
      "public/apps/diraz/attempts/",
    ]);
    expect(store.current()).toEqual(
      kept
        ? { base: BASE, token: TOKEN, centreName: "", candidateName: "", aiWriting: true, kept: "secret_store" }
        : null,
    );
  });

  it("disconnecting forgets the link and its stored token", async () => {
    const { fake, store } = setup();
    await store.connect("127.0.0.1:8151", TOKEN);
    await store.disconnect();
    expect(store.current()).toBeNull();
    expect(fake.secrets.size).toBe(0);
  });
});

describe("calls through the link", () => {
  it("fail at once with invalid_token and no request when there is no link", async () => {
    const { fake, store } = setup();
    expect(await store.call(endpoints.room("CV-4827"))).toEqual({
      ok: false,
      error: { code: "invalid_token", message: "", status: 401 },
    });
    expect(fake.calls).toHaveLength(0);
  });

  it("carry the token, and go to another base when asked", async () => {
    const { fake, store } = setup();
    await store.connect("127.0.0.1:8151", TOKEN);
    await store.call(endpoints.attempt("a1"), { base: "http://localhost:9/api/v1/" });
    expect(fake.calls[1]).toMatchObject({
      url: "http://localhost:9/api/v1/public/apps/diraz/attempts/a1/",
      options: { token: TOKEN },
    });
  });
});

describe("restoring at start-up", () => {
  it("finds the token kept for the stored address and asks the centre about it", async () => {
    const { fake, store } = setup({ centreAddress: BASE });
    fake.secrets.set(BASE, TOKEN);
    expect(await store.ready()).toMatchObject({ base: BASE, token: TOKEN, centreName: "Demo Centre" });
  });

  it("keeps a restored link whose check failed and tells why", async () => {
    const { fake, store } = setup({ centreAddress: BASE });
    fake.secrets.set(BASE, TOKEN);
    fake.handler = () => ({ status: 503, body: null });
    expect(await store.ready()).toMatchObject({ base: BASE, token: TOKEN, centreName: "" });
    expect(store.problem.get()).toBe("server_error");
  });

  it("stays without a link when nothing was kept or the secret store cannot be reached", async () => {
    const first = setup({ centreAddress: BASE });
    expect(await first.store.ready()).toBeNull();
    const second = setup({ centreAddress: BASE });
    second.fake.secretService = false;
    expect(await second.store.ready()).toBeNull();
  });

  it("connects to a centre given at start-up in place of the stored one", async () => {
    const { fake, store, prefs } = setup({ centreAddress: "https://old.example.uz/api/v1/" });
    fake.provided = { address: "http://127.0.0.1:8151", token: TOKEN };
    expect(await store.ready()).toMatchObject({ base: BASE, centreName: "Demo Centre" });
    expect(prefs().centreAddress).toBe(BASE);
    expect(fake.secrets.get(BASE)).toBe(TOKEN);
  });

  it("keeps a given link while its centre is not answering yet, but not one it refuses", async () => {
    const quiet = setup();
    quiet.fake.provided = { address: "http://127.0.0.1:8151", token: TOKEN };
    quiet.fake.handler = () => Promise.reject(new Error("connection refused"));
    expect(await quiet.store.ready()).toMatchObject({ base: BASE, token: TOKEN });
    expect(quiet.store.problem.get()).toBe("network");

    const refused = setup();
    refused.fake.provided = { address: "http://127.0.0.1:8151", token: "stale" };
    expect(await refused.store.ready()).toBeNull();
  });
});
