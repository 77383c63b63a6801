// The media of room sections: the signed addresses a section package carries, the
// recordings and images downloaded through the host into local object addresses, and
// the progress of preparing a section. Everything lasts for the run: a medium is
// downloaded once per attempt and name, and addresses are fetched afresh only when
// they are about to expire or a download fails.

import type { MediaRecord, SectionName } from "../content/package";
import { findRoom } from "../library/library";
import { bridge } from "../shell/bridge";
import { readonly, writable, type Readable } from "../shell/store";
import { isObject } from "../shell/json";
import { wait } from "../shell/wait";
import type { CentreResult } from "./api";
import { endpoints } from "./endpoints";
import { callCentre } from "./link";

const DEFAULT_EXPIRY_S = 3600;
const MAX_MARGIN_S = 60;
const RETRY_AFTER_MS = 1500;

/** The media addresses of one attempt section. */
export interface MediaLinks {
  readonly links: Readonly<Record<string, MediaRecord>>;
  /** Grows with every set of links received. */
  readonly generation: number;
  /** Local time until which the addresses may be used. */
  readonly validUntil: number;
}

export interface MediaProgress {
  readonly done: number;
  readonly total: number;
}

export interface RoomMediaDeps {
  /** The attempt's package (the data of the `package` endpoint). */
  readonly requestPackage: (attemptId: string) => Promise<CentreResult<unknown>>;
  /** The bytes at a media address (the host's media download); fails when they cannot be had. */
  readonly fetchBytes: (url: string) => Promise<ArrayBuffer>;
  readonly toAddress: (blob: Blob) => string;
  readonly release: (address: string) => void;
  readonly now: () => number;
  readonly wait: (ms: number) => Promise<void>;
}

/** How long links received at `sentAt` may be used: their lifetime less a margin of at most a minute. */
export function linksValidUntil(expiresIn: unknown, sentAt: number): number {
  const expiry =
    typeof expiresIn === "number" && Number.isFinite(expiresIn) && expiresIn > 0 ? expiresIn : DEFAULT_EXPIRY_S;
  const margin = Math.min(MAX_MARGIN_S, expiry / 10);
  return sentAt + (expiry - margin) * 1000;
}

/** The well-formed entries of a package's media table. */
function mediaRecords(value: unknown): Record<string, MediaRecord> {
  const records: Record<string, MediaRecord> = {};
  if (!isObject(value)) return records;
  for (const [name, record] of Object.entries(value)) {
    if (isObject(record) && typeof record.url === "string")
      records[name] = {
        url: record.url,
        content_type: typeof record.content_type === "string" ? record.content_type : "",
      };
  }
  return records;
}

const key = (...parts: string[]): string => JSON.stringify(parts);

