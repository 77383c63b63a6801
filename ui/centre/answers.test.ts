import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SectionName } from "../content/package";
import { setAnswer } from "../library/work";
import { EMPTY_WORK, type WorkRecord } from "../library/records";
import { failure, type CentreResult } from "./api";
import { backoffMs, createAnswerSync, type AnswerSyncState } from "./answers";
import type { SaveAnswersBody } from "./endpoints";

type Reply = CentreResult<unknown> | Promise<CentreResult<unknown>>;

const ACCEPTED: CentreResult<unknown> = { ok: true, data: { accepted: true } };
const DOWN = failure("network");
const CLOSED = failure("section_closed", 409);

/** One section's sync over an in-memory work record, with the centre's replies from `reply`. */
function harness(section: SectionName = "reading", initial: WorkRecord | null = EMPTY_WORK) {
  const t = {
    stored: initial ?? undefined,
    linked: true,
    reply: (): Reply => ACCEPTED,
    sentBodies: [] as SaveAnswersBody[],
    states: [] as AnswerSyncState[],
  };
  const sync = createAnswerSync({
    section,
    read: () => t.stored,
    store: (change) => {
      t.stored = change(t.stored ?? EMPTY_WORK);
    },
    linked: () => t.linked,
    send: (body) => {
      t.sentBodies.push(body);
      return Promise.resolve(t.reply());
    },
    setState: (state) => t.states.push(state),
    now: () => Date.now(),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
  /** Types an answer as the exam screen does: the current record changed, then persisted. */
  const type = (number: number, text: string): void => sync.change(setAnswer(number, text)(t.stored ?? EMPTY_WORK));
  return Object.assign(t, { sync, type });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-07T09:00:00Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("numbering changes", () => {
  it.each([
    ["no numbers yet", { ...EMPTY_WORK }, undefined, 1],
    ["a stored record ahead of the given one", { ...EMPTY_WORK, seq: 3 }, 7, 8],
    ["a given record ahead of the stored one", { ...EMPTY_WORK, seq: 9 }, 4, 10],
  ])("gives the next number after the greater of both with %s", (_name, given, storedSeq, expected) => {
    const t = harness("reading", { ...EMPTY_WORK, ...(storedSeq === undefined ? {} : { seq: storedSeq }) });
    t.sync.change(given);
    expect(t.stored?.seq).toBe(expected);
  });

  it("keeps what the centre accepted from the stored record, not from the exam screen's copy", () => {
    const t = harness("reading", { ...EMPTY_WORK, seq: 6, savedSeq: 6, savedAt: 5 });
    t.sync.change({ ...EMPTY_WORK, answers: { "1": "A" }, seq: 2, savedSeq: 1 });
    expect(t.stored).toEqual({ ...EMPTY_WORK, answers: { "1": "A" }, seq: 7, savedSeq: 6, savedAt: 5 });
  });
});

describe("uploading after the last change", () => {
  it.each([
    ["reading", 700],
    ["listening", 700],
    ["writing", 1500],
  ] as const)("sends one upload for three changes 300 ms apart in %s, %i ms after the last", async (section, delay) => {
    const t = harness(section);
    t.type(1, "a");
    await vi.advanceTimersByTimeAsync(300);
    t.type(1, "ab");
    await vi.advanceTimersByTimeAsync(300);
    t.type(2, "c");
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(t.sentBodies).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sentBodies).toEqual([{ section, answers: { "1": "ab", "2": "c" }, seq: 3 }]);
    expect(t.stored).toMatchObject({ seq: 3, savedSeq: 3, savedAt: Date.now() });
    expect(t.states).toEqual(["saving", "saved"]);
  });

  it.each([
    ["nothing is new", { ...EMPTY_WORK, seq: 4, savedSeq: 4 }, true],
    ["there is no work record", null, true],
    ["there is no centre link", { ...EMPTY_WORK, seq: 4, savedSeq: 2 }, false],
  ])("skips the upload when %s", async (_name, record, linked) => {
    const t = harness("reading", record);
    t.linked = linked;
    await t.sync.flush(true);
    expect(t.sentBodies).toHaveLength(0);
    expect(t.states).toEqual([]);
  });

  it("keeps one upload in flight and sends a change made during it afterwards, with all answers", async () => {
    const t = harness();
    let release: (reply: CentreResult<unknown>) => void = () => undefined;
    t.reply = () => new Promise((resolve) => (release = resolve));
    t.type(1, "a");
    await vi.advanceTimersByTimeAsync(700);
    expect(t.sentBodies).toHaveLength(1);
    t.type(2, "b");
    // The next upload's timer fires while the first is still on its way: it waits for it.
    await vi.advanceTimersByTimeAsync(700);
    expect(t.sentBodies).toHaveLength(1);
    t.reply = () => ACCEPTED;
    release(ACCEPTED);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sentBodies.map((body) => [body.seq, body.answers])).toEqual([
      [1, { "1": "a" }],
      [2, { "1": "a", "2": "b" }],
    ]);
    expect(t.stored?.savedSeq).toBe(2);
  });

  it("retries a failing upload after 3, 6, 12, 24 and 24 s, and resets the wait after a success", async () => {
    const t = harness();
    t.reply = () => DOWN;
    t.type(1, "a");
    await vi.advanceTimersByTimeAsync(700);
    expect(t.sentBodies).toHaveLength(1);
    for (const gap of [3000, 6000, 12000, 24000, 24000]) {
      const before = t.sentBodies.length;
      await vi.advanceTimersByTimeAsync(gap - 1);
      expect(t.sentBodies).toHaveLength(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.sentBodies).toHaveLength(before + 1);
    }
    expect(t.states.at(-1)).toBe("offline");

    t.reply = () => ACCEPTED;
    await vi.advanceTimersByTimeAsync(24_000);
    expect(t.states.slice(-2)).toEqual(["saving", "saved"]);
    const after = t.sentBodies.length;
    t.reply = () => DOWN;
    t.type(2, "b");
    await vi.advanceTimersByTimeAsync(700);
    await vi.advanceTimersByTimeAsync(2999);
    expect(t.sentBodies.length).toBe(after + 1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sentBodies.length).toBe(after + 2);
  });

  it("stops for good when the centre has closed the section", async () => {
    const t = harness();
    t.reply = () => CLOSED;
    t.type(1, "a");
    await vi.advanceTimersByTimeAsync(700);
    expect(t.states).toEqual(["saving", "closed"]);
    expect(t.sync.isClosed()).toBe(true);
    t.type(1, "ab");
    await vi.advanceTimersByTimeAsync(60_000);
    await t.sync.flush(true);
    expect(t.sentBodies).toHaveLength(1);
    // The answers stay on this computer.
    expect(t.stored?.answers).toEqual({ "1": "ab" });
  });

  it("shows a text refused as too long, sends it again only after the next change, and lets the hand-in go on", async () => {
    const t = harness("writing");
    t.reply = () => failure("text_too_long", 422);
    t.type(1, "very long");
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.states).toEqual(["saving", "too_long"]);
    // No retry of the same text, however long the student waits.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.sentBodies).toHaveLength(1);
    // The text stays in the library, and the next change goes out.
    expect(t.stored?.answers).toEqual({ "1": "very long" });
    t.reply = () => ACCEPTED;
    t.type(1, "shorter");
    await vi.advanceTimersByTimeAsync(1500);
    expect(t.sentBodies).toHaveLength(2);
    expect(t.states.at(-1)).toBe("saved");
    t.reply = () => failure("text_too_long", 422);
    t.type(1, "very long again");
    await expect(t.sync.settle()).resolves.toBe(true);
  });

  it("sends the answers again after the centre's number when it holds other answers under ours", async () => {
    // A run that crashed numbered changes 4 to 6 from the same stored record; its last upload
    // reached the centre after this run had typed change 4.
    const t = harness("reading", { ...EMPTY_WORK, answers: { "1": "old" }, seq: 3, savedSeq: 3 });
    const held: CentreResult<unknown> = { ok: true, data: { accepted: false, seq: 6 } };
    const replies = [held, ACCEPTED];
    t.reply = () => replies.shift() ?? ACCEPTED;
    t.type(1, "new");
    await vi.advanceTimersByTimeAsync(700);
    expect(t.sentBodies).toEqual([
      { section: "reading", answers: { "1": "new" }, seq: 4 },
      { section: "reading", answers: { "1": "new" }, seq: 7 },
    ]);
    expect(t.stored).toMatchObject({ seq: 7, savedSeq: 7, savedAnswers: { "1": "new" } });
    expect(t.states.at(-1)).toBe("saved");
  });

  it("never shows Saved for answers the centre keeps turning down", async () => {
    const t = harness();
    t.reply = () => ({ ok: true, data: { accepted: false, seq: (t.sentBodies.at(-1)?.seq ?? 0) + 5 } });
    t.type(1, "a");
    await vi.advanceTimersByTimeAsync(700);
    expect(t.sentBodies).toHaveLength(4);
    expect(t.stored?.savedSeq).toBeUndefined();
    expect(t.states.at(-1)).toBe("offline");
    // Settling says yes: the centre answered, and waiting would not change its mind.
    await expect(t.sync.settle()).resolves.toBe(true);
  });

  it("shows nothing and sends nothing once stopped", async () => {
    const t = harness();
    t.type(1, "a");
    t.sync.stop();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.sentBodies).toHaveLength(0);
    expect(t.states).toEqual([]);
  });
});

