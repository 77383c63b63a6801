// The practice tests built into the application. Each entry describes its test
// for the catalogue screen and loads the test package and the transcript, which
// are separate modules fetched on first use and then kept for the rest of the run.

import { reviewMinutes, type SectionName, type TestDocument, type Variant } from "./package";
import type { TranscriptDocument } from "./academic1/transcript";

export interface SectionOutline {
  minutes: number;
  questions: number;
  parts: number;
}

export interface CatalogueEntry {
  id: string;
  title: string;
  variant: Variant;
  outline: Readonly<Record<SectionName, SectionOutline>>;
  topics: Readonly<Record<SectionName, readonly string[]>>;
  /** The test package; loaded once per test id. */
  load(): Promise<TestDocument>;
  /** The Listening transcript; loaded once per test id. */
  transcript(): Promise<TranscriptDocument>;
  /** The asset path of a media file named in the package. */
  media(name: string): string;
}

/**
 * A section's time under the clock, as every screen shows it: its outline minutes, with
 * Listening's time to check the answers after the last recording.
 */
export function outlineMinutes(entry: Pick<CatalogueEntry, "outline">, section: SectionName): number {
  return entry.outline[section].minutes + reviewMinutes(section, null);
}

/** The sound-check sample played before Listening. */
export const SOUNDCHECK_PATH = "./practice/soundcheck.ogg";

const packages = new Map<string, Promise<TestDocument>>();
const transcripts = new Map<string, Promise<TranscriptDocument>>();

// A failed import is forgotten so that the next request tries again.
function once<T>(cache: Map<string, Promise<T>>, id: string, load: () => Promise<T>): Promise<T> {
  let pending = cache.get(id);
  if (!pending) {
    pending = load();
    cache.set(id, pending);
    pending.catch(() => cache.delete(id));
  }
  return pending;
}

const ACADEMIC_1 = "academic-1";

export const catalogue: readonly CatalogueEntry[] = [
  {
    id: ACADEMIC_1,
    title: "Academic Practice Test 1",
    variant: "academic",
    outline: {
      listening: { minutes: 22, questions: 40, parts: 4 },
      reading: { minutes: 60, questions: 40, parts: 3 },
      writing: { minutes: 60, questions: 2, parts: 2 },
    },
    topics: {
      listening: [
        "Booking a bicycle repair",
        "A new riverside park",
        "A student research project",
        "How honeybees control heat",
      ],
      reading: ["A short history of the pencil", "Cities that breathe", "Does boredom have a purpose?"],
      writing: ["Young people’s leisure time, 2000–2020", "Working from home"],
    },
    load: () => once(packages, ACADEMIC_1, async () => (await import("./academic1/package")).academic1),
    transcript: () => once(transcripts, ACADEMIC_1, async () => (await import("./academic1/transcript")).transcript),
    media: (name) => `./practice/${ACADEMIC_1}/${name}`,
  },
];

/** The catalogue entry of a test id, or undefined for an id the catalogue does not hold. */
export function catalogueEntry(id: string): CatalogueEntry | undefined {
  return catalogue.find((entry) => entry.id === id);
}
