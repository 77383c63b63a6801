// Keeping a room attempt in step with the centre: re-reading it, starting or resuming a
// section (with the work record made to agree with the centre's answers), uploading
// answers, handing a section or the whole test in, and which section comes next. Every
// request for an attempt goes to the base its room entry was joined at, with the centre
// link's token.

import type { SectionContentMap, SectionName } from "../content/package";
import { findRoom, putRoomAttempt, setRoomContent, updateRoomWork } from "../library/library";
import type { CentreAttempt, RoomEntry, WorkRecord } from "../library/records";
import { EMPTY_WORK } from "../library/records";
import { uuid } from "../library/uuid";
import { isObject } from "../shell/json";
import { wait } from "../shell/wait";
import { UNREACHABLE } from "./answers";
import { NO_LINK, type CentreResult } from "./api";
import { centreTimeToLocal, updateClockOffset } from "./clock";
import { endpoints, type Endpoint, type SaveAnswersBody } from "./endpoints";
import { callCentre, centreLinkReady } from "./link";
import { isAttempt } from "./roomJoin";

const MALFORMED = { ok: false, error: { code: "unknown", message: "", status: 200 } } as const;

/** The first of the attempt's sections, in order, not yet handed in; null when all are. */
export function nextRoomSection(attempt: CentreAttempt): SectionName | null {
  const sections = Array.isArray(attempt.sections) ? attempt.sections : [];
  return sections.find((section) => section.state !== "submitted")?.section ?? null;
}

/** Sends a request for an attempt to its entry's base (the link's base when there is no entry). */
async function attemptCall(entry: RoomEntry | undefined, endpoint: Endpoint): Promise<CentreResult<unknown>> {
  if (entry !== undefined) return callCentre(endpoint, { base: entry.base });
  return callCentre(endpoint);
}

/** Keeps an attempt the centre returned: its deadlines move the clock offset, the entry gets it. */
async function keep(entry: RoomEntry | undefined, attempt: CentreAttempt): Promise<void> {
  updateClockOffset(attempt);
  const base = entry?.base ?? (await centreLinkReady())?.base;
  if (base !== undefined) putRoomAttempt(base, attempt);
}

/**
 * Refusals that say the attempt on the centre has moved on from the copy kept here (a
 * section closed by its deadline or the room, the whole test handed in, an earlier
 * section still open): the screen that got one re-reads the attempt to show it as it is.
 */
export const ATTEMPT_MOVED_ON: ReadonlySet<string> = new Set(["section_closed", "attempt_submitted", "section_order"]);

/** Re-reads the attempt from the centre and stores it. */
export async function refreshAttempt(attemptId: string): Promise<CentreResult<CentreAttempt>> {
  const entry = findRoom(attemptId);
  const result = await attemptCall(entry, endpoints.attempt(attemptId));
  if (!result.ok) return result;
  if (!isAttempt(result.data)) return MALFORMED;
  await keep(entry, result.data);
  return { ok: true, data: result.data };
}

/** The section package of one section from a start reply or a package's list. */
function sectionPackage(value: unknown, section: SectionName): Readonly<Record<string, unknown>> | null {
  return isObject(value) && value.section === section ? value : null;
}

/** The text answers of one section in a package's saved answers. */
function savedAnswers(value: unknown, section: SectionName): Record<string, string> {
  const answers: Record<string, string> = {};
  const own = isObject(value) ? value[section] : undefined;
  if (!isObject(own)) return answers;
  for (const [number, answer] of Object.entries(own)) if (typeof answer === "string") answers[number] = answer;
  return answers;
}

/**
 * The work record of a section being started or resumed, from the local record and
 * what the centre holds: a local record with a newer change than the centre's is kept
 * as it is; otherwise the centre's saved answers win over local ones for the same
 * question, and the record is numbered as far as the centre has accepted.
 */
export function reconcileWork(
  local: WorkRecord | undefined,
  centreSeq: number | null | undefined,
  saved: Readonly<Record<string, string>>,
): WorkRecord {
  const accepted = typeof centreSeq === "number" ? centreSeq : -1;
  const localSeq = local?.seq ?? -1;
  if (local !== undefined && localSeq > accepted) return local;
  return {
    ...EMPTY_WORK,
    ...local,
    answers: { ...local?.answers, ...saved },
    seq: Math.max(accepted, localSeq),
    savedSeq: accepted,
    ...(accepted >= 0 ? { savedAnswers: saved } : {}),
  };
}

/** A room section the centre has started or resumed, ready for the exam screen. */
export interface EnteredSection {
  readonly entry: RoomEntry;
  readonly attempt: CentreAttempt;
  /** The section package as the centre sent it. */
  readonly package: Readonly<Record<string, unknown>>;
  readonly content: SectionContentMap[SectionName];
  /** The reconciled work record, as stored. */
  readonly work: WorkRecord;
  /** The centre's deadline in local time, or null. */
  readonly deadline: number | null;
  /** When the request that brought the package was sent (its media addresses count from then). */
  readonly sentAt: number;
}

/**
 * What starting or resuming a section gave: a centre error code; no section (the
 * centre no longer offers it, and the stored attempt shows why); or the section.
 */
export type RoomSectionEntry =
  { readonly ok: false; readonly code: string } | { readonly ok: true; readonly section: EnteredSection | null };

/**
 * Starts the section on the centre, or resumes it from the package when the stored
 * attempt has it in progress; keeps the attempt, the section's content and the
 * reconciled work record. On failure nothing changes locally.
 */
