#!/usr/bin/env node
// Draws the practice test's Writing Task 1 line graph from chart-data.json, the
// same data the test package turns into the task's `chart_data`, so the picture
// and the text given to the assessor cannot disagree.
//
//   node tools/practice-chart/generate.mjs
//
// Writes ui/assets/practice/academic-1/task1-chart.svg; ui/content/academic1.test.ts
// checks that the committed file is what this writes.

import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { renderChart } from "./chart.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const dataPath = join(root, "ui/content/academic1/chart-data.json");
const outPath = join(root, "ui/assets/practice/academic-1/task1-chart.svg");

const data = JSON.parse(readFileSync(dataPath, "utf8"));
writeFileSync(outPath, renderChart(data));
console.log(`${outPath}: ${data.series.length} series, ${data.years.length} years`);
