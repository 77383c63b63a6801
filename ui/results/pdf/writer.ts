// The drawing layer of printed A4 documents: fonts embedded as subsets, text set in
// runs of Latin and Cyrillic faces, lines fitted to a width, paragraphs that wrap and
// flow onto new pages, simple shapes, the page footer and the document properties.
// It knows nothing of results; the score report and any other printed page are built
// on it.
//
// Coordinates are PDF points with the origin at the bottom left and y upwards; text
// positions are baselines.

import * as fontkit from "fontkit";
import type { Color, PDFHexString, PDFName, PDFOperator, PDFPage } from "@cantoo/pdf-lib";
import {
  beginText,
  CustomFontSubsetEmbedder,
  drawEllipse as ellipseOperators,
  drawSvgPath as svgPathOperators,
  endText,
  fill as fillPath,
  LineCapStyle,
  lineTo,
  moveText,
  moveTo,
  PDFDocument,
  PDFFont,
  popGraphicsState,
  pushGraphicsState,
  rectangle,
  rgb,
  setFillingColor,
  setFontAndSize,
  setGraphicsState,
  setLineWidth,
  setStrokingColor,
  showText,
  stroke as strokePath,
} from "@cantoo/pdf-lib";
import { FACES, FONT_FILES, fetchFaces, unpackFaces, type Face, type FontSource, type Role } from "./fonts";

export type { Face, FontSource, Role } from "./fonts";

/** The font engine as the PDF writer expects it. */
type FontEngine = Parameters<typeof CustomFontSubsetEmbedder.for>[0];

/** The name of the PDF writer, for the document's producer. */
export const WRITER_NAME = "pdf-lib";

export const PAGE_WIDTH = 595.28;
export const PAGE_HEIGHT = 841.89;
export const MARGIN = 58;
export const TEXT_WIDTH = 479.28;
export const RIGHT = MARGIN + TEXT_WIDTH;
export const TOP = 777.89;
export const BOTTOM = 70;

/** A colour as "#rrggbb". */
export type Hex = string;

export const COLOURS = {
  ink: "#1f1b17",
  muted: "#57504a",
  subtle: "#7a7166",
  line: "#e8e0d3",
  clay: "#a85a27",
  spark: "#e2703a",
  amber: "#f2a35e",
  night: "#1a1613",
  cream: "#f6efe4",
  creamMuted: "#bdb3a4",
  success: "#3f7a3a",
  wrong: "#b23f2e",
  bandUp: "#fbeadc",
} as const;

const colourCache = new Map<Hex, Color>();

/**
 * A colour channel of 0–255 as a fraction, to four decimals: close enough that every
 * reader maps it back to the same 8-bit value, and written in a few characters
 * instead of seventeen each time the colour is set.
 */
function channel(value: number): number {
  return Math.round((value / 255) * 10_000) / 10_000;
}

function colour(hex: Hex): Color {
  let found = colourCache.get(hex);
  if (!found) {
    const n = Number.parseInt(hex.slice(1), 16);
    found = rgb(channel((n >> 16) & 255), channel((n >> 8) & 255), channel(n & 255));
    colourCache.set(hex, found);
  }
  return found;
}

// ---------------------------------------------------------------- text runs

/** The faces a role's Cyrillic letters are looked for in: the basic letters' face, then the extended ones'. */
const CYRILLIC_FACES: Readonly<Record<Role, readonly Face[]>> = {
  sans: ["cyrillicSans", "cyrillicExtSans"],
  sansBold: ["cyrillicSansBold", "cyrillicExtSansBold"],
  serif: ["cyrillicSerif", "cyrillicExtSerif"],
  serifItalic: ["cyrillicSerif", "cyrillicExtSerif"],
  serifBold: ["cyrillicSerifBold", "cyrillicExtSerifBold"],
};

/** Cyrillic and its Supplement, Extended-A, -B and -C, and the numero sign. */
function isCyrillic(code: number): boolean {
  return (
    (code >= 0x0400 && code <= 0x052f) ||
    (code >= 0x1c80 && code <= 0x1c8f) ||
    (code >= 0x2de0 && code <= 0x2dff) ||
    (code >= 0xa640 && code <= 0xa69f) ||
    code === 0x2116
  );
}

const STAND_INS: ReadonlyMap<number, string> = new Map([
  [0x2003, " "],
  [0x00a0, " "],
  [0x2009, " "],
  [0x02bb, "\u2018"],
  [0x02bc, "\u2019"],
  [0x2212, "-"],
]);

