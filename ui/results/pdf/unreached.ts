// The page a student saves for the teacher when a room section was closed by the
// centre before its last answers arrived: the room, the section, the candidate, every
// answer kept on this computer (those that did not reach the centre marked), the time
// of the last change and a SHA-256 of the answers that the teacher can check.

import { canonicalJson } from "../../centre/receipt";
import type { SectionName } from "../../content/package";
import type { Locale } from "../../shell/i18n";
import { COLOURS, MARGIN, PdfWriter, TEXT_WIDTH, WRITER_NAME, type FontSource } from "./writer";

const PRODUCT = "Corvantel DIRAZ";

export interface UnreachedInput {
  readonly fonts: FontSource;
  readonly locale: Locale;
  readonly room: string;
  readonly section: SectionName;
  readonly candidate: string;
  /** Every answer kept on this computer, by question (or task) number. */
  readonly answers: Readonly<Record<string, string>>;
  readonly seq: number;
  /** The numbers whose answers did not reach the centre. */
  readonly unreached: readonly string[];
  /** When the answers last changed (local time). */
  readonly changedAt: number;
  readonly created: Date;
}

/** The full SHA-256, in hexadecimal, of the canonical JSON of the answers and their change number. */
export async function answersDigest(answers: Readonly<Record<string, string>>, seq: number): Promise<string> {
  const bytes = new TextEncoder().encode(canonicalJson({ answers, seq }));
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

export async function buildUnreachedAnswers(input: UnreachedInput): Promise<Uint8Array> {
  const { locale } = input;
  const { m } = locale;
  const text = m.receipt.pdf;
  const pdf = await PdfWriter.create(input.fonts);
  pdf.addPage();
  pdf.plain(PRODUCT, { role: "sansBold", size: 9, colour: COLOURS.clay });
  pdf.gap(6);
  pdf.plain(text.title, { role: "serifBold", size: 20, colour: COLOURS.ink }, { leading: 26 });
  pdf.plain(text.intro, { role: "sans", size: 10, colour: COLOURS.muted });
  pdf.gap(8);
  const facts: [string, string][] = [
    [m.pdf.room, input.room],
    [m.pdf.section, m.sections[input.section].name],
    [m.pdf.candidate, input.candidate.trim() || "—"],
    [text.lastChange, locale.date(input.changedAt, true)],
  ];
  for (const [name, value] of facts)
    pdf.paragraph(
      [
        { text: `${name}: `, role: "sansBold", size: 10.5, colour: COLOURS.ink },
        { text: value, role: "sans", size: 10.5, colour: COLOURS.ink },
      ],
      { leading: 15 },
    );
  pdf.gap(8);
  pdf.rule();
  pdf.gap(8);

  const writing = input.section === "writing";
  const numbers = Object.keys(input.answers).sort((a, b) => Number(a) - Number(b));
  const missing = new Set(input.unreached);
  // Short answers in two columns so that a whole section fits on the page; essays run across.
  const size = writing ? 8.5 : 9.5;
  const columns = writing ? 1 : 2;
  const width = TEXT_WIDTH / columns;
  const rows = Math.ceil(numbers.length / columns);
  const top = pdf.y;
  const leading = size * 1.5;
  for (const [index, number] of numbers.entries()) {
    const column = Math.floor(index / rows);
    if (index % rows === 0) pdf.y = top;
    const label = `${writing ? text.task : text.question} ${number}${missing.has(number) ? " *" : ""}`;
    pdf.paragraph(
      [
        { text: `${label}: `, role: "sansBold", size, colour: missing.has(number) ? COLOURS.wrong : COLOURS.ink },
        { text: input.answers[number] || "—", role: writing ? "serif" : "sans", size, colour: COLOURS.ink },
      ],
      { leading, x: MARGIN + column * width, width: width - 12 },
    );
    if (writing) pdf.gap(6);
  }
  if (!writing) pdf.y = top - rows * leading;
  pdf.gap(10);
  pdf.plain(text.notReached, { role: "sans", size: 9, colour: COLOURS.wrong });
  pdf.gap(8);
  pdf.rule();
  pdf.gap(8);
  pdf.plain(text.hash, { role: "sansBold", size: 9.5, colour: COLOURS.ink });
  pdf.plain(await answersDigest(input.answers, input.seq), { role: "sans", size: 9, colour: COLOURS.ink });
  pdf.plain(text.hashHint, { role: "sans", size: 8.5, colour: COLOURS.muted });
  return pdf.save({
    title: `${text.title} — ${input.room}`,
    author: input.candidate.trim() || PRODUCT,
    subject: text.title,
    creator: PRODUCT,
    producer: `${PRODUCT} (${WRITER_NAME})`,
    language: locale.lang,
    created: input.created,
  });
}