export async function enterRoomSection(
  attemptId: string,
  section: SectionName,
  now: () => number = Date.now,
): Promise<RoomSectionEntry> {
  const entry = findRoom(attemptId);
  if (entry === undefined) return { ok: false, code: NO_LINK.error.code };
  const sentAt = now();
  const stored = Array.isArray(entry.attempt.sections)
    ? entry.attempt.sections.find((item) => item.section === section)
    : undefined;

  let attempt: unknown;
  let delivered: Readonly<Record<string, unknown>> | null;
  let saved: Record<string, string> = {};
  if (stored?.state === "in_progress") {
    const result = await attemptCall(entry, endpoints.package(attemptId));
    if (!result.ok) return { ok: false, code: result.error.code };
    const data = isObject(result.data) ? result.data : {};
    attempt = data.attempt;
    const sections: unknown[] = Array.isArray(data.sections) ? data.sections : [];
    delivered = sections.map((item) => sectionPackage(item, section)).find((item) => item !== null) ?? null;
    saved = savedAnswers(data.answers, section);
  } else {
    const result = await attemptCall(entry, endpoints.startSection(attemptId, section));
    if (!result.ok) return { ok: false, code: result.error.code };
    const data = isObject(result.data) ? result.data : {};
    attempt = data.attempt;
    delivered = sectionPackage(data.package, section);
  }
  if (!isAttempt(attempt)) return { ok: false, code: MALFORMED.error.code };
  await keep(entry, attempt);
  // The centre no longer offers this section: the sitting screen shows the attempt as it now is.
  if (delivered === null || !isObject(delivered.content)) return { ok: true, section: null };
  const content = delivered.content as unknown as SectionContentMap[SectionName];
  setRoomContent(attemptId, section, content);

  const live = attempt.sections.find((item) => item.section === section);
  const deadline = typeof live?.deadline === "string" ? centreTimeToLocal(live.deadline) : null;
  const work = reconcileWork(findRoom(attemptId)?.work[section], live?.seq, saved);
  updateRoomWork(attemptId, section, () => work);
  return {
    ok: true,
    section: {
      entry: findRoom(attemptId) ?? entry,
      attempt,
      package: delivered,
      content,
      work,
      deadline: deadline !== null && Number.isFinite(deadline) ? deadline : null,
      sentAt,
    },
  };
}

/** Sends the answers of a section to the attempt's centre. */
export async function saveRoomAnswers(attemptId: string, body: SaveAnswersBody): Promise<CentreResult<unknown>> {
  const entry = findRoom(attemptId);
  if (entry === undefined) return NO_LINK;
  return attemptCall(entry, endpoints.saveAnswers(attemptId, body));
}

const SUBMIT_REQUESTS = 4;
const SUBMIT_RETRY_MS = 1200;

/**
 * Hands one section in on the centre (the answers are flushed before): up to four
 * tries, repeated after 1.2, 2.4 and 3.6 s when the centre could not be reached or
 * the time is up; without an attempt from them the attempt is read again. The attempt
 * obtained is stored and returned; null when none came.
 *
 * `settled` is asked before each request whether the centre holds the newest answers
 * (after one more upload when it does not); while it says no, the try sends no
 * hand-in, because a section handed in then would close without those answers. The
 * student's hand-in asks it; at time-up the centre's own deadline has closed the
 * section already, and the hand-in only brings back its state.
 */
export async function handInRoomSection(
  attemptId: string,
  section: SectionName,
  reason: "student" | "time_up",
  pause: (ms: number) => Promise<void> = wait,
  settled: () => Promise<boolean> = () => Promise.resolve(true),
): Promise<CentreAttempt | null> {
  const entry = findRoom(attemptId);
  if (entry === undefined) return null;
  // One hand-in, however many requests it takes.
  const idempotency = uuid();
  for (let request = 1; request <= SUBMIT_REQUESTS; request += 1) {
    if (!(await settled())) {
      if (request < SUBMIT_REQUESTS) await pause(SUBMIT_RETRY_MS * request);
      continue;
    }
    const result = await callCentre(endpoints.submitSection(attemptId, section), { base: entry.base, idempotency });
    if (result.ok) {
      const attempt = isObject(result.data) ? result.data.attempt : undefined;
      if (isAttempt(attempt)) {
        await keep(entry, attempt);
        return attempt;
      }
      break;
    }
    const { code, status } = result.error;
    if (code === "section_not_started" || status === 404) break;
    if (reason !== "time_up" && !UNREACHABLE.has(code)) break;
    if (request < SUBMIT_REQUESTS) await pause(SUBMIT_RETRY_MS * request);
  }
  const read = await refreshAttempt(attemptId);
  return read.ok ? read.data : null;
}

/**
 * Hands the whole test in; on success the stored attempt is the one the centre returned.
 * A reply that cannot be read (not in the contract's shape, or lost on the way) says
 * nothing about whether the centre acted, so the attempt is re-read: when the centre has
 * handed the test in, that is a success, whatever the reply looked like.
 */
export async function submitRoomAttempt(attemptId: string): Promise<CentreResult<CentreAttempt>> {
  const entry = findRoom(attemptId);
  if (entry === undefined) return NO_LINK;
  const result = await attemptCall(entry, endpoints.submitAttempt(attemptId));
  const attempt = result.ok && isObject(result.data) ? result.data.attempt : undefined;
  if (isAttempt(attempt)) {
    await keep(entry, attempt);
    return { ok: true, data: attempt };
  }
  const failure: CentreResult<CentreAttempt> = result.ok ? MALFORMED : result;
  if (!result.ok && !UNREACHABLE.has(result.error.code)) return failure;
  const read = await refreshAttempt(attemptId);
  return read.ok && read.data.status !== "in_progress" ? read : failure;
}
