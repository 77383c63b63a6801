import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BridgeError, installBridge } from "../shell/bridge";
import type { LibraryStore } from "./library";
import { LibraryHeldError, SAVE_DELAY_MS, SAVE_MAX_DELAY_MS, createLibraryStore } from "./library";
import { parseLibrary } from "./document";
import type { Library } from "./records";
import { centreAttempt, deepFreeze, practiceAttempt } from "./testing";
import { setAnswer } from "./work";
import { TestBridge } from "../shell/testing";

const EMPTY_TEXT = '{"format":"diraz.library","version":1,"practice":[],"rooms":[]}';

let clock: number;
let host: TestBridge;
let log: ReturnType<typeof vi.fn<(message: string, error: unknown) => void>>;

function start(file: string | null = null, afterFrame?: (run: () => void) => () => void): LibraryStore {
  host = new TestBridge({ file });
  installBridge(host);
  return createLibraryStore({ now: () => clock, log, ...(afterFrame ? { afterFrame } : {}) });
}

async function loaded(file: string | null = null, afterFrame?: (run: () => void) => () => void): Promise<LibraryStore> {
  const store = start(file, afterFrame);
  await store.loadLibrary();
  return store;
}

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1_000;
  log = vi.fn();
});

afterEach(() => {
  vi.useRealTimers();
  installBridge(undefined);
});

describe("loading", () => {
  it("starts empty without a library file, and the first change creates it 450 ms later", async () => {
    const store = await loaded(null);
    expect(store.loaded.get()).toBe(true);
    expect(store.library.get()).toEqual({ practice: [], rooms: [] });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(host.saves).toEqual([]);

    store.putPractice(practiceAttempt("a", 10));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(host.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.saves).toHaveLength(1);
    expect(parseLibrary(host.file).practice.map((a) => a.id)).toEqual(["a"]);
    expect(store.saveState.get()).toEqual({ state: "saved", at: clock });
  });

  it("loads once, however often it is asked", async () => {
    const store = start('{"practice":[{"id":"a"}],"rooms":[]}');
    const reads = vi.spyOn(host, "loadLibrary");
    await Promise.all([store.loadLibrary(), store.loadLibrary()]);
    await store.loadLibrary();
    expect(reads).toHaveBeenCalledTimes(1);
    expect(store.findPractice("a")).toEqual({ id: "a" });
  });

  it("drops entries without their key from the file at the next save", async () => {
    const store = await loaded(
      '{"format":"diraz.library","version":1,"practice":[{"id":"a","createdAt":5},{"createdAt":6}],"rooms":[{"attemptId":"r"}]}',
    );
    expect(host.saves).toEqual([]);
    store.putPractice(practiceAttempt("b", 1));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    const saved = parseLibrary(host.file);
    expect(saved.practice.map((a) => a.id)).toEqual(["a", "b"]);
    expect(saved.rooms).toEqual([]);
  });

  it("does not save changes made before the load has finished", async () => {
    const store = start(null);
    store.putPractice(practiceAttempt("early", 1));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(host.saves).toEqual([]);
  });
});