/** Neighbouring characters set in one face. */
export interface Run {
  readonly face: Face;
  readonly text: string;
}

export interface TextStyle {
  readonly role: Role;
  readonly size: number;
  readonly colour: Hex;
  readonly opacity?: number;
}

/** One piece of a paragraph. */
export interface Piece extends TextStyle {
  readonly text: string;
  /** Tints and underlines the piece's words in this colour. */
  readonly mark?: Hex;
  /** Sets the piece smaller and raised, as a note number. */
  readonly superscript?: boolean;
}

export interface ParagraphLayout {
  readonly leading: number;
  readonly x?: number;
  readonly width?: number;
}

export interface DocumentInfo {
  readonly title: string;
  readonly author: string;
  readonly subject: string;
  readonly creator: string;
  readonly producer: string;
  /** "uz", "ru" or "en". */
  readonly language: string;
  readonly created: Date;
}

interface LoadedFace {
  readonly font: fontkit.Font;
  /** The face's characters as they have been looked up (see FaceGlyphs). */
  readonly glyphs: FaceGlyphs;
  /** Ready to embed; made into a PDF font only once text is set in the face. */
  readonly embedder: CustomFontSubsetEmbedder;
}

/**
 * A face's glyph and advance for each character, looked up in the font once a build:
 * the font engine reads its character map afresh on every lookup, and a report asks
 * for the same few dozen characters many thousands of times. Advances are in
 * thousandths of the font size, as widths are measured.
 */
class FaceGlyphs {
  private readonly known = new Map<number, { glyph: fontkit.Glyph; advance: number }>();
  private readonly scale: number;

  constructor(private readonly font: fontkit.Font) {
    this.scale = 1000 / font.unitsPerEm;
  }

  private entry(code: number): { glyph: fontkit.Glyph; advance: number } {
    let found = this.known.get(code);
    if (!found) {
      const glyph = this.font.glyphForCodePoint(code);
      found = { glyph, advance: glyph.advanceWidth * this.scale };
      this.known.set(code, found);
    }
    return found;
  }

  /** Whether the face has a glyph of its own for the character (not the missing-glyph box). */
  has(code: number): boolean {
    return this.entry(code).glyph.id !== 0;
  }

  glyph(code: number): fontkit.Glyph {
    return this.entry(code).glyph;
  }

  advance(code: number): number {
    return this.entry(code).advance;
  }
}

/** How one character is set: its face, what is shown for it, and its advance in thousandths of the size. */
interface Setting {
  readonly face: Face;
  readonly shown: string;
  readonly advance: number;
}

interface Token {
  readonly text: string;
  readonly space: boolean;
  readonly piece: Piece;
  readonly width: number;
}

const SUPERSCRIPT_SCALE = 0.62;

/**
 * Where one build's time went, in milliseconds, for the benchmark that reads it:
 * fetching the font files, unpacking them, reading them with the font engine,
 * laying out (runs, widths, line filling), drawing on the pages, subsetting the
 * used faces, and writing the file. Layout is the building time not spent drawing.
 */
export interface BuildTimings {
  fetch: number;
  unpack: number;
  parse: number;
  layout: number;
  drawing: number;
  subset: number;
  serialise: number;
}

export function noTimings(): BuildTimings {
  return { fetch: 0, unpack: 0, parse: 0, layout: 0, drawing: 0, subset: 0, serialise: 0 };
}

/**
 * One document being drawn: its pages, the current page and the flow position y.
 * Fonts are loaded when the writer is made; a face is embedded only once text is
 * set in it, so a document without Cyrillic carries no Cyrillic font.
 */
export class PdfWriter {
  readonly pages: PDFPage[] = [];
  y = TOP;
  /** The page drawing goes to: the newest, or the one eachPage is visiting. */
  private current = -1;

  /** What each page lists in its resources, by page. */
  private readonly resources: { fonts: Map<Face, PDFName>; states: Map<string, PDFName> }[] = [];
  private readonly embedded = new Map<Face, PDFFont>();
  private readonly ops = new SharedOperators();
  private readonly settings: Readonly<Record<Role, Map<number, Setting>>> = {
    serif: new Map(),
    serifItalic: new Map(),
    serifBold: new Map(),
    sans: new Map(),
    sansBold: new Map(),
  };
  /** When the pages began to be built, for the layout time. */
  private readonly building = performance.now();

  private constructor(
    private readonly doc: PDFDocument,
    private readonly faces: Readonly<Record<Face, LoadedFace>>,
    readonly timings: BuildTimings,
  ) {}

