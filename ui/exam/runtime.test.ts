import { describe, expect, it, vi } from "vitest";
import type { NavState } from "../shell/navigation";
import { setAnswer, toggleFlag } from "../library/work";
import type { WorkRecord } from "../library/records";
import { createExamRuntime, makeLiveSection, type LiveSection, type SectionHandlers } from "./runtime";

const NOW = 1_700_000_000_000;

function section(kind: "practice" | "room" = "practice"): LiveSection {
  return makeLiveSection(
    {
      kind,
      id: "a1",
      order: ["listening", "reading", "writing"],
      title: "Academic Practice Test 1",
      candidate: "",
      media: {},
      policy: { pause: false, replay: false },
      deadline: null,
      proctored: kind === "room",
      repair: async () => null,
    },
    "reading",
    { passages: [] },
  );
}

function setup() {
  const moves: NavState[] = [];
  const runtime = createExamRuntime({ now: () => NOW, navigate: (next) => moves.push(next), log: () => undefined });
  const persisted: WorkRecord[] = [];
  const handlers: SectionHandlers = { persist: (work) => persisted.push(work), submit: vi.fn(async () => undefined) };
  return { runtime, moves, persisted, handlers };
}

describe("openExam", () => {
  it.each([
    ["practice", "local"],
    ["room", "saved"],
  ] as const)("opens a %s section with sync state %s and the stored work over the empty record", (kind, state) => {
    const { runtime, moves, handlers } = setup();
    runtime.openExam(section(kind), { answers: { "3": "x" } } as unknown as WorkRecord, handlers);
    expect(runtime.liveSection.get()?.kind).toBe(kind);
    expect(runtime.currentWork.get()).toEqual({ answers: { "3": "x" }, flags: [], highlights: {} });
    expect(runtime.syncState.get()).toEqual({ state, at: NOW });
    expect(moves).toEqual([{ screen: "exam" }]);
  });
});

describe("updateWork", () => {
  it("makes each change the current record and persists the whole record", () => {
    const { runtime, persisted, handlers } = setup();
    runtime.openExam(section(), null, handlers);
    runtime.updateWork(setAnswer(1, "river"));
    runtime.updateWork(toggleFlag(1));
    expect(runtime.currentWork.get()).toEqual({ answers: { "1": "river" }, flags: [1], highlights: {} });
    expect(persisted).toEqual([
      { answers: { "1": "river" }, flags: [], highlights: {} },
      { answers: { "1": "river" }, flags: [1], highlights: {} },
    ]);
  });

  it("persists nothing once the section is closed", () => {
    const { runtime, persisted, handlers } = setup();
    runtime.openExam(section(), null, handlers);
    runtime.closeExam();
    runtime.updateWork(setAnswer(1, "late"));
    expect(persisted).toEqual([]);
    expect(runtime.liveSection.get()).toBeNull();
  });
});

describe("handIn", () => {
  it("admits one hand-in at a time: a time-up during a student hand-in does not submit again", async () => {
    const { runtime, handlers } = setup();
    let finish!: () => void;
    const submit = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    runtime.openExam(section(), null, { ...handlers, submit });
    const first = runtime.handIn("student");
    expect(runtime.handingIn.get()).toBe(true);
    await runtime.handIn("time_up");
    expect(submit).toHaveBeenCalledTimes(1);
    expect(submit).toHaveBeenCalledWith("student");
    finish();
    await first;
    expect(runtime.handingIn.get()).toBe(false);
  });

  it("clears the running mark after a failed submit, so the next hand-in runs", async () => {
    const { runtime, handlers } = setup();
    const submit = vi.fn().mockRejectedValueOnce(new Error("network")).mockResolvedValueOnce(undefined);
    runtime.openExam(section("room"), null, { ...handlers, submit });
    await expect(runtime.handIn("time_up")).resolves.toBeUndefined();
    expect(runtime.handingIn.get()).toBe(false);
    await runtime.handIn("time_up");
    expect(submit).toHaveBeenCalledTimes(2);
  });

  it("does nothing without a live section", async () => {
    const { runtime, handlers } = setup();
    runtime.openExam(section(), null, handlers);
    runtime.closeExam();
    await runtime.handIn("time_up");
    expect(handlers.submit).not.toHaveBeenCalled();
  });
});

describe("leaveExam", () => {
  it("calls leave only when the handlers offer it", () => {
    const { runtime, handlers } = setup();
    runtime.openExam(section(), null, handlers);
    expect(runtime.canLeave()).toBe(false);
    expect(() => runtime.leaveExam()).not.toThrow();
    const leave = vi.fn();
    runtime.openExam(section(), null, { ...handlers, leave });
    expect(runtime.canLeave()).toBe(true);
    runtime.leaveExam();
    expect(leave).toHaveBeenCalledTimes(1);
  });
});
