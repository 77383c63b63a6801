#!/usr/bin/env node
// Runs the shared marking cases (reference-centre/tests/fixtures/marking-cases.json)
// through the UI's own marking, band and word-count code and reports every case
// on which it disagrees with the fixture. The reference centre's GoogleTest runs
// the same cases through its C++ port, so the two agree when both pass.
// Usage: node reference-centre/tools/check-marking-fixture.mjs

import fs from "node:fs";
import path from "node:path";
import { loadModule, repoRoot, uiRoot } from "./ts-loader.mjs";

const marking = loadModule(path.join(uiRoot, "content", "marking.ts"));
const bands = loadModule(path.join(uiRoot, "content", "bands.ts"));
const words = loadModule(path.join(uiRoot, "content", "words.ts"));
const cases = JSON.parse(
  fs.readFileSync(path.join(repoRoot, "reference-centre", "tests", "fixtures", "marking-cases.json"), "utf8"),
);

const failures = [];
const expect = (name, actual, expected) => {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) failures.push(`${name}: got ${JSON.stringify(actual)}, want ${JSON.stringify(expected)}`);
};

for (const item of cases.questions) {
  const group = { type: item.type, questions: [{ number: 1, answer: item.key }] };
  if (item.word_limit !== undefined) group.word_limit = item.word_limit;
  const content = { parts: [{ number: 1, title: "", audio: "a.ogg", groups: [group] }] };
  const answers = item.answer === null ? {} : { 1: item.answer };
  const mark = marking.markSection(marking.buildKey("listening", content), answers);
  expect(item.name, mark.questions[0].correct, item.correct);
}
for (const item of cases.multi_choice) {
  const content = {
    parts: [{ number: 1, title: "", audio: "a.ogg", groups: [{ type: "multi_choice", questions: [{ numbers: [21, 22], answer: item.key }] }] }],
  };
  expect(`multi_choice ${item.name}`, marking.markSection(marking.buildKey("listening", content), item.answers).raw, item.raw);
}
for (const item of cases.bands) {
  expect(`band ${JSON.stringify(item)}`, bands.sectionBand(item.section, item.variant, item.raw, item.total), item.band);
}
for (const item of cases.nearest_half) expect(`nearest half ${item.x}`, bands.nearestHalf(item.x), item.band);
for (const item of cases.writing_band) expect(`writing band ${JSON.stringify(item)}`, bands.writingBand(item.task1, item.task2), item.band);
for (const item of cases.overall_band) expect(`overall band ${JSON.stringify(item.bands)}`, bands.overallBand(item.bands), item.band);
for (const item of cases.word_count) expect(`word count ${JSON.stringify(item.text)}`, words.wordCount(item.text), item.words);

if (failures.length > 0) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log("the UI's marking agrees with every shared case");