  /**
   * Loads the faces from the source; fails (naming the font) when one cannot be
   * had. Where the time goes is added to `timings` when given.
   */
  static async create(source: FontSource, timings: BuildTimings = noTimings()): Promise<PdfWriter> {
    let at = performance.now();
    const lap = (): number => {
      const before = at;
      at = performance.now();
      return at - before;
    };
    const fetched = await fetchFaces(source);
    timings.fetch += lap();
    const files = unpackFaces(fetched);
    timings.unpack += lap();
    const faces = {} as Record<Face, LoadedFace>;
    for (const [index, face] of FACES.entries()) {
      const font = fontkit.create(files[face] as Buffer);
      if (!("glyphsForString" in font)) throw new Error(`The font ${FONT_FILES[face]} is a collection, not one face`);
      // A fixed subset tag (six capitals and "+") marks the font as a subset for
      // readers and keeps the output the same from one build to the next.
      const name = `DRZSU${String.fromCharCode(65 + index)}+${font.postscriptName.replace(/[^\x21-\x7e]/g, "")}`;
      const glyphs = new FaceGlyphs(font);
      const engine = { create: () => unshaped(font, glyphs) } as unknown as FontEngine;
      faces[face] = { font, glyphs, embedder: await CustomFontSubsetEmbedder.for(engine, files[face], name) };
    }
    const doc = await PDFDocument.create({ updateMetadata: false });
    timings.parse += lap();
    return new PdfWriter(doc, faces, timings);
  }

  get page(): PDFPage {
    const page = this.pages[this.current];
    if (!page) throw new Error("No page has been started");
    return page;
  }

  /** Draws on the current page, counting the time as drawing. */
  private draw(action: (page: PDFPage) => void): void {
    const at = performance.now();
    action(this.page);
    this.timings.drawing += performance.now() - at;
  }

  /**
   * The name the current page knows a face by. A page lists each face once in its
   * resources, however often text is set in it.
   */
  private fontName(face: Face): PDFName {
    const names = this.resources[this.current]?.fonts;
    if (!names) throw new Error("No page has been started");
    let name = names.get(face);
    if (!name) {
      const font = this.pdfFont(face);
      name = this.page.node.newFontDictionary(font.name, font.ref);
      names.set(face, name);
    }
    return name;
  }

  /**
   * The name of the current page's graphics state for a fill and a stroke opacity,
   * or undefined when both are opaque. Each pair is listed once a page.
   */
  private opacityState(fill: number | undefined, stroke: number | undefined): PDFName | undefined {
    const ca = fill !== undefined && fill < 1 ? fill : undefined;
    const CA = stroke !== undefined && stroke < 1 ? stroke : undefined;
    if (ca === undefined && CA === undefined) return undefined;
    const states = this.resources[this.current]?.states;
    if (!states) throw new Error("No page has been started");
    const key = `${ca ?? 1}/${CA ?? 1}`;
    let name = states.get(key);
    if (!name) {
      name = this.page.node.newExtGState("GS", this.doc.context.obj({ Type: "ExtGState", ca, CA }));
      states.set(key, name);
    }
    return name;
  }

  /**
   * Operators drawn at an opacity: inside their own graphics state when translucent,
   * so that the opacity ends with them. Opaque drawing needs no state of its own, as
   * every drawing sets the colours and widths it uses.
   */
  private withOpacity(fill: number | undefined, stroke: number | undefined, operators: PDFOperator[]): PDFOperator[] {
    const state = this.opacityState(fill, stroke);
    if (!state) return operators;
    return [this.ops.push, this.ops.state(state), ...operators, this.ops.pop];
  }

  /** Starts a new page; the flow continues at its top. */
  addPage(): PDFPage {
    const page = this.doc.addPage([PAGE_WIDTH, PAGE_HEIGHT]);
    this.pages.push(page);
    this.resources.push({ fonts: new Map(), states: new Map() });
    this.current = this.pages.length - 1;
    this.y = TOP;
    return page;
  }

  // ------------------------------------------------------------ fonts and runs

  private pdfFont(face: Face): PDFFont {
    let font = this.embedded.get(face);
    if (!font) {
      font = PDFFont.of(this.doc.context.nextRef(), this.doc, this.faces[face].embedder);
      this.embedded.set(face, font);
    }
    return font;
  }

  private hasGlyph(face: Face, code: number): boolean {
    return this.faces[face].glyphs.has(code);
  }

