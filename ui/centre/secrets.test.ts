// The bridge operations that keep the centre's access token: host commands in the
// application, memory only in the preview.

import { afterEach, describe, expect, it, vi } from "vitest";
import { createHostBridge, createPreviewBridge } from "../shell/bridge";

afterEach(() => vi.unstubAllGlobals());

function fakeHost(reply: unknown) {
  const sent: { url: string; body: unknown }[] = [];
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    sent.push({ url, body: JSON.parse(init.body as string) });
    return new Response(JSON.stringify(reply), { status: 200, headers: { "Content-Type": "application/json" } });
  });
  return sent;
}

describe("secret operations", () => {
  it.each([
    ["secretLoad", ["https://c/api/v1/"], "secret_load", { address: "https://c/api/v1/" }, "tok"],
    ["secretStore", ["https://c/api/v1/", "tok"], "secret_store", { address: "https://c/api/v1/", value: "tok" }, null],
    ["secretClear", ["https://c/api/v1/"], "secret_clear", { address: "https://c/api/v1/" }, null],
    ["providedCentreLink", [], "centre_link_provided", {}, { address: "http://127.0.0.1:8151/", token: "tok" }],
  ] as const)("%s runs the host command %s", async (operation, args, command, body, reply) => {
    const sent = fakeHost(reply);
    const b = createHostBridge() as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>;
    expect(await b[operation]!(...args)).toEqual(reply ?? undefined);
    expect(sent).toEqual([{ url: `/ipc/${command}`, body }]);
  });

  it("keeps tokens in the preview's memory only, never in its storage", async () => {
    const storage = { getItem: vi.fn(), setItem: vi.fn(), removeItem: vi.fn() } as unknown as Storage;
    const preview = createPreviewBridge(storage);
    await preview.secretStore("https://c/api/v1/", "tok");
    expect(await preview.secretLoad("https://c/api/v1/")).toBe("tok");
    await preview.secretClear("https://c/api/v1/");
    expect(await preview.secretLoad("https://c/api/v1/")).toBeNull();
    expect(await preview.providedCentreLink()).toBeNull();
    expect(storage.setItem).not.toHaveBeenCalled();
  });
});
