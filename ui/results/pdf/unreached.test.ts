import { PDFDocument } from "@cantoo/pdf-lib";
import { describe, expect, it } from "vitest";
import { diskFonts, FIXED_DATE, localeFor } from "./testing";
import { answersDigest, buildUnreachedAnswers } from "./unreached";

describe("the page of answers kept for the teacher", () => {
  it("checks the answers with the SHA-256 of their canonical JSON, as the receipt does", async () => {
    expect(await answersDigest({ "2": "", "10": "B", "1": "A" }, 3)).toBe(
      "586ce7077dcb46ac6523f925de3de805c05a19fe6f95f202e937944f6545e82c",
    );
  });

  it.each([
    { lang: "uz" as const, section: "reading" as const, count: 40 },
    { lang: "ru" as const, section: "writing" as const, count: 2 },
  ])("is one A4 page for a whole $section section in $lang", async ({ lang, section, count }) => {
    const answers: Record<string, string> = {};
    for (let n = 1; n <= count; n += 1)
      answers[String(n)] = section === "writing" ? "The chart shows a steady rise. ".repeat(45).trim() : "NOT GIVEN";
    const bytes = await buildUnreachedAnswers({
      fonts: diskFonts,
      locale: localeFor(lang),
      room: "CV-6100",
      section,
      candidate: "Aziza Karimova",
      answers,
      seq: 41,
      unreached: ["2"],
      changedAt: FIXED_DATE,
      created: new Date(FIXED_DATE),
    });
    expect(new TextDecoder().decode(bytes.subarray(0, 5))).toBe("%PDF-");
    const doc = await PDFDocument.load(bytes);
    expect(doc.getPageCount()).toBe(1);
    expect(doc.getTitle()).toContain("CV-6100");
  });
});