  /**
   * How a character is set in a role: Cyrillic characters go to the first of the
   * role's Cyrillic faces that has them, the rest to the role's own face. A character
   * its face lacks is replaced (odd spaces by a space, the Uzbek ʻ and ʼ by curly quotes, minus by a
   * hyphen, other whitespace by a space, anything else by "?") and set in the role's
   * own face. Worked out once a build for each character and role.
   */
  private setting(code: number, role: Role): Setting {
    const settings = this.settings[role];
    let found = settings.get(code);
    if (!found) {
      const char = String.fromCodePoint(code);
      const candidates = isCyrillic(code) ? CYRILLIC_FACES[role] : [role];
      let face: Face = candidates.find((candidate) => this.hasGlyph(candidate, code)) ?? role;
      let shown = char;
      if (!this.hasGlyph(face, code)) {
        face = role;
        shown = STAND_INS.get(code) ?? (/\s/.test(char) ? " " : "?");
        if (!this.hasGlyph(face, shown.codePointAt(0) ?? 0)) shown = "?";
      }
      found = { face, shown, advance: this.faces[face].glyphs.advance(shown.codePointAt(0) ?? 0) };
      settings.set(code, found);
    }
    return found;
  }

  /** Cuts a text into runs of neighbouring characters set in one face (see setting). */
  runs(text: string, role: Role): Run[] {
    const runs: Run[] = [];
    let face: Face | null = null;
    let current = "";
    for (const char of text) {
      const setting = this.setting(char.codePointAt(0) ?? 0, role);
      if (setting.face !== face && current !== "") {
        runs.push({ face: face as Face, text: current });
        current = "";
      }
      face = setting.face;
      current += setting.shown;
    }
    if (face !== null && current !== "") runs.push({ face, text: current });
    return runs;
  }

  private runWidth(run: Run, size: number): number {
    const { glyphs } = this.faces[run.face];
    let unit = 0;
    for (const char of run.text) unit += glyphs.advance(char.codePointAt(0) ?? 0);
    return (unit * size) / 1000;
  }

  /** The width of a text set in a role: the sum of its characters' advances. */
  width(text: string, role: Role, size: number): number {
    let unit = 0;
    for (let i = 0; i < text.length; i += 1) {
      const code = text.codePointAt(i) ?? 0;
      if (code > 0xffff) i += 1;
      unit += this.setting(code, role).advance;
    }
    return (unit * size) / 1000;
  }

  /** Draws a text from (x, y) on the current page; returns its width. */
  text(text: string, x: number, y: number, style: TextStyle): number {
    let width = 0;
    this.draw((page) => {
      const object = new TextObject(this.ops);
      width = this.setText(object, text, x, y, style);
      page.pushOperators(...this.withOpacity(style.opacity, undefined, object.finish()));
    });
    return width;
  }

  /** Adds a text's runs to a text object, from (x, y); returns its width. */
  private setText(object: TextObject, text: string, x: number, y: number, style: TextStyle): number {
    let at = x;
    for (const run of this.runs(text, style.role)) {
      object.show(
        this.fontName(run.face),
        style.size,
        style.colour,
        at,
        y,
        this.pdfFont(run.face).encodeText(run.text),
      );
      at += this.runWidth(run, style.size);
    }
    return at - x;
  }

  /** Draws a text so that it ends at `right`. */
  textRight(text: string, right: number, y: number, style: TextStyle): void {
    this.text(text, right - this.width(text, style.role, style.size), y, style);
  }

  /** Draws a text centred on `centre`. */
  textCentred(text: string, centre: number, y: number, style: TextStyle): void {
    this.text(text, centre - this.width(text, style.role, style.size) / 2, y, style);
  }

  /**
   * Fits a text into a width: the size goes down in steps of 0.5 while the text is
   * too wide and above the minimum; then, while it is longer than four characters
   * and still too wide, its last two characters are dropped, trailing spaces
   * trimmed and "…" appended.
   */
  fit(text: string, role: Role, size: number, min: number, width: number): { text: string; size: number } {
    let shown = text;
    let at = size;
    while (at > min && this.width(shown, role, at) > width) at = Math.max(min, at - 0.5);
    let chars = Array.from(shown);
    while (chars.length > 4 && this.width(shown, role, at) > width) {
      chars = Array.from(chars.slice(0, -2).join("").trimEnd());
      chars.push("…");
      shown = chars.join("");
    }
    return { text: shown, size: at };
  }

