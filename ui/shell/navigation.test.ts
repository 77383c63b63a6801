import { describe, expect, it, vi } from "vitest";
import { createScreenCache, fillsWindow, navigate, navigation, type ScreenName } from "./navigation";

describe("navigation", () => {
  it("starts at home and replaces the whole state on every move", () => {
    expect(navigation.get()).toEqual({ screen: "home" });
    const seen: unknown[] = [];
    const stop = navigation.subscribe((state) => seen.push(state));
    navigate({ screen: "results", kind: "practice", id: "a" });
    navigate({ screen: "room" });
    expect(navigation.get()).toEqual({ screen: "room" });
    expect(seen).toEqual([{ screen: "home" }, { screen: "results", kind: "practice", id: "a" }, { screen: "room" }]);
    // Navigating to the same screen again is still a new state (a room code may differ).
    navigate({ screen: "room" });
    expect(seen).toHaveLength(4);
    stop();
    navigate({ screen: "home" });
  });

  it.each<[ScreenName, boolean]>([
    ["exam", true],
    ["sitting", true],
    ["home", false],
    ["results", false],
    ["settings", false],
  ])("%s fills the window: %s", (screen, whole) => {
    expect(fillsWindow(screen)).toBe(whole);
  });
});

describe("screens loaded on first use", () => {
  it("fetches a screen once, however often it is opened", async () => {
    const loader = vi.fn(async () => "settings component");
    const cache = createScreenCache({ settings: loader });
    expect(cache.loaded("settings")).toBeUndefined();
    const first = cache.load("settings");
    const second = cache.load("settings");
    expect(first).toBe(second);
    await expect(first).resolves.toBe("settings component");
    expect(cache.loaded("settings")).toBe("settings component");
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it("forgets a failed fetch so the next visit tries again", async () => {
    const loader = vi.fn().mockRejectedValueOnce(new Error("chunk missing")).mockResolvedValueOnce("about component");
    const cache = createScreenCache({ about: loader });
    await expect(cache.load("about")).rejects.toThrow("chunk missing");
    await expect(cache.load("about")).resolves.toBe("about component");
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it("has nothing for a screen without a loader", () => {
    expect(createScreenCache({}).load("exam")).toBeUndefined();
  });
});
