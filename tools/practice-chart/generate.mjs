#!/usr/bin/env node
// Draws a practice test's Writing Task 1 line graph from its data, the same data
// the task's chart description in writing.txt is written from, so the picture and
// the text given to the assessor cannot disagree.
//
//   node tools/practice-chart/generate.mjs ui/assets/practice/academic-1
//
// Reads FOLDER/task1-chart.json, writes FOLDER/task1-chart.svg and prints the
// chart description's lines as writing.txt holds them under "# Task 1";
// ui/content/practiceTests.test.ts checks that both agree with the data.

import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { chartDescription, renderChart } from "./chart.mjs";

const folder = process.argv[2];
if (!folder) {
  console.error("usage: generate.mjs TEST_FOLDER");
  process.exit(2);
}
const data = JSON.parse(readFileSync(join(resolve(folder), "task1-chart.json"), "utf8"));
const outPath = join(resolve(folder), "task1-chart.svg");
writeFileSync(outPath, renderChart(data));
console.error(`${outPath}: ${data.series.length} series, ${data.years.length} years`);
for (const line of chartDescription(data)) console.log(`| ${line}`);
