// The score report is checked from outside, with the tools a print shop would use:
// pdfinfo for the pages and properties, pdffonts for the embedded subsets, pdftotext
// for the words on each page, and pdftoppm pictures compared with reference pictures,
// which catch a layout slip or a glyph drawn blank (text extraction alone passes then).

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import type { ResultSummary } from "../summary";
import { FontLoadError } from "./fonts";
import { assessmentRecord } from "../../library/fixtures.js";
import { buildScoreReport, type ReportInput } from "./report";
import {
  contentOf,
  diskFonts,
  fullSummary,
  localeFor,
  markedQuestions,
  reportInput,
  summary,
  writingTask,
} from "./testing";

const dir = mkdtempSync(join(tmpdir(), "diraz-report-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

let files = 0;
function save(bytes: Uint8Array): string {
  const path = join(dir, `report-${(files += 1)}.pdf`);
  writeFileSync(path, bytes);
  return path;
}

function tool(name: string, ...args: string[]): string {
  return execFileSync(name, args, { encoding: "utf8" });
}

function info(path: string): Record<string, string> {
  const fields: Record<string, string> = {};
  for (const line of tool("pdfinfo", path).split("\n")) {
    const at = line.indexOf(":");
    if (at > 0) fields[line.slice(0, at)] = line.slice(at + 1).trim();
  }
  return fields;
}

interface FontRow {
  readonly name: string;
  readonly embedded: boolean;
  readonly subset: boolean;
}

function fonts(path: string): FontRow[] {
  return tool("pdffonts", path)
    .split("\n")
    .slice(2)
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const cells = line.trim().split(/\s+/);
      // name, type words…, encoding, emb, sub, uni, object, generation
      return { name: cells[0] ?? "", embedded: cells.at(-5) === "yes", subset: cells.at(-4) === "yes" };
    });
}

function pageText(path: string, page: number): string {
  return tool("pdftotext", "-layout", "-f", String(page), "-l", String(page), path, "-");
}

/** A page's words with every run of white space made one space, as the layout tool loses spacing. */
function flatText(path: string, page: number): string {
  return pageText(path, page).replace(/\s+/g, " ");
}

async function build(input: ReportInput): Promise<string> {
  return save(await buildScoreReport(input));
}

const PRACTICE_LISTENING = summary({
  candidate: "",
  sections: [{ section: "listening", band: 6, raw: 23, total: 40, questions: markedQuestions(40) }],
  overall: 6,
});

