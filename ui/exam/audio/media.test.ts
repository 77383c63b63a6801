import { describe, expect, it } from "vitest";
import { catalogueEntry } from "../../content/catalogue";
import { createPracticeMedia, isRecording, prefetchRecordings, type FetchedAsset } from "./media";

const academic1 = await catalogueEntry("academic-1")!.load();

const entry = catalogueEntry("academic-1")!;
const ASSET = "./practice/academic-1/";
const LISTENING = academic1.listening!;
const WRITING = academic1.writing!;

type Answer = "ok" | "missing" | "throws";

function setup(answers: Record<string, Answer> = {}) {
  const fetched: string[] = [];
  const released: string[] = [];
  let made = 0;
  const media = createPracticeMedia({
    fetch: async (path): Promise<FetchedAsset> => {
      fetched.push(path);
      const answer = answers[path] ?? "ok";
      if (answer === "throws") throw new TypeError("network");
      return { ok: answer === "ok", blob: async () => new Blob([path]) };
    },
    toAddress: () => `blob:${(made += 1)}`,
    release: (address) => released.push(address),
  });
  return { media, fetched, released };
}

describe("practice media table", () => {
  it("fetches every recording once into an object address and keeps images as asset paths", async () => {
    const t = setup();
    const listening = await t.media.table(entry, LISTENING);
    expect(Object.keys(listening).sort()).toEqual(["part1.ogg", "part2.ogg", "part3.ogg", "part4.ogg"]);
    expect(Object.values(listening).every((address) => address.startsWith("blob:"))).toBe(true);
    expect(t.fetched).toHaveLength(4);

    // A later start reuses the kept addresses without fetching.
    expect(await t.media.table(entry, LISTENING)).toEqual(listening);
    expect(t.fetched).toHaveLength(4);

    const writing = await t.media.table(entry, WRITING);
    expect(writing).toEqual({ "task1-chart.svg": `${ASSET}task1-chart.svg` });
    expect(t.fetched).toHaveLength(4);
  });

  it("two starts at once fetch a recording once", async () => {
    const t = setup();
    const [first, second] = await Promise.all([t.media.table(entry, LISTENING), t.media.table(entry, LISTENING)]);
    expect(first).toEqual(second);
    expect(t.fetched).toHaveLength(4);
  });

  it.each<[Answer]>([["missing"], ["throws"]])(
    "a recording whose fetch is %s is given its asset path and not kept",
    async (answer) => {
      const t = setup({ [`${ASSET}part2.ogg`]: answer });
      const table = await t.media.table(entry, LISTENING);
      expect(table["part2.ogg"]).toBe(`${ASSET}part2.ogg`);
      expect(t.media.keptPaths()).not.toContain(`${ASSET}part2.ogg`);
      await t.media.table(entry, LISTENING);
      expect(t.fetched.filter((path) => path.endsWith("part2.ogg"))).toHaveLength(2);
    },
  );
});

describe("practice repair", () => {
  it("fetches a failed recording afresh, replaces the kept address and lets the old one go", async () => {
    const t = setup();
    const table = await t.media.table(entry, LISTENING);
    const failed = table["part1.ogg"];
    const fresh = await t.media.repair(entry)("part1.ogg", failed);
    expect(fresh).not.toBe(failed);
    expect(t.released).toEqual([failed]);
    expect((await t.media.table(entry, LISTENING))["part1.ogg"]).toBe(fresh);
  });

  it("a recording without a failed address takes the kept one", async () => {
    const t = setup();
    const table = await t.media.table(entry, LISTENING);
    expect(await t.media.repair(entry)("part3.ogg", null)).toBe(table["part3.ogg"]);
    expect(t.fetched).toHaveLength(4);
  });

  it("an image gets its asset path again", async () => {
    const t = setup();
    expect(await t.media.repair(entry)("task1-chart.svg", `${ASSET}task1-chart.svg`)).toBe(`${ASSET}task1-chart.svg`);
    expect(t.fetched).toEqual([]);
  });

  it.each([
    ["part1.ogg", true],
    ["LECTURE.MP3", true],
    ["a.m4a", true],
    ["a.wav", true],
    ["a.AAC", true],
    ["chart.svg", false],
    ["ogg", false],
    ["part1.ogg.png", false],
  ])("%s is a recording: %s", (name, expected) => {
    expect(isRecording(name)).toBe(expected);
  });
});

describe("prefetching", () => {
  it("fetches the recordings of a test ahead of its start, which then fetches nothing", async () => {
    const t = setup();
    await prefetchRecordings("academic-1", t.media);
    expect(t.media.keptPaths()).toHaveLength(4);
    await t.media.table(entry, LISTENING);
    expect(t.fetched).toHaveLength(4);
  });

  it("does nothing for a test the catalogue does not hold", async () => {
    const t = setup();
    await prefetchRecordings("no-such-test", t.media);
    expect(t.fetched).toEqual([]);
  });
});
