// The thirteen static font files printed documents are set in, and how they are loaded.
//
// The screens use variable fonts; a PDF needs static faces whose glyphs can be copied
// into a subset, so the printed faces come from the static font packages. They are
// WOFF files: the font engine reads WOFF, but it inflates a compressed table again on
// every glyph it reads, which made a report take seconds. Each file is therefore
// unpacked once into a plain TrueType file before the engine sees it. (The engine's
// WOFF2 reader does not survive subsetting, so WOFF2 is not used.)

import { unzlibSync } from "fflate";
import frauncesRegular from "@fontsource/fraunces/files/fraunces-latin-400-normal.woff?url";
import frauncesItalic from "@fontsource/fraunces/files/fraunces-latin-400-italic.woff?url";
import frauncesBold from "@fontsource/fraunces/files/fraunces-latin-600-normal.woff?url";
import figtreeRegular from "@fontsource/figtree/files/figtree-latin-400-normal.woff?url";
import figtreeBold from "@fontsource/figtree/files/figtree-latin-600-normal.woff?url";
import onestRegular from "@fontsource/onest/files/onest-cyrillic-400-normal.woff?url";
import onestBold from "@fontsource/onest/files/onest-cyrillic-600-normal.woff?url";
import literataRegular from "@fontsource/literata/files/literata-cyrillic-400-normal.woff?url";
import literataBold from "@fontsource/literata/files/literata-cyrillic-600-normal.woff?url";
import onestExtRegular from "@fontsource/onest/files/onest-cyrillic-ext-400-normal.woff?url";
import onestExtBold from "@fontsource/onest/files/onest-cyrillic-ext-600-normal.woff?url";
import literataExtRegular from "@fontsource/literata/files/literata-cyrillic-ext-400-normal.woff?url";
import literataExtBold from "@fontsource/literata/files/literata-cyrillic-ext-600-normal.woff?url";

/** The five roles text is set in. */
export type Role = "serif" | "serifItalic" | "serifBold" | "sans" | "sansBold";

/**
 * A font file: a role's Latin face, or one of the Cyrillic faces. The font packages
 * split Cyrillic in two: the basic Russian letters, and the extended ones (the
 * Uzbek Ғ, Қ, Ҳ, the Kazakh and Tatar letters and the rest), each in a file of its own.
 */
export type Face =
  | Role
  | "cyrillicSans"
  | "cyrillicSansBold"
  | "cyrillicSerif"
  | "cyrillicSerifBold"
  | "cyrillicExtSans"
  | "cyrillicExtSansBold"
  | "cyrillicExtSerif"
  | "cyrillicExtSerifBold";

export const FACES: readonly Face[] = [
  "serif",
  "serifItalic",
  "serifBold",
  "sans",
  "sansBold",
  "cyrillicSans",
  "cyrillicSansBold",
  "cyrillicSerif",
  "cyrillicSerifBold",
  "cyrillicExtSans",
  "cyrillicExtSansBold",
  "cyrillicExtSerif",
  "cyrillicExtSerifBold",
];

/** The file of each face, by the name the font package gives it. */
export const FONT_FILES: Readonly<Record<Face, string>> = {
  serif: "fraunces-latin-400-normal",
  serifItalic: "fraunces-latin-400-italic",
  serifBold: "fraunces-latin-600-normal",
  sans: "figtree-latin-400-normal",
  sansBold: "figtree-latin-600-normal",
  cyrillicSans: "onest-cyrillic-400-normal",
  cyrillicSansBold: "onest-cyrillic-600-normal",
  cyrillicSerif: "literata-cyrillic-400-normal",
  cyrillicSerifBold: "literata-cyrillic-600-normal",
  cyrillicExtSans: "onest-cyrillic-ext-400-normal",
  cyrillicExtSansBold: "onest-cyrillic-ext-600-normal",
  cyrillicExtSerif: "literata-cyrillic-ext-400-normal",
  cyrillicExtSerifBold: "literata-cyrillic-ext-600-normal",
};

/** Where the built interface serves each file (the bundler fingerprints the names). */
export const FONT_URLS: Readonly<Record<Face, string>> = {
  serif: frauncesRegular,
  serifItalic: frauncesItalic,
  serifBold: frauncesBold,
  sans: figtreeRegular,
  sansBold: figtreeBold,
  cyrillicSans: onestRegular,
  cyrillicSansBold: onestBold,
  cyrillicSerif: literataRegular,
  cyrillicSerifBold: literataBold,
  cyrillicExtSans: onestExtRegular,
  cyrillicExtSansBold: onestExtBold,
  cyrillicExtSerif: literataExtRegular,
  cyrillicExtSerifBold: literataExtBold,
};