describe("the final flush before a hand-in", () => {
  it("cancels the pending timer and tries three times, 0.9 s and then 1.8 s apart", async () => {
    const t = harness();
    t.reply = () => DOWN;
    t.type(1, "a");
    const start = Date.now();
    const times: number[] = [];
    t.reply = () => {
      times.push(Date.now() - start);
      return DOWN;
    };
    const done = t.sync.flush(true);
    await vi.advanceTimersByTimeAsync(10_000);
    await done;
    expect(times).toEqual([0, 900, 2700]);
    expect(t.states.at(-1)).toBe("offline");
  });

  it("goes on with a change that came during its upload", async () => {
    const t = harness();
    t.type(1, "a");
    let first = true;
    t.reply = () => {
      if (first) {
        first = false;
        t.type(2, "b");
      }
      return ACCEPTED;
    };
    await t.sync.flush(true);
    expect(t.sentBodies.map((body) => body.seq)).toEqual([1, 2]);
    expect(t.stored).toMatchObject({ seq: 2, savedSeq: 2 });
  });
});

describe("the wait after failed uploads", () => {
  it.each([
    [1, 3000],
    [2, 6000],
    [3, 12000],
    [4, 24000],
    [9, 24000],
  ])("after %i failures is %i ms", (failures, ms) => {
    expect(backoffMs(failures)).toBe(ms);
  });
});
