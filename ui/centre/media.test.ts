import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoomMedia, linksValidUntil, type MediaProgress } from "./media";

const T0 = Date.parse("2026-03-07T09:00:00Z");

/** A section package whose addresses carry a version, so fresh ones can be told from old ones. */
function listeningPackage(version: number, expiresIn: number | undefined = 300, names = ["part1.ogg", "part2.ogg"]) {
  return {
    section: "listening",
    media: Object.fromEntries(
      names.map((name) => [name, { url: `http://centre/media/${name}?v=${version}`, content_type: "audio/ogg" }]),
    ),
    ...(expiresIn === undefined ? {} : { media_expires_in: expiresIn }),
  };
}

function harness() {
  let version = 1;
  const t = {
    packageRequests: 0,
    fetched: [] as string[],
    /** Parts of addresses whose download fails. */
    failing: new Set<string>(),
    released: [] as string[],
    blobs: [] as Blob[],
  };
  const media = createRoomMedia({
    requestPackage: async () => {
      t.packageRequests += 1;
      version += 1;
      return { ok: true, data: { attempt: {}, sections: [listeningPackage(version)], answers: {} } };
    },
    fetchBytes: async (url) => {
      t.fetched.push(url);
      if ([...t.failing].some((part) => url.includes(part))) throw new Error("media_unavailable");
      return new TextEncoder().encode(url).buffer;
    },
    toAddress: (blob) => {
      t.blobs.push(blob);
      return `blob:${t.blobs.length}`;
    },
    release: (address) => t.released.push(address),
    now: () => Date.now(),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
  return Object.assign(t, { media });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("how long media addresses may be used", () => {
  it.each([
    ["300 s", 300, 270],
    ["an hour", 3600, 3540],
    ["0", 0, 3540],
    ["a negative lifetime", -5, 3540],
    ["nothing", undefined, 3540],
    ["text", "300", 3540],
  ])("with a lifetime of %s is %i s from the request", (_name, expiresIn, seconds) => {
    expect(linksValidUntil(expiresIn, T0)).toBe(T0 + seconds * 1000);
  });
});

describe("preparing a section", () => {
  it("downloads every medium at once, counts them and gives their local addresses", async () => {
    const t = harness();
    const seen: (MediaProgress | null)[] = [];
    t.media.progress.subscribe((value) => seen.push(value));
    const table = await t.media.prepare("a1", "listening", listeningPackage(1), T0);
    expect(table).toEqual({ "part1.ogg": "blob:1", "part2.ogg": "blob:2" });
    expect(seen).toEqual([null, { done: 0, total: 2 }, { done: 1, total: 2 }, { done: 2, total: 2 }, null]);
    expect(t.blobs.map((blob) => blob.type)).toEqual(["audio/ogg", "audio/ogg"]);
    expect(t.packageRequests).toBe(0);
    // A medium is downloaded once for the run.
    expect(await t.media.roomMedium("a1", "part1.ogg")).toBe("blob:1");
    expect(await t.media.prepare("a1", "listening", listeningPackage(1), T0)).toEqual(table);
    expect(t.fetched).toHaveLength(2);
  });

  it("leaves out a medium that cannot be had after fresh addresses and one more try", async () => {
    const t = harness();
    t.failing.add("part2.ogg");
    const preparing = t.media.prepare("a1", "listening", listeningPackage(1), T0);
    await vi.advanceTimersByTimeAsync(1499);
    expect(t.fetched.filter((url) => url.includes("part2"))).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(await preparing).toEqual({ "part1.ogg": "blob:1" });
    // The package's addresses, fresh ones, and the fresh ones again after 1.5 s.
    expect(t.fetched.filter((url) => url.includes("part2"))).toEqual([
      "http://centre/media/part2.ogg?v=1",
      "http://centre/media/part2.ogg?v=2",
      "http://centre/media/part2.ogg?v=2",
    ]);
    expect(t.packageRequests).toBe(1);
  });

  it("a section without media shows 0 of 0 and ends", async () => {
    const t = harness();
    const seen: (MediaProgress | null)[] = [];
    t.media.progress.subscribe((value) => seen.push(value));
    expect(await t.media.prepare("a1", "reading", { section: "reading", media: {} }, T0)).toEqual({});
    expect(seen).toEqual([null, { done: 0, total: 0 }, null]);
  });
});

describe("fetching with fresh addresses", () => {
  it("asks for new addresses once they are about to expire", async () => {
    const t = harness();
    t.failing.add("part2.ogg");
    const preparing = t.media.prepare("a1", "listening", listeningPackage(1, 300), T0);
    await vi.advanceTimersByTimeAsync(2000);
    await preparing;
    t.failing.clear();
    const requests = t.packageRequests;
    vi.setSystemTime(T0 + 271_000);
    expect(await t.media.roomMedium("a1", "part2.ogg")).not.toBeNull();
    expect(t.packageRequests).toBe(requests + 1);
    expect(t.fetched.at(-1)).toMatch(/v=3$/);
  });

  it("shares one package request among media that fail at the same time", async () => {
    const t = harness();
    t.failing.add("v=1");
    const table = await t.media.prepare("a1", "listening", listeningPackage(1), T0);
    expect(Object.keys(table)).toEqual(["part1.ogg", "part2.ogg"]);
    expect(t.packageRequests).toBe(1);
  });

  it("gives nothing for a name the attempt has no address for", async () => {
    const t = harness();
    await t.media.prepare("a1", "listening", listeningPackage(1), T0);
    expect(await t.media.roomMedium("a1", "map.png")).toBeNull();
    expect(await t.media.roomMedium("other", "part1.ogg")).toBeNull();
  });
});

describe("repairing a medium", () => {
  it("downloads it again with fresh addresses and lets the broken address go", async () => {
    const t = harness();
    await t.media.prepare("a1", "listening", listeningPackage(1), T0);
    const [first, second] = await Promise.all([
      t.media.repair("a1", "listening", "part1.ogg", "blob:1"),
      t.media.repair("a1", "listening", "part1.ogg", "blob:1"),
    ]);
    expect(first).toBe("blob:3");
    expect(second).toBe(first);
    expect(t.released).toEqual(["blob:1"]);
    expect(t.packageRequests).toBe(1);
    expect(t.fetched.at(-1)).toBe("http://centre/media/part1.ogg?v=2");
    expect(await t.media.roomMedium("a1", "part1.ogg")).toBe("blob:3");
  });

  it("gives the address someone else has made already", async () => {
    const t = harness();
    await t.media.prepare("a1", "listening", listeningPackage(1), T0);
    await t.media.repair("a1", "listening", "part1.ogg", "blob:1");
    expect(await t.media.repair("a1", "listening", "part1.ogg", "blob:1")).toBe("blob:3");
    expect(t.fetched).toHaveLength(3);
  });
});