/** Gives the bytes of one face's file; rejects when the file cannot be had. */
export type FontSource = (face: Face) => Promise<Uint8Array>;

/** A face that could not be loaded; the message names the file. */
export class FontLoadError extends Error {
  constructor(
    readonly face: Face,
    reason: string,
  ) {
    super(`The font ${FONT_FILES[face]} could not be loaded: ${reason}`);
    this.name = "FontLoadError";
  }
}

/** Fetches the files from the interface's own assets, afresh on every call. */
export const fetchFonts: FontSource = async (face) => {
  const response = await fetch(FONT_URLS[face], { cache: "no-store" });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
};

/** Fetches every face's file, failing with a FontLoadError that names the first face that could not be had. */
export async function fetchFaces(source: FontSource): Promise<Record<Face, Uint8Array>> {
  const fetched = await Promise.all(
    FACES.map(async (face) => {
      try {
        return [face, await source(face)] as const;
      } catch (error) {
        throw new FontLoadError(face, error instanceof Error ? error.message : String(error));
      }
    }),
  );
  return Object.fromEntries(fetched) as Record<Face, Uint8Array>;
}

/** Unpacks every fetched file into a plain font file, failing with a FontLoadError that names a damaged face. */
export function unpackFaces(files: Readonly<Record<Face, Uint8Array>>): Record<Face, Uint8Array> {
  const unpacked = {} as Record<Face, Uint8Array>;
  for (const face of FACES) {
    try {
      unpacked[face] = sfntFromWoff(files[face]);
    } catch (error) {
      throw new FontLoadError(face, error instanceof Error ? error.message : String(error));
    }
  }
  return unpacked;
}

const WOFF_HEADER = 44;
const WOFF_ENTRY = 20;
const SFNT_HEADER = 12;
const SFNT_ENTRY = 16;

/**
 * The plain font file inside a WOFF file: the same tables, each inflated when it was
 * stored compressed, laid out after a TrueType table directory. Bytes that are not a
 * WOFF file are returned as they are (a TrueType file is already plain).
 */
export function sfntFromWoff(woff: Uint8Array): Uint8Array {
  const view = new DataView(woff.buffer, woff.byteOffset, woff.byteLength);
  if (woff.byteLength < 4 || view.getUint32(0) !== 0x774f4646 /* wOFF */) return woff;
  if (woff.byteLength < WOFF_HEADER) throw new Error("the WOFF header is cut short");
  const flavor = view.getUint32(4);
  const count = view.getUint16(12);
  if (WOFF_HEADER + count * WOFF_ENTRY > woff.byteLength) throw new Error("the WOFF table directory is cut short");

  const tables = Array.from({ length: count }, (_, i) => {
    const at = WOFF_HEADER + i * WOFF_ENTRY;
    const offset = view.getUint32(at + 4);
    const stored = view.getUint32(at + 8);
    const length = view.getUint32(at + 12);
    if (offset + stored > woff.byteLength) throw new Error("a WOFF table lies outside the file");
    const raw = woff.subarray(offset, offset + stored);
    // Inflating into a buffer of the stated length spares the inflater growing its
    // output step by step, which was most of the time spent loading a face.
    const data = stored < length ? unzlibSync(raw, { out: new Uint8Array(length) }) : raw;
    if (data.byteLength !== length) throw new Error("a WOFF table does not inflate to its stated length");
    return { tag: view.getUint32(at), checksum: view.getUint32(at + 16), data };
  });

  const padded = (n: number): number => (n + 3) & ~3;
  let size = SFNT_HEADER + count * SFNT_ENTRY;
  for (const table of tables) size += padded(table.data.byteLength);
  const out = new Uint8Array(size);
  const sfnt = new DataView(out.buffer);
  const power = count > 0 ? 2 ** Math.floor(Math.log2(count)) : 0;
  sfnt.setUint32(0, flavor);
  sfnt.setUint16(4, count);
  sfnt.setUint16(6, power * 16);
  sfnt.setUint16(8, power > 0 ? Math.log2(power) : 0);
  sfnt.setUint16(10, count * 16 - power * 16);
  let offset = SFNT_HEADER + count * SFNT_ENTRY;
  tables.forEach((table, i) => {
    const at = SFNT_HEADER + i * SFNT_ENTRY;
    sfnt.setUint32(at, table.tag);
    sfnt.setUint32(at + 4, table.checksum);
    sfnt.setUint32(at + 8, offset);
    sfnt.setUint32(at + 12, table.data.byteLength);
    out.set(table.data, offset);
    offset += padded(table.data.byteLength);
  });
  return out;
}
