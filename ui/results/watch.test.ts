import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SummaryState } from "./summary";
import { ROOM_REFRESH_MS, watchRoom } from "./watch";

describe("room result refresh", () => {
  let state: SummaryState;
  let calls: number;
  let refresh: () => Promise<void>;

  beforeEach(() => {
    vi.useFakeTimers();
    calls = 0;
    refresh = async () => {
      calls += 1;
    };
  });
  afterEach(() => vi.useRealTimers());

  it("refreshes once on opening and every 6 seconds while waiting, then stops once released", async () => {
    state = "waiting";
    const watch = watchRoom(
      () => refresh(),
      () => state,
    );
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS - 1);
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(2);
    state = "done";
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS);
    expect(calls).toBe(3);
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS * 5);
    expect(calls).toBe(3);
    watch.stop();
  });

  it.each(["done", "in_progress"] as const)("refreshes a %s result only once", async (shown) => {
    state = shown;
    watchRoom(
      () => refresh(),
      () => state,
    );
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS * 3);
    expect(calls).toBe(1);
  });

  it("keeps ticking after a failed refresh while partial", async () => {
    state = "partial";
    refresh = async () => {
      calls += 1;
      throw new Error("network");
    };
    const watch = watchRoom(
      () => refresh(),
      () => state,
    );
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS * 2);
    expect(calls).toBe(3);
    watch.stop();
  });

  it("stops ticking when the screen closes", async () => {
    state = "waiting";
    const watch = watchRoom(
      () => refresh(),
      () => state,
    );
    await vi.advanceTimersByTimeAsync(0);
    watch.stop();
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS * 3);
    expect(calls).toBe(1);
  });

  it("checks at once on demand, restarts the 6 seconds, and never runs two refreshes together", async () => {
    state = "waiting";
    let release: () => void = () => undefined;
    refresh = () => {
      calls += 1;
      return new Promise<void>((resolve) => (release = resolve));
    };
    const watch = watchRoom(
      () => refresh(),
      () => state,
    );
    const during = watch.check();
    expect(calls).toBe(1);
    release();
    await during;
    await vi.advanceTimersByTimeAsync(4000);
    const now = watch.check();
    expect(calls).toBe(2);
    release();
    await now;
    await vi.advanceTimersByTimeAsync(ROOM_REFRESH_MS - 1);
    expect(calls).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toBe(3);
    watch.stop();
  });
});
