// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/svelte";
import { tick } from "svelte";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { putPractice, putRoomAttempt, removePractice } from "../library/library";
import { centreAttempt, practiceAttempt } from "../library/testing";
import { loadLanguage } from "../shell/i18n";
import { clearToasts, runToastAction, toasts } from "../shell/toasts";
import History from "./History.svelte";

const COUNT = 100;
const ids = Array.from({ length: COUNT }, (_, i) => `long-${String(i).padStart(3, "0")}`);

// Stands in for the web view's observer: the test decides when the end of the list
// comes into reach, and every new observer reports whether it is in reach now.
let inReach = false;
const observers = new Set<StubObserver>();
class StubObserver {
  constructor(private readonly callback: (entries: { isIntersecting: boolean }[]) => void) {
    observers.add(this);
  }
  observe(): void {
    queueMicrotask(() => {
      if (observers.has(this)) this.callback([{ isIntersecting: inReach }]);
    });
  }
  disconnect(): void {
    observers.delete(this);
  }
}

const drawnIds = (): string[] =>
  [...document.querySelectorAll<HTMLElement>("#history-list > li")].map((row) => row.dataset.id ?? "");

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await tick();
}

describe("a long history", () => {
  beforeAll(async () => {
    await loadLanguage("en");
    ids.forEach((id, i) => putPractice(practiceAttempt(id, 1_000_000 - i, { status: "submitted" })));
  });
  afterEach(() => {
    cleanup();
    clearToasts();
    vi.unstubAllGlobals();
    inReach = false;
  });
  afterAll(() => ids.forEach((id) => removePractice(id)));

  it("draws a screenful first and the rest as the end of the list comes into reach", async () => {
    vi.stubGlobal("IntersectionObserver", StubObserver);
    render(History, { nav: { screen: "history" } });
    await settle();
    expect(drawnIds()).toEqual(ids.slice(0, 30));

    inReach = true;
    [...observers].forEach((observer) => observer.observe());
    await settle();
    // Every attempt can be reached, newest first, and the end marker is gone.
    expect(drawnIds()).toEqual(ids);
    expect(document.querySelector(".more")).toBeNull();
  });

  it("draws every row where the page cannot observe the view", async () => {
    vi.stubGlobal("IntersectionObserver", undefined);
    render(History, { nav: { screen: "history" } });
    await settle();
    expect(drawnIds()).toEqual(ids);
  });

  it("deletes a row among the drawn ones and Undo puts it back in its place", async () => {
    vi.stubGlobal("IntersectionObserver", StubObserver);
    render(History, { nav: { screen: "history" } });
    await settle();
    const row = document.querySelector<HTMLElement>(`li[data-id='${ids[5]}'] .delete`);
    expect(row).not.toBeNull();
    await fireEvent.click(row as HTMLElement);
    await settle();
    expect(drawnIds()).toEqual([...ids.slice(0, 5), ...ids.slice(6, 31)]);

    const toast = toasts.get()[0];
    expect(toast?.action?.label).toBe("Undo");
    runToastAction(toast?.id ?? -1);
    await settle();
    expect(drawnIds()).toEqual(ids.slice(0, 30));
  });
});

describe("the status chips", () => {
  const handed = { startedAt: 1, deadline: null, pausedMs: 0, pausedAt: null, submittedAt: 2 };
  const score = (band: number) => ({ raw: 30, total: 40, band, questions: [] });
  const task = (status: "done" | "assessing", band: number | null) => ({
    words: 200,
    prompt: "Write.",
    text: "Some text",
    status,
    band,
  });

  beforeAll(async () => {
    await loadLanguage("en");
    putPractice(
      practiceAttempt("chip-done", 4_000, {
        sections: ["listening"],
        status: "submitted",
        clocks: { listening: handed },
        scores: { listening: score(7) },
      }),
    );
    putPractice(practiceAttempt("chip-in-progress", 3_000, { sections: ["reading"], status: "in_progress" }));
    putPractice(
      practiceAttempt("chip-partial", 2_000, {
        sections: ["listening", "writing"],
        status: "submitted",
        clocks: { listening: handed, writing: handed },
        scores: { listening: score(6) },
        writing: { task1: task("done", 6), task2: task("assessing", null) },
      }),
    );
    putRoomAttempt("https://centre.example/api/v1/", {
      ...centreAttempt("chip-waiting", new Date(1_000).toISOString()),
      status: "submitted",
    });
  });
  afterEach(() => cleanup());
  afterAll(() => ["chip-done", "chip-in-progress", "chip-partial"].forEach((id) => removePractice(id)));

  it.each([
    ["chip-done", "Assessed", "success"],
    ["chip-in-progress", "In progress", "accent"],
    ["chip-partial", "Writing is being assessed by your centre’s examiner.", "warning"],
    ["chip-waiting", "Awaiting results", "warning"],
  ])("the row of %s reads %s in the %s tone", async (id, text, tone) => {
    vi.stubGlobal("IntersectionObserver", undefined);
    render(History, { nav: { screen: "history" } });
    await settle();
    const chip = document.querySelector<HTMLElement>(`li[data-id='${id}'] .chip.status`);
    expect(chip?.textContent?.trim()).toBe(text);
    expect(chip?.classList.contains(tone)).toBe(true);
    vi.unstubAllGlobals();
  });
});
