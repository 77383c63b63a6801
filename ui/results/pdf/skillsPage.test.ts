// The score report's page of where the marks go, read back with pdftotext: it is there
// from two finished tests on and not with one, and it prints the figures and advice in
// the words the Skills screen uses.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { academic1 } from "../../content/academic1/package";
import type { Lang } from "../../shell/i18n";
import { skillsReport } from "../skills";
import { percentText, recommendationTexts } from "../skillsTexts";
import { buildScoreReport } from "./report";
import { fullSummary, localeFor, reportInput } from "./testing";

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

const older = fullSummary(12, { id: "older", date: Date.UTC(2025, 1, 1) });
const newer = fullSummary(12, { id: "newer" });
const content = { listening: academic1.listening, reading: academic1.reading };

describe("the report's skills page", () => {
  it.each<Lang>(["en", "ru", "uz"])(
    "is printed in %s from two finished tests, with the screen's figures",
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
      const without = pages(await buildScoreReport(reportInput({ summary: newer, locale })), `${lang}-without`);
      const all = pages(
        await buildScoreReport(reportInput({ summary: newer, locale, skills: { report, test: academic1.title } })),
        `${lang}-with`,
      );
      // The page follows the rest; a long diagnosis runs over onto the next.
      expect(all.length).toBeGreaterThan(without.length);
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

  it("is left out with one finished test", async () => {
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
