#!/usr/bin/env node
// Writes the built-in practice test of the UI as a JSON test package for the
// reference centre: node reference-centre/tools/export-practice.mjs [output]
// The default output is reference-centre/data/academic-1.json. The package keeps
// its answer keys and explanations; the centre strips them before sending a
// section to a candidate.

import fs from "node:fs";
import path from "node:path";
import { loadModule, repoRoot, uiRoot } from "./ts-loader.mjs";

const output = process.argv[2] ?? path.join(repoRoot, "reference-centre", "data", "academic-1.json");
const { academic1, task1Chart, chartDataText } = loadModule(path.join(uiRoot, "content", "academic1", "package.ts"));

const document = structuredClone(academic1);
// The chart description is generated from the chart data when the module is
// evaluated; check that the writing task carries it so the assessor sees it.
const task1 = document.writing?.tasks?.find((task) => task.kind === "task1");
if (task1 && task1.chart_data === undefined) task1.chart_data = chartDataText(task1Chart);

const text = `${JSON.stringify(document, null, 2)}\n`;
const temporary = `${output}.${process.pid}.tmp`;
fs.writeFileSync(temporary, text);
fs.renameSync(temporary, output);
console.log(`wrote ${path.relative(process.cwd(), output)} (${text.length} bytes)`);
