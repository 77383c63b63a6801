import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import type { Messages } from "../shell/i18n";
import { statusChip } from "./history";
import type { ResultSummary, WritingTaskView } from "./summary";
import { overallFace, writingLine, writingOutcome } from "./writingStatus";

const m = en as unknown as Messages;

const task = (number: 1 | 2, status: string, band: number | null): WritingTaskView => ({
  number,
  status,
  band,
  result: null,
  text: "",
  prompt: "",
  words: 0,
  error: null,
});

function summary(state: ResultSummary["state"], writingBand: number | null, tasks: WritingTaskView[]): ResultSummary {
  return {
    kind: "practice",
    id: "a",
    title: "T",
    variant: "academic",
    candidate: "",
    date: 0,
    state,
    sections: [
      { section: "listening", band: 6, raw: 25, total: 40 },
      { section: "writing", band: writingBand, raw: null, total: null },
    ],
    overall: writingBand === null ? null : 6,
    writing: tasks,
  };
}

// Every screen reads the same face of a result: the dial waits only while Writing can still
// come, and a final state without a band says why in the same words on the hero, the
// overview tile, the home card and the history chip.
describe("one account of Writing", () => {
  it.each([
    {
      name: "being assessed",
      summary: summary("partial", null, [task(1, "assessing", null), task(2, "pending", null)]),
      outcome: "assessing",
      waiting: true,
      headline: en.results.pendingOverall,
      note: en.results.writingPending,
      chip: en.results.writingPending,
    },
    {
      name: "AI assessment off",
      summary: summary("done", null, [task(1, "not_assessed", null), task(2, "not_assessed", null)]),
      outcome: "not_assessed",
      waiting: false,
      headline: en.writingStatus.not_assessed.headline,
      note: en.writingStatus.not_assessed.line,
      chip: en.writingStatus.not_assessed.short,
    },
    {
      name: "a failed task beside a done one",
      summary: summary("done", null, [task(1, "done", 6), task(2, "failed", null)]),
      outcome: "failed",
      waiting: false,
      headline: en.results.pendingOverall,
      note: en.writingStatus.failed.line,
      chip: en.writingStatus.failed.short,
    },
    {
      name: "a room task not sent",
      summary: summary("done", null, [task(2, "not_sent", null)]),
      outcome: "not_sent",
      waiting: false,
      headline: en.writingStatus.not_sent.headline,
      note: en.writingStatus.not_sent.line,
      chip: en.writingStatus.not_sent.short,
    },
    {
      name: "empty and too short: banded, so assessed",
      summary: summary("done", 0.5, [task(1, "empty", 0), task(2, "too_short", 1)]),
      outcome: "done",
      waiting: false,
      headline: en.bands["6"],
      note: null,
      chip: en.results.taskStatus.done,
    },
  ])("$name", ({ summary: s, outcome, waiting, headline, note, chip }) => {
    expect(writingOutcome(s)).toBe(outcome);
    const face = overallFace(m, s);
    expect({ waiting: face.waiting, headline: face.headline, note: face.note }).toEqual({ waiting, headline, note });
    const found = statusChip(s)
      .key.split(".")
      .reduce<unknown>((node, key) => (node as Record<string, unknown>)[key], en);
    expect(found).toBe(chip);
    if (s.sections[1]!.band === null) expect(writingLine(m, s)).toBe(note);
  });

  it("has no Writing outcome without a Writing section", () => {
    expect(writingOutcome({ ...summary("done", null, []), sections: [] })).toBe("none");
  });
});