  /** Draws a text fitted into a width (see fit); `min` equal to the size only truncates. */
  fitted(text: string, x: number, y: number, width: number, style: TextStyle & { readonly min?: number }): void {
    const fitted = this.fit(text, style.role, style.size, style.min ?? style.size, width);
    this.text(fitted.text, x, y, { ...style, size: fitted.size });
  }

  // ------------------------------------------------------------ flow

  /** Starts a new page unless h points fit above the bottom limit. */
  ensure(h: number): void {
    if (this.pages.length === 0 || this.y - h < BOTTOM) this.addPage();
  }

  gap(h: number): void {
    this.y -= h;
  }

  /** A 0.7-point line in the line colour across the text width at the current y. */
  rule(): void {
    this.line(MARGIN, this.y, RIGHT, this.y, 0.7, COLOURS.line);
  }

  private tokens(pieces: readonly Piece[]): Token[] {
    const tokens: Token[] = [];
    for (const piece of pieces) {
      const size = piece.superscript ? piece.size * SUPERSCRIPT_SCALE : piece.size;
      for (const part of piece.text.split(/(\s+)/u)) {
        if (part === "") continue;
        const space = /^\s/u.test(part);
        const text = space ? " " : part;
        tokens.push({ text, space, piece, width: this.width(text, piece.role, size) });
      }
    }
    return tokens;
  }

  /**
   * A word wider than a line cut into pieces that each fit one: a piece ends after
   * the last "/", "-", ".", "?", "&", "=" or "_" that fits (where a web address
   * breaks naturally), else after the last character that fits.
   */
  private broken(token: Token, width: number): Token[] {
    if (token.space || token.width <= width) return [token];
    const { piece } = token;
    const size = piece.superscript ? piece.size * SUPERSCRIPT_SCALE : piece.size;
    const pieces: Token[] = [];
    let chars: string[] = [];
    let used = 0;
    const breaks = (char: string): boolean => "/-.?&=_".includes(char);
    let breakAfter = 0;
    const cut = (count: number): void => {
      const text = chars.slice(0, count).join("");
      pieces.push({ text, space: false, piece, width: this.width(text, piece.role, size) });
      chars = chars.slice(count);
      used = this.width(chars.join(""), piece.role, size);
      breakAfter = chars.findLastIndex(breaks) + 1;
    };
    for (const char of token.text) {
      const advance = this.width(char, piece.role, size);
      if (chars.length > 0 && used + advance > width) cut(breakAfter > 0 ? breakAfter : chars.length);
      chars.push(char);
      used += advance;
      if (breaks(char)) breakAfter = chars.length;
    }
    if (chars.length > 0) cut(chars.length);
    return pieces;
  }

  private lines(tokens: readonly Token[], width: number): Token[][] {
    const lines: Token[][] = [];
    let line: Token[] = [];
    let used = 0;
    const finish = (): void => {
      while (line.length > 0 && line[line.length - 1]?.space) line.pop();
      lines.push(line);
      line = [];
      used = 0;
    };
    for (const token of tokens.flatMap((whole) => this.broken(whole, width))) {
      if (token.space && line.length === 0) continue;
      if (!token.space && line.length > 0 && used + token.width > width) {
        finish();
      }
      line.push(token);
      used += token.width;
    }
    if (line.length > 0) finish();
    return lines;
  }

  /**
   * Sets styled pieces as a left-aligned paragraph: lines filled word by word, each
   * line given room (a new page when it does not fit), marked words tinted and
   * underlined, superscripts smaller and raised.
   */
  paragraph(pieces: readonly Piece[], layout: ParagraphLayout): void {
    const x = layout.x ?? MARGIN;
    const width = layout.width ?? TEXT_WIDTH;
    for (const line of this.lines(this.tokens(pieces), width)) {
      this.ensure(layout.leading);
      const baseline = this.y - 0.78 * layout.leading;
      this.draw((page) => page.pushOperators(...this.lineOperators(line, x, baseline)));
      this.y -= layout.leading;
    }
  }

