// The issue locator: where each correction of a writing assessment stands in the
// student's text, and the text cut into paragraphs of plain and marked pieces. The
// feedback report on screen and the PDF score report lay the text out from the same
// result, so a correction is found at the same place in both.
//
// Each issue claims the first occurrence of its quote that no earlier issue has claimed
// (matching is exact and case-sensitive). Two issues quoting the same words therefore
// mark two different occurrences when the text has two, and the second issue is left
// unmarked when it has one. A passage that runs over a paragraph break is shown as one
// marked piece in each paragraph, both tied to the same issue.

export interface Quoted {
  readonly quote: string;
}

/** The stretch of text one issue claimed: offsets into the text, end exclusive. */
export interface Passage {
  /** The issue's index in the list given to the locator. */
  readonly issue: number;
  readonly start: number;
  readonly end: number;
  /** 1, 2, 3 … in the order the passages stand in the text. */
  readonly number: number;
}

export interface Piece {
  readonly text: string;
  /** The index of the issue this piece marks, or null for plain text. */
  readonly issue: number | null;
  /** The passage's number in text order; null for plain text. */
  readonly number: number | null;
  /** True on the last piece of a passage (where a number mark may follow it). */
  readonly last: boolean;
}

export type Paragraph = readonly Piece[];

export interface MarkedText {
  readonly paragraphs: readonly Paragraph[];
  /** The located passages in text order. */
  readonly passages: readonly Passage[];
}

export interface MarkOptions {
  /**
   * "keep" leaves a single line break inside a paragraph in the pieces (a screen that
   * collapses whitespace shows it as a space anyway); "space" replaces it with a space,
   * for layouts that print line breaks as they are.
   */
  readonly singleBreaks?: "keep" | "space";
}

/** Claims a passage for every issue whose quote has a free occurrence; see the header. */
export function locateIssues(text: string, issues: readonly Quoted[]): Passage[] {
  const claimed: { issue: number; start: number; end: number }[] = [];
  issues.forEach((item, issue) => {
    const quote = item.quote;
    if (quote === "") return;
    let at = text.indexOf(quote);
    while (at !== -1) {
      const end = at + quote.length;
      if (!claimed.some((other) => at < other.end && end > other.start)) {
        claimed.push({ issue, start: at, end });
        return;
      }
      at = text.indexOf(quote, at + 1);
    }
  });
  claimed.sort((a, b) => a.start - b.start);
  return claimed.map((passage, index) => ({ ...passage, number: index + 1 }));
}

/** A run of two or more line breaks, blank lines holding only spaces or tabs included. */
const PARAGRAPH_BREAK = /\r?\n(?:[ \t]*\r?\n)+/;
const LINE_BREAK = /\r?\n/g;

/** The student's text in paragraphs of plain and marked pieces, with the passages found. */
export function markText(text: string, issues: readonly Quoted[], options: MarkOptions = {}): MarkedText {
  const passages = locateIssues(text, issues);
  const spans: { text: string; passage: Passage | null }[] = [];
  let at = 0;
  for (const passage of passages) {
    if (passage.start > at) spans.push({ text: text.slice(at, passage.start), passage: null });
    spans.push({ text: text.slice(passage.start, passage.end), passage });
    at = passage.end;
  }
  if (at < text.length) spans.push({ text: text.slice(at), passage: null });

  const paragraphs: Piece[][] = [[]];
  for (const span of spans) {
    const parts = span.text.split(PARAGRAPH_BREAK);
    // The last non-empty part of a passage carries the passage's end.
    let lastPart = parts.length - 1;
    while (lastPart > 0 && parts[lastPart] === "") lastPart -= 1;
    parts.forEach((part, index) => {
      if (index > 0) paragraphs.push([]);
      if (part === "") return;
      const shown = options.singleBreaks === "space" ? part.replace(LINE_BREAK, " ") : part;
      paragraphs[paragraphs.length - 1]!.push({
        text: shown,
        issue: span.passage?.issue ?? null,
        number: span.passage?.number ?? null,
        last: span.passage !== null && index === lastPart,
      });
    });
  }
  const visible = paragraphs.filter((pieces) => pieces.some((piece) => /\S/.test(piece.text)));
  return { paragraphs: visible, passages };
}
