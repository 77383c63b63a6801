import { describe, expect, it } from "vitest";
import English from "../assets/i18n/en.json";
import { createLocale, type Messages } from "../shell/i18n";
import type { ResultSummary } from "./summary";
import { bandName, headLine, releaseText, rowLine, taskStatusText } from "./texts";

const m = English as unknown as Messages;
const en = createLocale("en", m);
const date = new Date(2025, 2, 5, 10, 30).getTime();

const base: ResultSummary = {
  kind: "practice",
  id: "p",
  title: "T",
  conditions: "relaxed",
  variant: "academic",
  candidate: "",
  date,
  state: "done",
  sections: [],
  overall: null,
  writing: [],
};

describe("result texts", () => {
  it("joins the non-empty head items", () => {
    expect(headLine(en, base)).toBe("Practice · Relaxed practice · Sat on 5 Mar 2025, 10:30");
    expect(headLine(en, { ...base, kind: "room", code: "CV-4827", candidate: "Ann Example" })).toBe(
      "Room CV-4827 · Sat on 5 Mar 2025, 10:30 · Ann Example",
    );
    expect(rowLine(en, { ...base, conditions: "exam" })).toBe("Practice · Exam conditions · 5 Mar 2025, 10:30");
  });

  it.each([
    ["on_submit", undefined, "Your results are being prepared."],
    [
      "after_close",
      new Date(2025, 2, 7, 12, 0).toISOString(),
      "Your results appear when the room closes (7 Mar 2025, 12:00).",
    ],
    ["after_close", "", "Your results appear when the room closes ()."],
    [undefined, undefined, "Your teacher will release the results. This screen updates by itself."],
    ["later", undefined, "Your teacher will release the results. This screen updates by itself."],
  ])("release %s reads %j", (release, closesAt, text) => {
    expect(releaseText(en, release, closesAt)).toBe(text);
  });

  it("names a band by its whole part and shows unknown statuses as they are", () => {
    expect(bandName(m, 6.5)).toBe("Competent user");
    expect(bandName(m, 0)).toBe("No assessable answer");
    expect(taskStatusText(m, "too_short")).toBe("Under 30 words — band 1");
    expect(taskStatusText(m, "not_assessed")).toMatch(/^Not assessed/);
    expect(taskStatusText(m, "mystery")).toBe("mystery");
  });
});
