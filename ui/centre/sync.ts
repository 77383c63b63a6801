// Keeping a room attempt in step with the centre: re-reading it, starting or resuming a
// section, handing the whole test in, and which section comes next. Every request for
// an attempt goes to the base its room entry was joined at, with the centre link's token.

import type { SectionContentMap, SectionName } from "../content/package";
import { findRoom, putRoomAttempt, setRoomContent } from "../library/library";
import type { CentreAttempt, RoomEntry } from "../library/records";
import { NO_LINK, type CentreResult } from "./api";
import { updateClockOffset } from "./clock";
import { endpoints, type Endpoint } from "./endpoints";
import { callCentre, centreLinkReady } from "./link";
import { isAttempt, isObject } from "./rooms";

/**
 * The outcome of a section start. On success the section runs on the centre; `notice`
 * says why the exam screen did not open on it.
 */
export type RoomSectionStart =
  { readonly ok: true; readonly notice?: RoomStartNotice } | { readonly ok: false; readonly code: string };

/** "exam_unavailable": the centre started the section, but this build cannot sit room sections yet. */
export type RoomStartNotice = "exam_unavailable";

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

/**
 * Starts the section on the centre, or resumes it when the stored attempt has it in
 * progress, and keeps the attempt and the section's content. Failures carry the
 * centre's error code; nothing changes locally then.
 */
export async function startRoomSection(attemptId: string, section: SectionName): Promise<RoomSectionStart> {
  const entry = findRoom(attemptId);
  if (entry === undefined) return { ok: false, code: NO_LINK.error.code };
  const stored = Array.isArray(entry.attempt.sections)
    ? entry.attempt.sections.find((item) => item.section === section)
    : undefined;

  let attempt: unknown;
  let delivered: Readonly<Record<string, unknown>> | null;
  if (stored?.state === "in_progress") {
    const result = await attemptCall(entry, endpoints.package(attemptId));
    if (!result.ok) return { ok: false, code: result.error.code };
    const data = isObject(result.data) ? result.data : {};
    attempt = data.attempt;
    const sections: unknown[] = Array.isArray(data.sections) ? data.sections : [];
    delivered = sections.map((item) => sectionPackage(item, section)).find((item) => item !== null) ?? null;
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
  if (delivered === null) return { ok: true };
  if (isObject(delivered.content))
    setRoomContent(attemptId, section, delivered.content as unknown as SectionContentMap[typeof section]);
  // FIXME: the exam screen does not run room sections yet (media download, answer
  // uploads and the centre's deadline); the section is started on the centre, and the
  // sitting screen tells the student that it cannot be sat here.
  return { ok: true, notice: "exam_unavailable" };
}

/** Hands the whole test in; on success the stored attempt is the one the centre returned. */
export async function submitRoomAttempt(attemptId: string): Promise<CentreResult<CentreAttempt>> {
  const entry = findRoom(attemptId);
  if (entry === undefined) return NO_LINK;
  const result = await attemptCall(entry, endpoints.submitAttempt(attemptId));
  if (!result.ok) return result;
  const attempt = isObject(result.data) ? result.data.attempt : undefined;
  if (!isAttempt(attempt)) return MALFORMED;
  await keep(entry, attempt);
  return { ok: true, data: attempt };
}