  /**
   * The drawing of one paragraph line: the tints behind marked tokens, then all the
   * line's text as one text object, then the underlines of marked words.
   */
  private lineOperators(line: readonly Token[], x: number, baseline: number): PDFOperator[] {
    const operators: PDFOperator[] = [];
    // Each token's tint is filled on its own, so where two tints overlap the colour
    // deepens; tokens of one colour share the graphics state and colour setting.
    let tints: PDFOperator[] = [];
    let tint: Hex | undefined;
    const endTints = (): void => {
      if (tint !== undefined) operators.push(...this.withOpacity(0.16, undefined, [this.ops.fill(tint), ...tints]));
      tints = [];
      tint = undefined;
    };
    let at = x;
    for (const token of line) {
      const { mark, size } = token.piece;
      if (mark !== tint) endTints();
      if (mark) {
        tint = mark;
        tints.push(rectangle(at - 0.6, baseline - 0.28 * size, token.width + 1.2, 1.22 * size), this.ops.fillPath);
      }
      at += token.width;
    }
    endTints();

    // Neighbouring words of one piece, with the spaces between them, are set as one
    // text: a text operation per word made the drawing most of a report's time.
    const object = new TextObject(this.ops);
    const underlines: { mark: Hex; under: number; from: number; to: number }[] = [];
    at = x;
    let run = "";
    let runPiece: Piece | null = null;
    let runAt = x;
    const flush = (): void => {
      if (runPiece && run !== "") this.setText(object, run.trimEnd(), runAt, baseline, runPiece);
      run = "";
      runPiece = null;
    };
    for (const token of line) {
      const { piece } = token;
      if (piece.superscript) {
        flush();
        if (!token.space) {
          this.setText(object, token.text, at, baseline + 0.42 * piece.size, {
            ...piece,
            size: piece.size * SUPERSCRIPT_SCALE,
          });
        }
      } else {
        if (piece !== runPiece) {
          flush();
          if (token.space) {
            at += token.width;
            continue;
          }
          runPiece = piece;
          runAt = at;
        }
        run += token.text;
        if (!token.space && piece.mark) {
          underlines.push({ mark: piece.mark, under: baseline - 0.22 * piece.size, from: at, to: at + token.width });
        }
      }
      at += token.width;
    }
    flush();
    if (!object.empty) operators.push(...object.finish());

    // The underlines over the text, those of one colour in one graphics state.
    let strokes: PDFOperator[] = [];
    let stroke: Hex | undefined;
    const endStrokes = (): void => {
      if (stroke !== undefined) {
        operators.push(
          ...this.withOpacity(undefined, 0.85, [this.ops.stroke(stroke), this.ops.lineWidth(0.9), ...strokes]),
        );
      }
      strokes = [];
      stroke = undefined;
    };
    for (const { mark, under, from, to } of underlines) {
      if (mark !== stroke) endStrokes();
      stroke = mark;
      strokes.push(moveTo(from, under), lineTo(to, under), this.ops.strokePath);
    }
    endStrokes();
    return operators;
  }

  /** Plain text as a one-piece paragraph, with leading 1.45 × size unless given. */
  plain(text: string, style: TextStyle, layout: Partial<ParagraphLayout> = {}): void {
    this.paragraph([{ ...style, text }], { leading: layout.leading ?? 1.45 * style.size, ...layout });
  }

  /** How many lines a text takes as a paragraph of the given width. */
  lineCount(text: string, style: TextStyle, width: number): number {
    return this.lines(this.tokens([{ ...style, text }]), width).length;
  }

  // ------------------------------------------------------------ shapes

  rect(x: number, y: number, width: number, height: number, fill: Hex, opacity = 1): void {
    this.draw((page) =>
      page.pushOperators(
        ...this.withOpacity(opacity, undefined, [
          this.ops.fill(fill),
          rectangle(x, y, width, height),
          this.ops.fillPath,
        ]),
      ),
    );
  }

  /** A filled rectangle with rounded corners; (x, y) is its bottom left. */
  roundedRect(x: number, y: number, width: number, height: number, radius: number, fill: Hex): void {
    const r = Math.min(radius, width / 2, height / 2);
    const path =
      `M ${r} 0 H ${width - r} A ${r} ${r} 0 0 1 ${width} ${r} V ${height - r} ` +
      `A ${r} ${r} 0 0 1 ${width - r} ${height} H ${r} A ${r} ${r} 0 0 1 0 ${height - r} V ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`;
    this.draw((page) => page.pushOperators(...pathOperators(path, x, y + height, { color: colour(fill) })));
  }

  circle(x: number, y: number, radius: number, fill: Hex, opacity = 1): void {
    this.draw((page) =>
      page.pushOperators(
        ...ellipseOperators({
          x,
          y,
          xScale: radius,
          yScale: radius,
          color: colour(fill),
          borderColor: undefined,
          borderWidth: 0,
          graphicsState: this.opacityState(opacity, undefined),
        }),
      ),
    );
  }

