// What every practice test of the catalogue must hold, whichever test it is: its
// card agrees with its package, its transcript covers every Listening part with
// known speakers at increasing times, and its Task 1 chart and chart description
// are both made from the chart's data.

import { existsSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { describe, expect, it } from "vitest";
import { catalogue } from "./catalogue";
import { questionSlots, sectionMinutes, type SectionName, type TestDocument } from "./package";
import type { TranscriptDocument } from "./transcript";

const here = dirname(fileURLToPath(import.meta.url));
const assets = resolve(here, "../assets");

interface ChartData {
  title: string;
  series: { name: string; values: number[] }[];
  years: number[];
}

const chartTools = pathToFileURL(resolve(here, "../../tools/practice-chart/chart.mjs")).href;
const { renderChart, chartDescription } = (await import(/* @vite-ignore */ chartTools)) as {
  renderChart: (data: ChartData) => string;
  chartDescription: (data: ChartData) => string[];
};

const SECTIONS: readonly SectionName[] = ["listening", "reading", "writing"];

const tests = await Promise.all(
  catalogue.map(async (entry) => ({
    entry,
    document: await entry.load(),
    transcript: await entry.transcript(),
  })),
);

function blocksOf(document: TestDocument, section: SectionName): readonly unknown[] {
  if (section === "listening") return document.listening?.parts ?? [];
  if (section === "reading") return document.reading?.passages ?? [];
  return document.writing?.tasks ?? [];
}

describe.each(tests.map((test) => [test.entry.id, test] as const))("practice test %s", (id, test) => {
  const { entry, document } = test;
  const transcript: TranscriptDocument = test.transcript;

  it("has the card its package gives: title, variant, outline and topics", () => {
    expect([entry.title, entry.variant]).toEqual([document.title, document.variant]);
    for (const section of SECTIONS) {
      const content =
        section === "listening" ? document.listening : section === "reading" ? document.reading : document.writing;
      if (!content) throw new Error(`${id} has no ${section}`);
      expect(entry.outline[section]).toEqual({
        minutes: sectionMinutes(section, content),
        questions: questionSlots(content).length,
        parts: blocksOf(document, section).length,
      });
      const titles = entry.topics[section];
      expect(titles).toHaveLength(blocksOf(document, section).length);
      for (const title of titles) expect(title.trim()).not.toBe("");
    }
  });

  it("has a transcript part for every recording, with known speakers in distinct voices at increasing times", () => {
    const parts = document.listening?.parts ?? [];
    expect(transcript.parts.map((part) => [part.number, part.title])).toEqual(
      parts.map((part) => [part.number, part.title]),
    );
    for (const part of transcript.parts) {
      const names = part.speakers.map((speaker) => speaker.name);
      expect(new Set(part.lines.map((line) => line.speaker))).toEqual(new Set(names));
      const voices = part.speakers.map((speaker) => `${speaker.voice} ${speaker.pitch} ${speaker.speed}`);
      expect(new Set(voices).size).toBe(voices.length);
      part.lines.forEach((line, index) => {
        expect(line.at).toBeLessThan(part.seconds);
        if (index > 0) expect(line.at).toBeGreaterThan(part.lines[index - 1]!.at);
      });
    }
  });

  it("ships every media file it names", () => {
    const names = [
      ...(document.listening?.parts ?? []).map((part) => part.audio),
      ...(document.writing?.tasks ?? []).flatMap((task) => (task.image ? [task.image] : [])),
    ];
    for (const name of names) expect(existsSync(resolve(assets, entry.media(name))), name).toBe(true);
  });

  it("draws Task 1's chart and writes its description from the same data", () => {
    const task = document.writing?.tasks.find((t) => t.kind === "task1");
    const dataPath = resolve(assets, `practice/${id}/task1-chart.json`);
    if (!task?.image?.endsWith(".svg") || !existsSync(dataPath)) {
      // A Task 1 without a drawn chart (a letter) has no chart data.
      expect(task?.chart_data ?? "").toBe("");
      return;
    }
    const data = JSON.parse(readFileSync(dataPath, "utf8")) as ChartData;
    expect(readFileSync(resolve(assets, entry.media(task.image)), "utf8")).toBe(renderChart(data));
    expect(task.chart_data).toBe(chartDescription(data).join("\n"));
  });
});