export function createRoomMedia(deps: RoomMediaDeps) {
  let generations = 0;
  const links = new Map<string, MediaLinks>();
  const refreshing = new Map<string, Promise<MediaLinks | null>>();
  const addresses = new Map<string, string>();
  const fetching = new Map<string, Promise<string | null>>();
  const repairs = new Map<string, Promise<string | null>>();
  const progress = writable<MediaProgress | null>(null);

  const valid = (found: MediaLinks | null | undefined): found is MediaLinks =>
    found !== null && found !== undefined && found.validUntil > deps.now();

  /** Keeps the links of a section package received for a request sent at `sentAt`. */
  function receive(attemptId: string, section: SectionName, pkg: unknown, sentAt: number): MediaLinks {
    const value = isObject(pkg) ? pkg : {};
    generations += 1;
    const received: MediaLinks = {
      links: mediaRecords(value.media),
      generation: generations,
      validUntil: linksValidUntil(value.media_expires_in, sentAt),
    };
    links.set(key(attemptId, section), received);
    return received;
  }

  async function requestLinks(attemptId: string, section: SectionName): Promise<MediaLinks | null> {
    const sentAt = deps.now();
    const result = await deps.requestPackage(attemptId).catch(() => null);
    if (result === null || !result.ok || !isObject(result.data)) return null;
    const sections: unknown[] = Array.isArray(result.data.sections) ? result.data.sections : [];
    const found = sections.find((item) => isObject(item) && item.section === section);
    return found === undefined ? null : receive(attemptId, section, found, sentAt);
  }

  /**
   * Fresh links for a caller that holds links of generation `held`: newer valid ones
   * already received, or those of one package request shared by all who ask meanwhile.
   */
  function refresh(attemptId: string, section: SectionName, held: number): Promise<MediaLinks | null> {
    const cached = links.get(key(attemptId, section));
    if (valid(cached) && cached.generation > held) return Promise.resolve(cached);
    const k = key(attemptId, section);
    let running = refreshing.get(k);
    if (running === undefined) {
      running = requestLinks(attemptId, section);
      const mine = running;
      refreshing.set(k, mine);
      void mine.finally(() => {
        if (refreshing.get(k) === mine) refreshing.delete(k);
      });
    }
    return running;
  }

  async function download(found: MediaLinks | null, name: string): Promise<string | null> {
    if (!valid(found)) return null;
    const record = found.links[name];
    if (record === undefined) return null;
    try {
      const bytes = await deps.fetchBytes(record.url);
      return deps.toAddress(new Blob([bytes], record.content_type ? { type: record.content_type } : {}));
    } catch {
      return null;
    }
  }

  /** Downloads a medium: with the links at hand (fresh ones when forced), then fresh ones, then once more after a pause. */
  async function fetchMedium(
    attemptId: string,
    section: SectionName,
    name: string,
    forced: boolean,
  ): Promise<string | null> {
    const cached = links.get(key(attemptId, section));
    let used: MediaLinks | null =
      valid(cached) && !forced ? cached : await refresh(attemptId, section, cached?.generation ?? 0);
    let address = await download(used, name);
    if (address === null && !forced) {
      used = await refresh(attemptId, section, used?.generation ?? 0);
      address = await download(used, name);
    }
    if (address === null) {
      await deps.wait(RETRY_AFTER_MS);
      const held = used?.generation ?? 0;
      if (!valid(used)) used = await refresh(attemptId, section, held);
      address = await download(used, name);
    }
    if (address !== null) {
      const k = key(attemptId, name);
      const before = addresses.get(k);
      addresses.set(k, address);
      if (before !== undefined && before !== address) deps.release(before);
    }
    return address;
  }

  /**
   * The local address of a medium of a section: the one made earlier in the run, or a
   * new download (one at a time per medium); null when it cannot be had.
   */
  function medium(attemptId: string, section: SectionName, name: string, forced = false): Promise<string | null> {
    const k = key(attemptId, name);
    if (!forced) {
      const kept = addresses.get(k);
      if (kept !== undefined) return Promise.resolve(kept);
      const running = fetching.get(k);
      if (running !== undefined) return running;
    }
    const run = fetchMedium(attemptId, section, name, forced);
    fetching.set(k, run);
    void run.finally(() => {
      if (fetching.get(k) === run) fetching.delete(k);
    });
    return run;
  }

  /** The section whose links name the medium, for callers that know only the attempt. */
  function sectionOf(attemptId: string, name: string): SectionName | null {
    for (const section of ["listening", "reading", "writing"] as const) {
      if (links.get(key(attemptId, section))?.links[name] !== undefined) return section;
    }
    return null;
  }

  /**
   * Takes a section package's links, received for a request sent at `sentAt`, and
   * downloads all its media at once, counting them in the progress; the media table
   * holds the local addresses of those that came.
   */
  async function prepare(
    attemptId: string,
    section: SectionName,
    pkg: unknown,
    sentAt: number,
  ): Promise<Record<string, string>> {
    const names = Object.keys(receive(attemptId, section, pkg, sentAt).links);
    progress.set({ done: 0, total: names.length });
    const fetched = await Promise.all(
      names.map((name) =>
        medium(attemptId, section, name).finally(() =>
          progress.update((value) => (value === null ? value : { ...value, done: value.done + 1 })),
        ),
      ),
    );
    progress.set(null);
    const table: Record<string, string> = {};
    names.forEach((name, index) => {
      const address = fetched[index];
      if (address !== null && address !== undefined) table[name] = address;
    });
    return table;
  }

  /**
   * A new address for a medium whose address failed to play or show: one repair at a
   * time per medium; when someone has repaired it already, their address; otherwise
   * the broken one is let go and the medium downloaded again with fresh links.
   */
  function repair(
    attemptId: string,
    section: SectionName,
    name: string,
    failed?: string | null,
  ): Promise<string | null> {
    const k = key(attemptId, name);
    const running = repairs.get(k);
    if (running !== undefined) return running;
    const kept = addresses.get(k);
    if (kept !== undefined && kept !== failed) return Promise.resolve(kept);
    if (kept !== undefined) {
      addresses.delete(k);
      deps.release(kept);
    }
    const run = medium(attemptId, section, name, true);
    repairs.set(k, run);
    void run.finally(() => {
      if (repairs.get(k) === run) repairs.delete(k);
    });
    return run;
  }

  /**
   * The local address of one medium of an attempt, by the name its content uses: the
   * one made earlier in the run, else downloaded now with the attempt's links; null
   * when the attempt has no links for it or it cannot be had.
   */
  function roomMedium(attemptId: string, name: string): Promise<string | null> {
    const kept = addresses.get(key(attemptId, name));
    if (kept !== undefined) return Promise.resolve(kept);
    const section = sectionOf(attemptId, name);
    return section === null ? Promise.resolve(null) : medium(attemptId, section, name);
  }

  return {
    prepare,
    repair,
    roomMedium,
    /** The preparation of a section's media: {done, total} while it runs, else null. */
    progress: readonly(progress) as Readable<MediaProgress | null>,
  };
}

export type RoomMedia = ReturnType<typeof createRoomMedia>;

/** The run's room media: packages from the attempt's centre, bytes through the host. */
export const roomMedia = createRoomMedia({
  requestPackage: (attemptId) => {
    const entry = findRoom(attemptId);
    return callCentre(endpoints.package(attemptId), entry ? { base: entry.base } : {});
  },
  fetchBytes: (url) => bridge().media(url),
  toAddress: (blob) => URL.createObjectURL(blob),
  release: (address) => URL.revokeObjectURL(address),
  now: () => Date.now(),
  wait,
});

/** The preparation of a room section's media, shown by the sitting screen. */
export const roomMediaProgress: Readable<MediaProgress | null> = roomMedia.progress;

/**
 * The local object address of one medium of a room attempt (by the name its content
 * uses), downloaded once per run; null when it cannot be had.
 */
export const roomMedium = (attemptId: string, name: string): Promise<string | null> =>
  roomMedia.roomMedium(attemptId, name);