  line(x1: number, y1: number, x2: number, y2: number, thickness: number, stroke: Hex, opacity = 1): void {
    this.draw((page) =>
      page.pushOperators(
        ...this.withOpacity(undefined, opacity, [
          this.ops.stroke(stroke),
          this.ops.lineWidth(thickness),
          moveTo(x1, y1),
          lineTo(x2, y2),
          this.ops.strokePath,
        ]),
      ),
    );
  }

  /**
   * A stroked arc with round ends around (cx, cy): angles in degrees clockwise from
   * twelve o'clock, drawn clockwise from `from` over `sweep` degrees.
   */
  arc(
    cx: number,
    cy: number,
    radius: number,
    from: number,
    sweep: number,
    width: number,
    stroke: Hex,
    opacity = 1,
  ): void {
    // SVG paths run with y downwards from the origin given to drawSvgPath.
    const point = (angle: number): string => {
      const rad = (angle * Math.PI) / 180;
      return `${(radius * Math.sin(rad)).toFixed(3)} ${(-radius * Math.cos(rad)).toFixed(3)}`;
    };
    const large = sweep > 180 ? 1 : 0;
    const path = `M ${point(from)} A ${radius} ${radius} 0 ${large} 1 ${point(from + sweep)}`;
    this.draw((page) =>
      page.pushOperators(
        ...pathOperators(path, cx, cy, {
          borderColor: colour(stroke),
          borderWidth: width,
          graphicsState: this.opacityState(undefined, opacity),
        }),
      ),
    );
  }

  /** An SVG path (y downwards) drawn from its top left at (x, y), scaled, filled or stroked. */
  path(
    d: string,
    x: number,
    y: number,
    options: { scale?: number; fill?: Hex; stroke?: Hex; width?: number; opacity?: number },
  ): void {
    this.draw((page) =>
      page.pushOperators(
        ...pathOperators(d, x, y, {
          scale: options.scale ?? 1,
          color: options.fill ? colour(options.fill) : undefined,
          borderColor: options.stroke ? colour(options.stroke) : undefined,
          borderWidth: options.stroke ? (options.width ?? 1) : 0,
          graphicsState: this.opacityState(options.opacity, undefined),
        }),
      ),
    );
  }

  /** A tick `width` wide whose left end starts at x, its foot on the baseline + 1. */
  tick(x: number, baseline: number, width: number, stroke: Hex): void {
    const h = width * 0.8;
    this.path(`M 0 ${h * 0.55} L ${width * 0.36} ${h} L ${width} 0`, x, baseline + 1 + h, { stroke, width: 1.2 });
  }

  /** A cross of two strokes from x to x + size, from baseline + 1 up to baseline + 1 + size. */
  cross(x: number, baseline: number, size: number, stroke: Hex): void {
    this.line(x, baseline + 1, x + size, baseline + 1 + size, 1.2, stroke);
    this.line(x, baseline + 1 + size, x + size, baseline + 1, 1.2, stroke);
  }

  /** An arrow pointing right, `width` wide, centred on the x-height above the baseline. */
  arrow(x: number, baseline: number, width: number, stroke: Hex): void {
    const mid = baseline + width * 0.42;
    const head = width * 0.38;
    this.line(x, mid, x + width, mid, 1.1, stroke);
    this.path(`M ${width - head} ${-head} L ${width} 0 L ${width - head} ${head}`, x, mid, { stroke, width: 1.1 });
  }

  /** The brand mark's three shards in one colour, `width` wide, its top left at (x, y). */
  brandMark(x: number, y: number, width: number, fill: Hex): void {
    // The shards span 36 units across (14 to 50) and 32 down (14 to 46) of the mark's 64.
    const scale = width / 36;
    for (const d of BRAND_SHARDS) this.path(d, x - 14 * scale, y + 14 * scale, { scale, fill });
  }

  // ------------------------------------------------------------ finishing

  /** Calls `draw` once for every page, with its number and the total, when all pages exist. */
  eachPage(draw: (n: number, total: number) => void): void {
    const total = this.pages.length;
    const last = this.current;
    for (let index = 0; index < total; index += 1) {
      this.current = index;
      draw(index + 1, total);
    }
    this.current = last;
  }

  /** Embeds the used faces as subsets and returns the finished file. */
  async save(info: DocumentInfo): Promise<Uint8Array> {
    const doc = this.doc;
    doc.setTitle(info.title);
    doc.setAuthor(info.author);
    doc.setSubject(info.subject);
    doc.setCreator(info.creator);
    doc.setProducer(info.producer);
    doc.setLanguage(info.language);
    doc.setCreationDate(info.created);
    doc.setModificationDate(info.created);
    let at = performance.now();
    this.timings.layout += at - this.building - this.timings.drawing;
    for (const font of this.embedded.values()) await font.embed();
    this.timings.subset += performance.now() - at;
    at = performance.now();
    const bytes = await doc.save();
    this.timings.serialise += performance.now() - at;
    return bytes;
  }
}