describe("score report, checked with the print tools", () => {
  const cases: {
    name: string;
    input: ReportInput;
    /** The exact page count, or the least one for reports whose essays flow on. */
    pages: number | { atLeast: number };
    title: string;
    author: string;
    cyrillic: boolean;
    texts: Record<number, string[]>;
    absent?: Record<number, string[]>;
  }[] = [
    {
      name: "a Listening-only practice attempt: the cover and one answer page",
      input: reportInput({ summary: PRACTICE_LISTENING }),
      pages: 2,
      title: "Academic Practice Test 1 — DIRAZ Academic — Score report",
      author: "Corvantel DIRAZ",
      cyrillic: false,
      texts: {
        1: [
          "DIRAZ Academic — Score report",
          "Competent user",
          "~CEFR B2",
          "Listening",
          "23 / 40",
          "Speaking",
          "Page 1 of 2",
        ],
        2: ["Listening: your answers", "23 of 40 correct", "Band 6.0", "Page 2 of 2"],
      },
      absent: { 1: ["What to practise next", "Reading", "Candidate", "Centre"] },
    },
    {
      name: "a full test with two assessed tasks, a candidate and a centre",
      input: reportInput({ summary: fullSummary(6), centre: "Samarqand Centre" }),
      pages: { atLeast: 5 },
      title: "Academic Practice Test 1 — DIRAZ Academic — Score report",
      author: "Dilnoza Karimova",
      cyrillic: false,
      texts: {
        1: ["Candidate: Dilnoza Karimova · Centre: Samarqand Centre", "Competent user", "Task 1: 6.0 Task 2: 6.5"],
        2: ["Listening: your answers", "31 of 40 correct · Band 7.0"],
        3: ["Reading: your answers", "Page 3 of"],
        4: [
          "Writing — Task 1",
          "Band 6.0 · Competent user · 260 words · AI examiner: Examiner 2.1",
          "TO REACH 7.0",
          "Criteria",
        ],
      },
    },
    {
      name: "a Russian room report: Cyrillic and Latin faces, the room code",
      input: reportInput({
        summary: fullSummary(3, { kind: "room", code: "CV-4827", candidate: "Дилноза Karimova", overall: 7 }),
        locale: localeFor("ru"),
      }),
      pages: { atLeast: 5 },
      title: `Academic Practice Test 1 — ${localeFor("ru").m.pdf.title}`,
      author: "Дилноза Karimova",
      cyrillic: true,
      texts: { 1: ["Кандидат: Дилноза Karimova", "CV-4827", "~CEFR C1", "Страница 1 из"] },
      absent: { 1: ["Центр"] },
    },
    {
      name: "an Uzbek report: a name with the turned comma prints with a quote mark",
      input: reportInput({
        summary: summary({ candidate: "Oʻgʻiloy Toʻxtayeva", writing: [], sections: [] }),
        locale: localeFor("uz"),
      }),
      pages: 1,
      title: `Academic Practice Test 1 — ${localeFor("uz").m.pdf.title}`,
      author: "Oʻgʻiloy Toʻxtayeva",
      cyrillic: false,
      texts: { 1: ["O‘g‘iloy To‘xtayeva", "Sahifa 1 / 1"] },
    },
    {
      name: "Writing still pending and a too-short task: status lines, the text, no result pages",
      input: reportInput({
        summary: summary({
          state: "partial",
          sections: [{ section: "writing", band: null, raw: null, total: null }],
          writing: [
            writingTask(1, { status: "assessing", band: null, text: "First paragraph here.\n\nSecond one." }),
            writingTask(2, { status: "too_short", band: 1, text: "Too short\nto assess.", words: 4 }),
          ],
        }),
      }),
      pages: 3,
      title: "Academic Practice Test 1 — DIRAZ Academic — Score report",
      author: "Corvantel DIRAZ",
      cyrillic: false,
      texts: {
        1: ["Overall band after Writing is assessed", "Writing Task 1: … Task 2: 1.0 …"],
        2: ["Status: Your centre’s examiner is reading this task…", "First paragraph here. Second one."],
        3: ["Status: Under 30 words — band 1 · Band 1.0 Too short to assess."],
      },
      absent: { 1: ["~CEFR"], 2: ["Band", "Criteria"] },
    },
  ];

  it.each(cases)("$name", { timeout: 30_000 }, async ({ input, pages, title, author, cyrillic, texts, absent }) => {
    const path = await build(input);
    const properties = info(path);
    if (typeof pages === "number") expect(properties.Pages).toBe(String(pages));
    else expect(Number(properties.Pages)).toBeGreaterThanOrEqual(pages.atLeast);
    expect(properties.Title).toBe(title);
    expect(properties.Author).toBe(author);
    expect(properties.Creator).toBe("Corvantel DIRAZ");
    expect(properties.Producer).toBe("Corvantel DIRAZ (pdf-lib)");
    expect(properties["Page size"]).toBe("595.28 x 841.89 pts (A4)");

    const rows = fonts(path);
    expect(rows.length).toBeGreaterThan(0);
    for (const row of rows) expect(row, row.name).toMatchObject({ embedded: true, subset: true });
    const names = rows.map((row) => row.name.replace(/^[A-Z]{6}\+/, ""));
    expect(names.some((name) => name.startsWith("Figtree"))).toBe(true);
    expect(names.some((name) => name.startsWith("Fraunces"))).toBe(true);
    expect(names.some((name) => name.startsWith("Onest") || name.startsWith("Literata"))).toBe(cyrillic);

    for (const [page, wanted] of Object.entries(texts)) {
      const text = flatText(path, Number(page));
      for (const piece of wanted) expect(text, `page ${page}`).toContain(piece);
    }
    for (const [page, unwanted] of Object.entries(absent ?? {})) {
      const text = flatText(path, Number(page));
      for (const piece of unwanted) expect(text, `page ${page}`).not.toContain(piece);
    }
  });

  it(
    "never ends a page on a heading, and never leaves the next steps alone on a page",
    { timeout: 120_000 },
    async () => {
      const { m } = localeFor("en");
      const headings = [m.report.essayTitle, m.report.criteriaTitle, m.report.nextTitle, m.pdf.corrections];
      for (const issues of [0, 6, 12, 18, 26, 34, 40]) {
        const path = await build(reportInput({ summary: fullSummary(issues) }));
        for (let page = 1; page <= Number(info(path).Pages); page += 1) {
          const lines = pageText(path, page)
            .split("\n")
            .map((line) => line.trim())
            .filter((line) => line !== "" && !/\d+ of \d+$/.test(line));
          const where = `${issues} issues, page ${page}`;
          expect(headings, where).not.toContain(lines.at(-1));
          if (lines[0] === m.report.nextTitle) expect(lines, where).toContain(m.report.essayTitle);
        }
      }
    },
  );

  it("counts every page against the right total in every footer", { timeout: 30_000 }, async () => {
    const path = await build(reportInput({ summary: fullSummary(40) }));
    const total = Number(info(path).Pages);
    expect(total).toBeGreaterThanOrEqual(5);
    for (let page = 1; page <= total; page += 1) {
      expect(pageText(path, page)).toMatch(new RegExp(`Page ${page} of ${total}\\s*$`));
    }
  });

  it(
    "fills 20 rows in each column of a 40-question section, with option texts beside letters",
    { timeout: 30_000 },
    async () => {
      const questions = markedQuestions(40);
      const content = contentOf({
        listening: {
          parts: [
            {
              number: 1,
              title: "Part 1",
              audio: "part1.ogg",
              groups: [
                {
                  type: "single_choice",
                  options: [{ key: "B", text: "a bus" }],
                  questions: questions.map((question) => ({ number: question.number, prompt: "Q" })),
                },
              ],
            },
          ],
        },
      });
      const path = await build(reportInput({ summary: { ...PRACTICE_LISTENING }, content }));
      const lines = pageText(path, 2).split("\n");
      const rows = lines
        .slice(lines.findIndex((line) => line.includes("YOUR ANSWER")))
        .filter((line) => /^\s*\d/.test(line));
      expect(rows).toHaveLength(20);
      rows.forEach((line, index) => {
        expect(line).toMatch(new RegExp(`^\\s*${index + 1}\\s.*\\s${index + 21}\\s`));
      });
      expect(rows[1]).toContain("B a bus");
      expect(rows[6]).toMatch(/^\s*7\s+—\s/);
    },
  );

  it("numbers only the corrections whose quote is in the text", { timeout: 30_000 }, async () => {
    const text = "She go to school. The weather are fine today.";
    const record = assessmentRecord({
      issues: [
        {
          quote: "weather are",
          type: "grammar",
          severity: "major",
          suggestion: "weather is",
          explanation: "Agreement.",
        },
        { quote: "not in the text", type: "spelling", severity: "minor", suggestion: "x", explanation: "" },
        { quote: "She go", type: "grammar", severity: "minor", suggestion: "She goes", explanation: "" },
      ],
      criteria: [],
      next_steps: [],
    });
    const path = await build(
      reportInput({ summary: summary({ writing: [writingTask(2, { text, words: 9, result: record })] }) }),
    );
    const page = flatText(path, 2);
    const corrections = page.slice(page.indexOf("Corrections"));
    expect(corrections).toContain("1 GRAMMAR “She go” She goes 2 GRAMMAR “weather are” weather is Agreement.");
    expect(corrections).toContain("weather is");
    expect(corrections).not.toContain("not in the text");
    expect(corrections).not.toContain("SPELLING");
  });

  it.each([
    ["uz", "Ғулом Қодиров", "Тошкент Ҳамкор маркази"],
    ["ru", "Әлия Ңурланқызы Өмірбек", "Үміт Ұлы Һәм Ї Ґ"],
  ] as const)(
    "prints every letter of a %s name and centre in extended Cyrillic on the cover and in every footer",
    { timeout: 30_000 },
    async (lang, candidate, centre) => {
      const path = await build(
        reportInput({ summary: fullSummary(2, { candidate }), centre, locale: localeFor(lang) }),
      );
      const total = Number(info(path).Pages);
      expect(total).toBeGreaterThanOrEqual(2);
      expect(flatText(path, 1)).toContain(`${localeFor(lang).m.pdf.candidate}: ${candidate}`);
      for (let page = 1; page <= total; page += 1) {
        const text = flatText(path, page);
        expect(text, `page ${page}`).toContain(`${candidate} · ${centre}`);
        expect(text, `page ${page}`).not.toContain("?");
      }
    },
  );

  it("breaks a word longer than a line across lines, within the text width", { timeout: 30_000 }, async () => {
    const address = `https://www.example.org/${"research/".repeat(12)}urban-transport-statistics-2024.html`;
    const unbroken = "Pneumonoultramicroscopicsilicovolcanoconiosis".repeat(4);
    const text = `Sources such as ${address} show the trend. ${unbroken} ends it.`;
    const path = await build(reportInput({ summary: summary({ writing: [writingTask(2, { text, words: 10 })] }) }));
    // Every word the page shows ends inside the right margin (537.28 points of 595.28).
    const boxes = tool("pdftotext", "-bbox", "-f", "2", "-l", "2", path, "-");
    const ends = [...boxes.matchAll(/<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)"/g)].map((m) => Number(m[1]));
    expect(ends.length).toBeGreaterThan(10);
    for (const end of ends) expect(end).toBeLessThanOrEqual(537.28 + 0.5);
    const joined = pageText(path, 2).replace(/\s+/g, "");
    expect(joined).toContain(address);
    expect(joined).toContain(unbroken);
    expect(pageText(path, 2)).toMatch(/research\/\s*\n/);
  });

  it("leaves the centre out of the cover and footer without a centre link", { timeout: 30_000 }, async () => {
    const named = summary({ candidate: "Ann Example" });
    const withCentre = flatText(await build(reportInput({ summary: named, centre: "Samarqand Centre" })), 1);
    const without = flatText(await build(reportInput({ summary: named, centre: "  " })), 1);
    expect(withCentre).toContain("Corvantel DIRAZ · Doro Vidu · Ann Example · Samarqand Centre Page 1 of 1");
    expect(without).toContain("Corvantel DIRAZ · Doro Vidu · Ann Example Page 1 of 1");
    expect(without).not.toContain("Centre");
  });

  it("gives the same bytes for the same summary, language and date", { timeout: 30_000 }, async () => {
    const input = reportInput({ summary: fullSummary(8), locale: localeFor("ru"), centre: "Markaz" });
    const first = await buildScoreReport(input);
    const second = await buildScoreReport(input);
    expect(Buffer.from(second).equals(Buffer.from(first))).toBe(true);
    const later = await buildScoreReport({ ...input, created: new Date(input.created.getTime() + 1000) });
    expect(Buffer.from(later).equals(Buffer.from(first))).toBe(false);
  });

  it("fails, naming the font, when a font file cannot be loaded", { timeout: 30_000 }, async () => {
    const input = reportInput({
      summary: PRACTICE_LISTENING,
      fonts: (face) => (face === "cyrillicSerifBold" ? Promise.reject(new Error("HTTP 404")) : diskFonts(face)),
    });
    const failure = buildScoreReport(input);
    await expect(failure).rejects.toBeInstanceOf(FontLoadError);
    await expect(failure).rejects.toThrow("literata-cyrillic-600-normal");
  });
});

// ---------------------------------------------------------------- pictures

const REFERENCES = join(import.meta.dirname, "references");
const DPI = "50";

/** The grey levels of one page as pdftoppm draws it, from a binary PGM file. */
function readPgm(bytes: Buffer): { width: number; height: number; pixels: Buffer } {
  const header = bytes.subarray(0, 64).toString("latin1");
  const match = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(header);
  if (!match) throw new Error("not a binary PGM picture");
  return { width: Number(match[1]), height: Number(match[2]), pixels: bytes.subarray(match[0].length) };
}

function picture(path: string, page: number): Buffer {
  const out = join(dir, `page-${page}-${(files += 1)}`);
  execFileSync("pdftoppm", ["-r", DPI, "-gray", "-f", String(page), "-l", String(page), "-singlefile", path, out]);
  return readFileSync(`${out}.pgm`);
}

/** Pixels whose grey level differs by more than a quarter of the range. */
function differing(a: Buffer, b: Buffer): number {
  const left = readPgm(a);
  const right = readPgm(b);
  if (left.width !== right.width || left.height !== right.height) return Number.POSITIVE_INFINITY;
  let count = 0;
  for (let i = 0; i < left.pixels.length; i += 1) {
    if (Math.abs((left.pixels[i] ?? 0) - (right.pixels[i] ?? 0)) > 64) count += 1;
  }
  return count;
}

const PICTURED: { readonly name: string; readonly summary: () => ResultSummary; readonly page: number }[] = [
  { name: "cover", summary: () => fullSummary(12, { candidate: "Oʻgʻiloy Дилноза Karimova" }), page: 1 },
  { name: "writing", summary: () => fullSummary(12), page: 4 },
];

describe("score report pictures", () => {
  it.each(PICTURED)(
    "the $name page looks as its reference",
    { timeout: 30_000 },
    async ({ name, summary: made, page }) => {
      const path = await build(reportInput({ summary: made(), centre: "Samarqand Centre" }));
      const drawn = picture(path, page);
      const file = join(REFERENCES, `${name}.pgm`);
      // DIRAZ_UPDATE_REFERENCES=1 redraws the references after a deliberate change of
      // layout; look at the pages (pdftoppm -png) before committing them.
      if (process.env.DIRAZ_UPDATE_REFERENCES === "1") writeFileSync(file, drawn);
      const reference = readFileSync(file);
      // A few pixels may differ between versions of the renderer; a blank glyph or a
      // moved line changes hundreds.
      expect(differing(drawn, reference)).toBeLessThanOrEqual(60);
    },
  );
});