describe("automatic save", () => {
  it("saves at most 2 s after a change, however the changes keep coming", async () => {
    const store = await loaded();
    store.putPractice(practiceAttempt("a", 10));
    // A change every 300 ms: never 450 ms of quiet.
    for (let step = 1; step * 300 < SAVE_MAX_DELAY_MS; step++) {
      await vi.advanceTimersByTimeAsync(300);
      clock += 300;
      store.updatePractice("a", (a) => ({ ...a, candidate: `typed ${step}` }));
    }
    expect(host.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(SAVE_MAX_DELAY_MS - 1800);
    expect(host.saves).toHaveLength(1);
    expect(parseLibrary(host.file).practice[0]?.candidate).toBe("typed 6");
    // The next change waits for quiet again, within a new limit.
    clock += SAVE_MAX_DELAY_MS - 1800;
    store.updatePractice("a", (a) => ({ ...a, candidate: "typed 7" }));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(host.saves).toHaveLength(2);
    expect(parseLibrary(host.file).practice[0]?.candidate).toBe("typed 7");
  });

  it("writes a timed save once the frame in hand is drawn, with the changes made meanwhile", async () => {
    // The frames the store waits for, drawn when the test says.
    const frames = new Set<() => void>();
    const store = await loaded(null, (run) => {
      frames.add(run);
      return () => frames.delete(run);
    });
    const draw = (): void => {
      const waiting = [...frames];
      frames.clear();
      waiting.forEach((run) => run());
    };
    store.putPractice(practiceAttempt("a", 10));
    await vi.advanceTimersByTimeAsync(SAVE_MAX_DELAY_MS);
    expect(host.saves).toHaveLength(0);
    store.updatePractice("a", (a) => ({ ...a, candidate: "Ann" }));
    draw();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.saves).toHaveLength(1);
    expect(parseLibrary(host.file).practice[0]?.candidate).toBe("Ann");
    // Later changes wait for quiet and a frame again; a save asked for at once (a
    // hand-in, the window closing) waits for neither.
    store.updatePractice("a", (a) => ({ ...a, candidate: "Ann B" }));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(frames.size).toBe(1);
    await store.saveLibraryNow();
    expect(host.saves).toHaveLength(2);
    expect(parseLibrary(host.file).practice[0]?.candidate).toBe("Ann B");
    expect(frames.size).toBe(0);
  });

  it("waits for 450 ms of quiet and writes the latest library once", async () => {
    const store = await loaded();
    store.putPractice(practiceAttempt("a", 10));
    await vi.advanceTimersByTimeAsync(300);
    store.updatePractice("a", (a) => ({ ...a, candidate: "Ann" }));
    await vi.advanceTimersByTimeAsync(300);
    store.updatePractice("a", (a) => ({ ...a, candidate: "Ann B" }));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    expect(host.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.saves).toHaveLength(1);
    expect(parseLibrary(host.file).practice[0]?.candidate).toBe("Ann B");
  });

  it("makes no host call when the text is the one last saved", async () => {
    const store = await loaded();
    store.putPractice(practiceAttempt("a", 10));
    await store.saveLibraryNow();
    const state = store.saveState.get();
    clock += 60_000;
    // A new but equal attempt: the store changes, the text does not (the clock is the same).
    store.updatePractice("a", (a) => ({ ...a }));
    clock -= 60_000;
    store.updatePractice("a", (a) => ({ ...a }));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await store.saveLibraryNow();
    expect(host.saves).toHaveLength(1);
    expect(store.saveState.get()).toBe(state);
  });

  it("always writes on the first save of a run, even an empty library", async () => {
    const store = await loaded(EMPTY_TEXT);
    await store.saveLibraryNow();
    expect(host.saves).toEqual([EMPTY_TEXT]);
  });

  it("saveLibraryNow cancels the pending save", async () => {
    const store = await loaded();
    store.putPractice(practiceAttempt("a", 10));
    await store.saveLibraryNow();
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(host.saves).toHaveLength(1);
  });

  it("logs a failed save, records it, keeps the library and tries again on the next change", async () => {
    const store = await loaded(EMPTY_TEXT);
    host.failSaves = ["library_too_large"];
    store.putPractice(practiceAttempt("a", 10));
    const before = store.library.get();
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(log).toHaveBeenCalledWith("Saving failed", expect.objectContaining({ code: "library_too_large" }));
    expect(store.saveState.get().state).toBe("error");
    expect(host.file).toBe(EMPTY_TEXT);
    expect(store.library.get()).toBe(before);

    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 4);
    expect(host.saves).toHaveLength(1);
    store.putPractice(practiceAttempt("b", 20));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(host.saves).toHaveLength(2);
    expect(parseLibrary(host.file).practice.map((a) => a.id)).toEqual(["b", "a"]);
    expect(store.saveState.get().state).toBe("saved");
  });

  it("passes a failure to the caller of saveLibraryNow, and does not count the text as saved", async () => {
    const store = await loaded();
    host.failSaves = ["No space left on device"];
    await expect(store.saveLibraryNow()).rejects.toEqual(new BridgeError("No space left on device"));
    await store.saveLibraryNow();
    expect(host.saves).toEqual([EMPTY_TEXT, EMPTY_TEXT]);
    expect(host.file).toBe(EMPTY_TEXT);
  });

  it("moves the save state through saving to saved", async () => {
    const store = await loaded();
    const states: string[] = [];
    store.saveState.subscribe((s) => states.push(s.state));
    await store.saveLibraryNow();
    expect(states).toEqual(["idle", "saving", "saved"]);
  });

  it("runs saves one after another, so an undone change is not left in the file", async () => {
    const store = await loaded(EMPTY_TEXT);
    await store.saveLibraryNow();
    let open!: () => void;
    host.gate = new Promise((resolve) => (open = resolve));

    store.putPractice(practiceAttempt("a", 10));
    const first = store.saveLibraryNow();
    await vi.advanceTimersByTimeAsync(0);
    store.removePractice("a");
    const second = store.saveLibraryNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.saves).toHaveLength(2);
    open();
    await Promise.all([first, second]);
    expect(host.saves).toHaveLength(3);
    expect(host.file).toBe(EMPTY_TEXT);
  });
});

