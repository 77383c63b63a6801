import { describe, expect, it } from "vitest";
import { badgeText, filterByKind, rowTarget } from "./history";
import type { ResultSummary } from "./summary";

const summary = (
  id: string,
  kind: "practice" | "room",
  state: ResultSummary["state"],
  overall: number | null,
): ResultSummary => ({
  kind,
  id,
  title: "T",
  variant: "academic",
  candidate: "",
  date: 0,
  state,
  sections: [],
  overall,
  writing: [],
});

describe("history rows", () => {
  const list = [
    summary("p", "practice", "done", 6),
    summary("r", "room", "waiting", null),
    summary("q", "practice", "in_progress", null),
  ];

  it.each([
    ["all", ["p", "r", "q"]],
    ["practice", ["p", "q"]],
    ["room", ["r"]],
  ] as const)("filter %s keeps %j", (filter, ids) => {
    expect(filterByKind(list, filter).map((s) => s.id)).toEqual(ids);
  });

  it.each([
    ["done", 6, "6.0"],
    ["in_progress", null, "…"],
    ["waiting", null, "—"],
    ["partial", null, "—"],
  ] as const)("a %s attempt with overall %s shows %j", (state, overall, text) => {
    expect(badgeText(summary("x", "practice", state, overall))).toBe(text);
  });

  it("opens the sitting screen of an unfinished attempt and the results otherwise", () => {
    expect(rowTarget(list[2]!)).toEqual({ screen: "sitting", kind: "practice", id: "q" });
    expect(rowTarget(list[1]!)).toEqual({ screen: "results", kind: "room", id: "r" });
  });
});
