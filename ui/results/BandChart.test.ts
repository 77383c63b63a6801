// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { practiceAttempt } from "../library/testing";
import { loadLanguage } from "../shell/i18n";
import BandChart from "./BandChart.svelte";
import { practiceSummary } from "./summary";

const score = (band: number) => ({ raw: 30, total: 40, band, questions: [] });
const task = (band: number) => ({ words: 200, prompt: "Write.", text: "Some text", status: "done" as const, band });
const handed = { startedAt: 1, deadline: null, pausedMs: 0, pausedAt: null, submittedAt: 2 };

// Two full results, so that every series has a line.
const summaries = [1, 2].map((i) =>
  practiceSummary(
    practiceAttempt(`chart-${i}`, i * 86_400_000, {
      status: "submitted",
      clocks: { listening: handed, reading: handed, writing: handed },
      scores: { listening: score(6 + i / 2), reading: score(6) },
      writing: { task1: task(5.5), task2: task(6) },
    }),
  ),
);

describe("the bands-over-time legend", () => {
  beforeAll(async () => {
    await loadLanguage("en");
  });
  afterEach(() => cleanup());

  it("tells the series apart by line pattern and marker, as the lines are drawn", () => {
    render(BandChart, { summaries, width: 560, height: 250, id: "chart" });
    const keys = [...document.querySelectorAll<HTMLElement>(".legend .key")];
    const looks = keys.map((key) => {
      const line = key.querySelector("line")?.getAttribute("stroke-dasharray") ?? "";
      const marker = key.querySelector("circle")?.getAttribute("class") ?? "";
      return { series: key.dataset.series, text: key.textContent?.trim(), look: `${line}|${marker.split(" ")[0]}` };
    });
    expect(looks.map((l) => l.text)).toEqual(["Overall band", "Listening", "Reading", "Writing"]);
    // Four different looks, whatever the colours.
    expect(new Set(looks.map((l) => l.look)).size).toBe(4);
    for (const { series } of looks) {
      const drawn = document.querySelector(`path.series.${series}`)?.getAttribute("stroke-dasharray");
      const shown = document.querySelector(`.key[data-series='${series}'] line`)?.getAttribute("stroke-dasharray");
      expect(drawn, series).toBe(shown);
    }
  });
});
