// The practice tests built into the application: every test whose source is in
// assets/practice/ (see ARCHITECTURE.md, "Adding a practice test"). Each entry
// describes its test for the catalogue screen and loads the test package and the
// transcript, which are separate modules fetched on first use and then kept for
// the rest of the run.

import { practiceTests } from "virtual:practice-tests";
import { reviewMinutes, type SectionName, type TestDocument, type Variant } from "./package";
import type { TranscriptDocument } from "./transcript";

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

interface Card {
  id: string;
  title: string;
  variant: Variant;
  outline: Record<SectionName, SectionOutline>;
  topics: Record<SectionName, string[]>;
}

export const catalogue: readonly CatalogueEntry[] = practiceTests.map((test) => {
  const card = test.card as Card;
  return {
    ...card,
    load: () => once(packages, card.id, async () => (await test.load()).default as TestDocument),
    transcript: () =>
      once(transcripts, card.id, async () => {
        const { transcript } = (await test.companion()).default as { transcript?: TranscriptDocument };
        return transcript ?? { parts: [] };
      }),
    media: (name) => `./practice/${card.id}/${name}`,
  };
});

/** The catalogue entry of a test id, or undefined for an id the catalogue does not hold. */
export function catalogueEntry(id: string): CatalogueEntry | undefined {
  return catalogue.find((entry) => entry.id === id);
}