describe("a library file that cannot be used", () => {
  it("keeps unparsable text inside the next library written instead of dropping it", async () => {
    const broken = '{"format":"diraz.library","practice":[{"id":"a"}';
    const store = await loaded(broken);
    expect(log).toHaveBeenCalledWith("The local record could not be read", expect.any(SyntaxError));
    expect(store.loaded.get()).toBe(true);
    expect(store.saveState.get().state).toBe("error");
    expect(store.loadFailure.get()?.kind).toBe("parse");
    expect(store.library.get().practice).toEqual([]);
    expect(store.library.get().rooms).toEqual([]);

    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(host.file).toBe(broken);

    store.putPractice(practiceAttempt("n", 10));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    const saved = parseLibrary(host.file);
    expect(saved.practice.map((a) => a.id)).toEqual(["n"]);
    expect(saved.unreadable).toEqual([{ at: 1_000, error: expect.any(String), text: broken }]);

    // The next run keeps carrying it.
    const next = await loaded(host.file);
    next.putPractice(practiceAttempt("m", 20));
    await next.saveLibraryNow();
    expect(parseLibrary(host.file).unreadable?.[0]?.text).toBe(broken);
  });

  it("holds every save back when the host could not read the file, until told to replace it", async () => {
    const store = start(null);
    host.file = "\u0000 stands for bytes the host could not read";
    host.loadError = "Invalid byte sequence in conversion input";
    await store.loadLibrary();
    expect(log).toHaveBeenCalledWith("The local record could not be read", expect.any(BridgeError));
    expect(store.loadFailure.get()).toEqual({ kind: "read", error: "Invalid byte sequence in conversion input" });
    expect(store.loaded.get()).toBe(true);

    store.putPractice(practiceAttempt("a", 10));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 4);
    await expect(store.saveLibraryNow()).rejects.toBeInstanceOf(LibraryHeldError);
    expect(host.saves).toEqual([]);
    expect(store.saveState.get().state).toBe("error");

    store.replaceUnreadableLibrary();
    await vi.advanceTimersByTimeAsync(0);
    expect(parseLibrary(host.file).practice.map((a) => a.id)).toEqual(["a"]);
    expect(store.saveState.get().state).toBe("saved");
  });

  it("saves as usual from the first change when the host has put the unreadable file aside", async () => {
    const store = start(null);
    host.loadError = "library_unreadable";
    await store.loadLibrary();
    expect(store.loadFailure.get()).toEqual({ kind: "moved", error: "library_unreadable" });
    expect(store.library.get()).toEqual({ practice: [], rooms: [] });

    store.putPractice(practiceAttempt("a", 10));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(parseLibrary(host.file).practice.map((a) => a.id)).toEqual(["a"]);
    expect(store.saveState.get().state).toBe("saved");
  });

  it("holds saves back instead of carrying unparsable text that would leave too little room for new work", async () => {
    host = new TestBridge({ file: `{"practice":[${'"x",'.repeat(40)}` });
    installBridge(host);
    const store = createLibraryStore({ now: () => clock, log, unreadableKeepBytes: 250 });
    await store.loadLibrary();
    expect(store.loadFailure.get()?.kind).toBe("read");
    expect(store.library.get().unreadable).toBeUndefined();

    store.putPractice(practiceAttempt("a", 10));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 4);
    expect(host.saves).toEqual([]);

    // A shorter text of the same kind is carried, and the run saves.
    host = new TestBridge({ file: '{"practice":[' });
    installBridge(host);
    const small = createLibraryStore({ now: () => clock, log, unreadableKeepBytes: 250 });
    await small.loadLibrary();
    expect(small.loadFailure.get()?.kind).toBe("parse");
    small.putPractice(practiceAttempt("b", 10));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(parseLibrary(host.file).unreadable?.[0]?.text).toBe('{"practice":[');
  });

  it("logs through the console by default", async () => {
    const console_ = vi.spyOn(console, "error").mockImplementation(() => undefined);
    host = new TestBridge({ file: "{" });
    installBridge(host);
    await createLibraryStore().loadLibrary();
    expect(console_).toHaveBeenCalledWith("The local record could not be read", expect.any(SyntaxError));
    console_.mockRestore();
  });
});

