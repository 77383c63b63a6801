// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "./bridge";
import { CLOSE_FLUSH_LIMIT_MS, closeAnyway, flushBeforeClose, handleCloseRequests } from "./closing";
import { shellFlags } from "./navigation";
import { TestBridge } from "./testing";
import { closeDecision, CLOSE_REQUESTED, windowControls } from "./window";

function bridgeDouble(hosted: boolean) {
  const bridge = new TestBridge({ hosted });
  const shell = vi.fn(async (_name: string, _args?: Record<string, unknown>): Promise<unknown> => null);
  bridge.shell = shell;
  return { bridge, shell };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("close decision", () => {
  it.each([
    { name: "no guard", guard: undefined, decision: "close" },
    { name: "a guard that allows", guard: () => true, decision: "close" },
    { name: "a guard that refuses", guard: () => false, decision: "blocked" },
  ])("$name: $decision", ({ guard, decision }) => {
    expect(closeDecision(guard)).toBe(decision);
  });
});

describe("work on its way when the window closes", () => {
  let stop: (() => void) | undefined;
  let release: (() => void) | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
    shellFlags.set({ confirmClose: false });
  });
  afterEach(() => {
    release?.();
    release = undefined;
    stop?.();
    stop = undefined;
    windowControls.guardClose(undefined);
    installBridge(undefined);
    vi.useRealTimers();
  });

  function recorded(): { order: string[]; saveNow: () => Promise<void> } {
    const order: string[] = [];
    const { bridge, shell } = bridgeDouble(true);
    shell.mockImplementation(async (name: string) => {
      if (name === "window.destroy") order.push("destroy");
      return null;
    });
    installBridge(bridge);
    return { order, saveNow: async () => void order.push("save") };
  }

  it.each([
    { way: "Close the app", close: (saveNow: () => Promise<void>) => closeAnyway({ saveNow }) },
    {
      way: "a close request without a guard",
      close: async (saveNow: () => Promise<void>) => {
        stop = handleCloseRequests({ saveNow });
        window.dispatchEvent(new CustomEvent(CLOSE_REQUESTED));
        await vi.advanceTimersByTimeAsync(1_000);
      },
    },
  ])("$way lets it leave before the window goes, and saves what it recorded", async ({ close }) => {
    const { order, saveNow } = recorded();
    release = flushBeforeClose(async () => {
      await new Promise((resolve) => setTimeout(resolve, 900));
      order.push("flush");
    });
    const closing = close(saveNow);
    await vi.advanceTimersByTimeAsync(1_000);
    await closing;
    expect(order).toEqual(["save", "flush", "save", "destroy"]);
  });

  it("waits no longer than the limit for work that never ends", async () => {
    const { order, saveNow } = recorded();
    release = flushBeforeClose(() => new Promise(() => undefined));
    const closing = closeAnyway({ saveNow });
    await vi.advanceTimersByTimeAsync(CLOSE_FLUSH_LIMIT_MS - 1);
    expect(order).toEqual(["save"]);
    await vi.advanceTimersByTimeAsync(1);
    await closing;
    expect(order).toEqual(["save", "save", "destroy"]);
  });

  it("closes when the work fails, and forgets work that was removed", async () => {
    const { order, saveNow } = recorded();
    const removed = vi.fn(async () => undefined);
    flushBeforeClose(removed)();
    release = flushBeforeClose(() => Promise.reject(new Error("offline")));
    await closeAnyway({ saveNow });
    expect(removed).not.toHaveBeenCalled();
    expect(order).toEqual(["save", "save", "destroy"]);
  });
});

describe("close requests", () => {
  let stop: (() => void) | undefined;
  beforeEach(() => shellFlags.set({ confirmClose: false }));
  afterEach(() => {
    stop?.();
    stop = undefined;
    windowControls.guardClose(undefined);
    installBridge(undefined);
  });

  it("asks the host for every close request, then saves and destroys the window", async () => {
    const { bridge, shell } = bridgeDouble(true);
    installBridge(bridge);
    const order: string[] = [];
    shell.mockImplementation(async (name: string) => {
      order.push(name);
      return null;
    });
    stop = handleCloseRequests({ saveNow: async () => void order.push("save") });
    expect(shell).toHaveBeenCalledWith("window.set_close_guard", { on: true });
    window.dispatchEvent(new CustomEvent(CLOSE_REQUESTED));
    await settle();
    expect(order).toEqual(["window.set_close_guard", "save", "window.destroy"]);
    expect(shellFlags.get().confirmClose).toBe(false);
  });

  it("closes even when the save fails", async () => {
    const { bridge, shell } = bridgeDouble(true);
    installBridge(bridge);
    stop = handleCloseRequests({ saveNow: () => Promise.reject(new Error("disk full")) });
    window.dispatchEvent(new CustomEvent(CLOSE_REQUESTED));
    await settle();
    expect(shell).toHaveBeenLastCalledWith("window.destroy", {});
  });

  it("opens the confirm-close dialog instead when the guard refuses", async () => {
    const { bridge, shell } = bridgeDouble(true);
    installBridge(bridge);
    const saveNow = vi.fn(async () => undefined);
    stop = handleCloseRequests({ saveNow });
    windowControls.guardClose(() => false);
    window.dispatchEvent(new CustomEvent(CLOSE_REQUESTED));
    await settle();
    expect(shellFlags.get().confirmClose).toBe(true);
    expect(saveNow).not.toHaveBeenCalled();
    expect(shell).not.toHaveBeenCalledWith("window.destroy", expect.anything());

    await closeAnyway({ saveNow });
    expect(saveNow).toHaveBeenCalledTimes(1);
    expect(shell).toHaveBeenLastCalledWith("window.destroy", {});
    expect(shellFlags.get().confirmClose).toBe(false);
    // The guard is gone: a later request saves and closes instead of asking again.
    saveNow.mockClear();
    shell.mockClear();
    window.dispatchEvent(new CustomEvent(CLOSE_REQUESTED));
    await settle();
    expect(shellFlags.get().confirmClose).toBe(false);
    expect(saveNow).toHaveBeenCalledTimes(1);
    expect(shell).toHaveBeenLastCalledWith("window.destroy", {});
  });

  it("tells the host it has taken each close request", () => {
    const { bridge } = bridgeDouble(true);
    installBridge(bridge);
    stop = handleCloseRequests({ saveNow: async () => undefined });
    const request = new CustomEvent(CLOSE_REQUESTED, { cancelable: true });
    expect(window.dispatchEvent(request)).toBe(false);
  });

  it("does nothing without the host", async () => {
    const { bridge, shell } = bridgeDouble(false);
    installBridge(bridge);
    const saveNow = vi.fn(async () => undefined);
    stop = handleCloseRequests({ saveNow });
    window.dispatchEvent(new CustomEvent(CLOSE_REQUESTED));
    await windowControls.setFullscreen(true);
    await windowControls.minimize();
    await settle();
    expect(shell).not.toHaveBeenCalled();
    expect(saveNow).not.toHaveBeenCalled();
  });

  it("ignores failing window operations", async () => {
    const { bridge, shell } = bridgeDouble(true);
    shell.mockRejectedValue(new Error("no window"));
    installBridge(bridge);
    await expect(windowControls.setFullscreen(true)).resolves.toBeUndefined();
    expect(shell).toHaveBeenCalledWith("window.set_fullscreen", { on: true });
  });
});