/**
 * Operators that recur thousands of times in a report (colours, faces at a size, line
 * widths, the painting and text operators) are made once a build and shared: an
 * operator is only read when the file is written, and making each afresh spelled
 * the same numbers out again every time.
 */
class SharedOperators {
  private readonly made = new Map<string, PDFOperator>();

  private get(key: string, make: () => PDFOperator): PDFOperator {
    let found = this.made.get(key);
    if (!found) {
      found = make();
      this.made.set(key, found);
    }
    return found;
  }

  fill(hex: Hex): PDFOperator {
    return this.get(`rg ${hex}`, () => setFillingColor(colour(hex)));
  }

  stroke(hex: Hex): PDFOperator {
    return this.get(`RG ${hex}`, () => setStrokingColor(colour(hex)));
  }

  font(name: PDFName, size: number): PDFOperator {
    return this.get(`Tf ${name.asString()} ${size}`, () => setFontAndSize(name, size));
  }

  lineWidth(width: number): PDFOperator {
    return this.get(`w ${width}`, () => setLineWidth(width));
  }

  state(name: PDFName): PDFOperator {
    return this.get(`gs ${name.asString()}`, () => setGraphicsState(name));
  }

  readonly beginText = beginText();
  readonly endText = endText();
  readonly fillPath = fillPath();
  readonly strokePath = strokePath();
  readonly push = pushGraphicsState();
  readonly pop = popGraphicsState();
}

/**
 * The operators of one text object: runs of text, each at its own position in its
 * own face, size and colour. A face, size or colour is set only when it changes, and
 * each run moves on from where the one before it started.
 */
class TextObject {
  private readonly operators: PDFOperator[];
  private x = 0;
  private y = 0;
  private font: PDFName | undefined;
  private size = 0;
  private colour: Hex | undefined;

  constructor(private readonly shared: SharedOperators) {
    this.operators = [shared.beginText];
  }

  get empty(): boolean {
    return this.operators.length === 1;
  }

  show(font: PDFName, size: number, fill: Hex, x: number, y: number, text: PDFHexString): void {
    if (fill !== this.colour) {
      this.operators.push(this.shared.fill(fill));
      this.colour = fill;
    }
    if (font !== this.font || size !== this.size) {
      this.operators.push(this.shared.font(font, size));
      this.font = font;
      this.size = size;
    }
    this.operators.push(moveText(x - this.x, y - this.y), showText(text));
    this.x = x;
    this.y = y;
  }

  finish(): PDFOperator[] {
    return [...this.operators, this.shared.endText];
  }
}

interface PathStyle {
  readonly scale?: number;
  readonly color?: Color | undefined;
  readonly borderColor?: Color | undefined;
  readonly borderWidth?: number;
  readonly graphicsState?: PDFName | undefined;
}

/** The operators of an SVG path (y downwards) drawn from (x, y); strokes have round ends. */
function pathOperators(d: string, x: number, y: number, style: PathStyle): PDFOperator[] {
  return svgPathOperators(d, {
    x,
    y,
    scale: style.scale ?? 1,
    color: style.color,
    borderColor: style.borderColor,
    borderWidth: style.borderColor ? (style.borderWidth ?? 1) : 0,
    borderLineCap: LineCapStyle.Round,
    graphicsState: style.graphicsState,
  });
}

/**
 * The face as the PDF writer sees it, with text set glyph by glyph from the character
 * map (through the build's table of looked-up characters) instead of being shaped. Shaping (kerning, ligatures) took over a millisecond a
 * word, which made a report of two marked essays take seconds; these faces are spaced
 * to read well unshaped, and unshaped text also copies out of the PDF letter for letter.
 */
function unshaped(font: fontkit.Font, glyphs: FaceGlyphs): fontkit.Font {
  return Object.create(font, {
    layout: {
      value: (text: string) => ({ glyphs: Array.from(text, (char) => glyphs.glyph(char.codePointAt(0) ?? 0)) }),
    },
  }) as fontkit.Font;
}

const BRAND_SHARDS = ["M14 46 30 14l6 12-10 20z", "M32 46l10-20 8 20z", "M26 46l6-12 6 12z"];