describe("record operations on the store", () => {
  it("tells subscribers of every change with a new library, leaving the old one as it was", async () => {
    const store = await loaded();
    const seen: Library[] = [];
    store.library.subscribe((value) => seen.push(deepFreeze(value)));
    store.putPractice(practiceAttempt("a", 10));
    store.updatePractice("a", (a) => ({ ...a, status: "submitted" }));
    store.putRoomAttempt("https://c.example/api/v1/", centreAttempt("r", null));
    store.updateRoomWork("r", "reading", setAnswer(1, "B"));
    store.setRoomContent("r", "reading", { passages: [] });
    expect(seen).toHaveLength(6);
    expect(new Set(seen).size).toBe(6);
    expect(seen[1]?.practice[0]?.status).toBe("in_progress");
  });

  it("changes nothing, and tells nobody, for ids that are not in the library", async () => {
    const store = await loaded();
    let calls = 0;
    store.library.subscribe(() => calls++);
    expect(store.updatePractice("zz", (a) => a)).toBeUndefined();
    expect(store.updateRoomWork("zz", "reading", setAnswer(1, "B"))).toBeUndefined();
    store.setRoomContent("zz", "reading", { passages: [] });
    store.removePractice("zz")();
    expect(calls).toBe(1);
  });

  it("returns what it stored", async () => {
    const store = await loaded();
    clock = 50;
    expect(store.putPractice(practiceAttempt("a", 10))).toMatchObject({ id: "a", updatedAt: 50 });
    expect(store.updatePractice("a", (a) => ({ ...a, candidate: "Ann" }))).toMatchObject({ candidate: "Ann" });
    expect(store.putRoomAttempt("b", centreAttempt("r", null))).toMatchObject({ attemptId: "r", joinedAt: 50 });
    expect(store.updateRoomWork("r", "reading", setAnswer(4, "C"))?.answers).toEqual({ "4": "C" });
  });

  it("undo of a removal brings the attempt back with its id and createdAt, a new updatedAt, at its place", async () => {
    const store = await loaded();
    clock = 100;
    for (const [id, created] of [
      ["old", 10],
      ["mid", 20],
      ["new", 30],
    ] as const)
      store.putPractice(practiceAttempt(id, created));
    const undo = store.removePractice("mid");
    expect(store.library.get().practice.map((a) => a.id)).toEqual(["new", "old"]);
    clock = 500;
    undo();
    expect(store.library.get().practice.map((a) => [a.id, a.createdAt, a.updatedAt])).toEqual([
      ["new", 30, 100],
      ["mid", 20, 500],
      ["old", 10, 100],
    ]);
    clock = 900;
    undo();
    expect(store.findPractice("mid")?.updatedAt).toBe(500);
  });
});
