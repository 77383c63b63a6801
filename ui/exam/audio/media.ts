// The media table of a practice section. A recording is fetched from the assets once
// and played from an in-memory object address, kept per asset path for the rest of
// the run, so a section started again (or the next attempt) plays without fetching.
// Images are shown from their asset paths. A medium that fails is served afresh.

import { catalogueEntry, type CatalogueEntry } from "../../content/catalogue";
import { questionBlocks, type SectionContent } from "../../content/package";
import type { MediaRepair, MediaTable } from "../runtime";

/** The little of a fetch answer that is read here. */
export interface FetchedAsset {
  readonly ok: boolean;
  blob(): Promise<Blob>;
}

export interface PracticeMediaDeps {
  readonly fetch: (path: string) => Promise<FetchedAsset>;
  /** An object address for the bytes of a blob. */
  readonly toAddress: (blob: Blob) => string;
  /** Lets an object address go. */
  readonly release: (address: string) => void;
}

const RECORDING = /\.(ogg|mp3|m4a|wav|aac)$/i;

/** Whether a media name is a recording (fetched into memory) rather than an image. */
export function isRecording(name: string): boolean {
  return RECORDING.test(name);
}

/** Media names of a section's content: each part's recording and each passage or task image. */
export function mediaNames(content: SectionContent): string[] {
  const names: string[] = [];
  for (const block of questionBlocks(content)) {
    if ("audio" in block && typeof block.audio === "string") names.push(block.audio);
    if ("image" in block && typeof block.image === "string") names.push(block.image);
  }
  if ("tasks" in content && Array.isArray(content.tasks)) {
    for (const task of content.tasks) if (typeof task.image === "string") names.push(task.image);
  }
  return names;
}

export function createPracticeMedia(deps: PracticeMediaDeps) {
  const kept = new Map<string, string>();
  const pending = new Map<string, Promise<string>>();

  async function fetchInto(path: string): Promise<string> {
    try {
      const answer = await deps.fetch(path);
      if (!answer.ok) return path;
      const address = deps.toAddress(await answer.blob());
      const before = kept.get(path);
      kept.set(path, address);
      if (before !== undefined && before !== address) deps.release(before);
      return address;
    } catch {
      return path;
    }
  }

  /**
   * The playable address of a recording's asset path: the kept object address, or a
   * new one from fetched bytes; the asset path itself when fetching fails. `fresh`
   * fetches again and replaces the kept address.
   */
  function recording(path: string, fresh = false): Promise<string> {
    if (!fresh) {
      const address = kept.get(path);
      if (address !== undefined) return Promise.resolve(address);
    }
    let running = pending.get(path);
    if (running === undefined || fresh) {
      running = fetchInto(path);
      const mine = running;
      pending.set(path, mine);
      void mine.finally(() => {
        if (pending.get(path) === mine) pending.delete(path);
      });
    }
    return running;
  }

  /** The section's media table: recordings fetched into memory (all at once), images by asset path. */
  async function table(entry: Pick<CatalogueEntry, "media">, content: SectionContent): Promise<MediaTable> {
    const names = mediaNames(content);
    const addresses = await Promise.all(
      names.map((name) => (isRecording(name) ? recording(entry.media(name)) : Promise.resolve(entry.media(name)))),
    );
    return Object.fromEntries(names.map((name, index) => [name, addresses[index] ?? entry.media(name)]));
  }

  /** A recording is fetched again (afresh when an address failed); anything else gets its asset path. */
  function repair(entry: Pick<CatalogueEntry, "media">): MediaRepair {
    return async (name, failed) => {
      const path = entry.media(name);
      if (!isRecording(name)) return path;
      return recording(path, failed !== undefined && failed !== null);
    };
  }

  return {
    table,
    repair,
    /** The asset paths whose recordings are held in memory (for measuring and tests). */
    keptPaths: (): string[] => [...kept.keys()],
  };
}

export type PracticeMedia = ReturnType<typeof createPracticeMedia>;

/** The run's practice media: fetched from the page's own assets. */
export const practiceMedia = createPracticeMedia({
  fetch: (path) => fetch(path),
  toAddress: (blob) => URL.createObjectURL(blob),
  release: (address) => URL.revokeObjectURL(address),
});

/**
 * Fetches a practice test's recordings ahead of its Listening start, while the sitting
 * screen is shown; whatever fails here is tried again when the section starts.
 */
export async function prefetchRecordings(
  testId: string,
  media: PracticeMedia = practiceMedia,
  find: (testId: string) => CatalogueEntry | undefined = catalogueEntry,
): Promise<void> {
  const entry = find(testId);
  if (!entry) return;
  try {
    const document = await entry.load();
    if (document.listening) await media.table(entry, document.listening);
  } catch {
    // The start fetches again.
  }
}
