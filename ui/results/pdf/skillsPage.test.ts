// The score report's page of where the marks go, read back with pdftotext: it is there
// from two finished tests on and not with one, it prints the figures and advice in the
// words the Skills screen uses, and a full test's diagnosis (every kind of the built-in
// test, five Writing criteria, six recurring slips) takes one page in every language.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { catalogueEntry } from "../../content/catalogue";
import { assessmentCriterion } from "../../library/fixtures.js";
import type { Lang } from "../../shell/i18n";
import type { ResultSummary } from "../summary";
import { skillsReport } from "../skills";
import { percentText, recommendationTexts } from "../skillsTexts";
import { buildScoreReport } from "./report";
import { fullSummary, localeFor, reportInput } from "./testing";

const academic1 = await catalogueEntry("academic-1")!.load();

const dir = mkdtempSync(join(tmpdir(), "diraz-skills-page-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** The text of every page, one string a page, in reading order without layout. */
function pages(bytes: Uint8Array, name: string): string[] {
  const path = join(dir, `${name}.pdf`);
  if (process.env.KEEP_PDF) writeFileSync(join(process.env.KEEP_PDF, `${name}.pdf`), bytes);
  writeFileSync(path, bytes);
  return execFileSync("pdftotext", [path, "-"], { encoding: "utf8" }).split("\f").slice(0, -1);
}

const flat = (text: string): string => text.replace(/\s+/g, " ");

/** Both tasks assessed on the four criteria each is marked on. */
function fullyAssessed(summary: ResultSummary): ResultSummary {
  const criteria = (first: string) =>
    [first, "coherence_cohesion", "lexical_resource", "grammatical_range_accuracy"].map((key) =>
      assessmentCriterion(key, { score: 6 }),
    );
  return {
    ...summary,
    writing: summary.writing.map((task) => ({
      ...task,
      result: task.result && {
        ...task.result,
        criteria: criteria(task.number === 1 ? "task_achievement" : "task_response"),
      },
    })),
  };
}

const older = fullyAssessed(fullSummary(12, { id: "older", date: Date.UTC(2025, 1, 1) }));
const newer = fullyAssessed(fullSummary(12, { id: "newer" }));
const content = { listening: academic1.listening, reading: academic1.reading };

describe("the report's skills page", () => {
  it.each<Lang>(["en", "ru", "uz"])(
    "is printed in %s on one page from two finished tests, with the screen's figures",
    { timeout: 30_000 },
    async (lang) => {
      const locale = localeFor(lang);
      const report = skillsReport(
        [
          { summary: newer, content },
          { summary: older, content },
        ],
        academic1,
      );
      expect(report.attempts).toBe(2);
      expect(report.writing?.criteria).toHaveLength(5);
      expect(report.writing?.slips).toHaveLength(6);
      const without = pages(await buildScoreReport(reportInput({ summary: newer, locale })), `${lang}-without`);
      const all = pages(
        await buildScoreReport(reportInput({ summary: newer, locale, skills: { report, test: academic1.title } })),
        `${lang}-with`,
      );
      // The page follows the rest, whole on one page.
      expect(all.length).toBe(without.length + 1);
      const page = flat(all.slice(without.length).join(" ")).trim();
      expect(page.startsWith(locale.m.skills.title)).toBe(true);
      const advice = report.recommendation;
      expect(advice).not.toBeNull();
      if (advice) expect(page).toContain(flat(recommendationTexts(locale, advice, academic1.title).headline));
      const reading = report.sections.find((section) => section.section === "reading");
      for (const figures of reading?.kinds ?? []) {
        expect(page).toContain(locale.m.skills.kinds[figures.kind]);
        if (figures.enough && figures.share !== null) expect(page).toContain(percentText(locale, figures.share));
      }
      expect(page).toContain(locale.m.skills.writingTitle);
    },
  );

  it("is left out with one finished test", { timeout: 30_000 }, async () => {
    const report = skillsReport([{ summary: newer, content }], academic1);
    const one = pages(
      await buildScoreReport(reportInput({ summary: newer, skills: { report, test: academic1.title } })),
      "one",
    );
    const none = pages(await buildScoreReport(reportInput({ summary: newer })), "none");
    expect(one.length).toBe(none.length);
    expect(flat(one.join(" "))).not.toContain(localeFor("en").m.skills.title);
  });
});
