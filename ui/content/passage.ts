// Passage text as paragraphs. Paragraph indexes are the addresses of
// highlights, so the split must stay exactly as it is: at every run of two or
// more line feeds, nothing else.

export interface Paragraph {
  /** Position within the passage, from 0. */
  index: number;
  /** The paragraph text as written; highlight offsets count into it. */
  text: string;
  /** "A" to "H" for a lettered paragraph, else null. */
  letter: string | null;
}

const PARAGRAPH_BREAK = /\n{2,}/;
const LETTERED = /^([A-H])\s\s/;

/** The letter naming a paragraph that opens with a capital A–H and two whitespace characters. */
export function paragraphLetter(text: string): string | null {
  return LETTERED.exec(text)?.[1] ?? null;
}

/** The paragraphs of a passage (or a task prompt); blank pieces are not paragraphs. */
export function splitParagraphs(text: string): Paragraph[] {
  return text
    .split(PARAGRAPH_BREAK)
    .filter((piece) => piece.trim() !== "")
    .map((piece, index) => ({ index, text: piece, letter: paragraphLetter(piece) }));
}
