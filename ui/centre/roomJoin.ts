// Rooms: the room code and its four-cell input rules, the two centre calls behind the
// room screen (lookup and join), and the short time form of the room's window.

import { putRoomAttempt } from "../library/library";
import type { CentreAttempt, CentreRoom, RoomEntry } from "../library/records";
import { feedbackLanguage as feedbackLanguageStore } from "../shell/prefs";
import { fmt, LOCALE_TAGS, type Lang, type Messages } from "../shell/i18n";
import { formatBand } from "../content/bands";
import { isObject } from "../shell/json";
import type { CentreResult } from "./api";
import { centreTimeToLocal, updateClockOffset } from "./clock";
import { endpoints } from "./endpoints";
import { callCentre, currentCentreLink } from "./link";

export const CODE_PREFIX = "CV-";
export const CODE_DIGITS = 4;

/** Upper case, digits only, the first four: "cv-48 27" gives "4827", "48" stays "48". */
export function roomDigits(text: string): string {
  return text.toUpperCase().replace(/\D/g, "").slice(0, CODE_DIGITS);
}

export function fullRoomCode(digits: string): string {
  return CODE_PREFIX + digits;
}

/** The value of the code input and the cell that gets the focus after a change. */
export interface CodeEdit {
  readonly value: string;
  readonly focus: number;
}

const lastCell = CODE_DIGITS - 1;

function digitsOf(text: string): string {
  return text.replace(/\D/g, "");
}

/**
 * Typing into cell `position`: `content` is what the cell holds now and `previous` the
 * digit it held before. The first `position` digits are kept and the typed ones follow.
 * Returns null when nothing with a digit was typed.
 */
export function typeIntoCell(value: string, position: number, content: string, previous = ""): CodeEdit | null {
  let typed = content;
  if (previous !== "") {
    const at = typed.indexOf(previous);
    if (at >= 0) typed = typed.slice(0, at) + typed.slice(at + previous.length);
  }
  const digits = digitsOf(typed);
  if (digits === "") return null;
  const next = (value.slice(0, position) + digits).slice(0, CODE_DIGITS);
  return { value: next, focus: Math.min(position + digits.length, lastCell) };
}

/** Clearing a cell removes its digit; the digits after it move one place left. */
export function clearCell(value: string, position: number): CodeEdit {
  return { value: value.slice(0, position) + value.slice(position + 1), focus: position };
}

/** Backspace: in a cell with a digit it removes it; in an empty cell, the digit before, and moves there. */
export function backspaceInCell(value: string, position: number): CodeEdit {
  if (position < value.length) return clearCell(value, position);
  if (position === 0) return { value, focus: 0 };
  return { value: value.slice(0, position - 1) + value.slice(position), focus: position - 1 };
}

/** Pasting: a whole code fills every cell; otherwise its digits are typed into the cell. */
export function pasteIntoCell(value: string, position: number, pasted: string): CodeEdit | null {
  const whole = roomDigits(pasted);
  if (whole.length === CODE_DIGITS) return { value: whole, focus: lastCell };
  return typeIntoCell(value, position, pasted);
}

/** The room lookup: the room, this student's attempt in it or null, and whether joining is possible. */
export interface RoomLookup {
  readonly room: CentreRoom;
  readonly attempt: CentreAttempt | null;
  readonly can_join: boolean;
  readonly reason: string | null;
}

/** An attempt object as the centre sends it: at least its id. */
export function isAttempt(value: unknown): value is CentreAttempt {
  return isObject(value) && typeof value.id === "string";
}

function readLookup(data: unknown): RoomLookup | null {
  if (!isObject(data) || !isObject(data.room)) return null;
  return {
    room: data.room as unknown as CentreRoom,
    attempt: isAttempt(data.attempt) ? data.attempt : null,
    can_join: data.can_join === true,
    reason: typeof data.reason === "string" ? data.reason : null,
  };
}

/** Looks a room up; an attempt found in it is stored as a room entry. */
export async function lookupRoom(code: string): Promise<CentreResult<RoomLookup>> {
  const result = await callCentre(endpoints.room(code));
  if (!result.ok) return result;
  const lookup = readLookup(result.data);
  if (lookup === null) return { ok: false, error: { code: "unknown", message: "", status: 200 } };
  const link = currentCentreLink();
  if (lookup.attempt !== null && link !== null) {
    updateClockOffset(lookup.attempt);
    putRoomAttempt(link.base, lookup.attempt);
  }
  return { ok: true, data: lookup };
}

/** Joins a room with the feedback language in effect and, when given, the trimmed name. */
export async function joinRoom(code: string, name: string): Promise<CentreResult<CentreAttempt>> {
  const trimmed = name.trim();
  const body = { feedback_language: feedbackLanguageStore.get(), ...(trimmed !== "" ? { name: trimmed } : {}) };
  const result = await callCentre<unknown>(endpoints.join(code, body));
  if (!result.ok) return result;
  const attempt = isObject(result.data) ? result.data.attempt : undefined;
  const link = currentCentreLink();
  if (!isAttempt(attempt) || link === null) return { ok: false, error: { code: "unknown", message: "", status: 200 } };
  putRoomAttempt(link.base, attempt);
  return { ok: true, data: attempt };
}

const two = (n: number): string => String(n).padStart(2, "0");

const dayMonth = new Map<string, Intl.DateTimeFormat>();

/** The two halves of the short time form: the date (none today) and the 24-hour time. */
export interface ShortTimeParts {
  readonly date: string | null;
  readonly time: string;
}

export function shortTimeParts(lang: Lang, local: number, now: number = Date.now()): ShortTimeParts {
  const at = new Date(local);
  const today = new Date(now);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}`;
  if (
    at.getFullYear() === today.getFullYear() &&
    at.getMonth() === today.getMonth() &&
    at.getDate() === today.getDate()
  )
    return { date: null, time };
  if (lang === "uz") return { date: `${at.getDate()}.${two(at.getMonth() + 1)}`, time };
  const tag = LOCALE_TAGS[lang];
  let format = dayMonth.get(tag);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(tag, { day: "numeric", month: "short" });
    dayMonth.set(tag, format);
  }
  return { date: format.format(at), time };
}

/**
 * The short time form: "14:05" today; otherwise the date and the time, "5.03, 14:05" in
 * Uzbek and the locale's day and abbreviated month in Russian and English.
 */
export function shortTime(lang: Lang, local: number, now: number = Date.now()): string {
  const { date, time } = shortTimeParts(lang, local, now);
  return date === null ? time : `${date}, ${time}`;
}

/** A centre time in the short form, corrected by the server clock offset. */
export function shortCentreTime(lang: Lang, iso: string, now: number = Date.now()): string {
  const local = centreTimeToLocal(iso);
  return Number.isFinite(local) ? shortTime(lang, local, now) : "—";
}

/**
 * The note of a room that opens later. A sentence that reads well with a time alone
 * ("opens at 14:05") reads badly with a date in front of it, so a later day has a
 * sentence of its own with the date and the time apart.
 */
export function opensNote(m: Pick<Messages, "room">, lang: Lang, opensAt: string, now: number = Date.now()): string {
  const local = centreTimeToLocal(opensAt);
  if (!Number.isFinite(local)) return fmt(m.room.opensAt, { time: "—" });
  const { date, time } = shortTimeParts(lang, local, now);
  return date === null ? fmt(m.room.opensAt, { time }) : fmt(m.room.opensOn, { date, time });
}

export type RecentChip =
  { readonly kind: "inProgress" } | { readonly kind: "band"; readonly band: string } | { readonly kind: "awaiting" };

/** The chip of a row under "Your rooms". */
export function recentChip(entry: RoomEntry): RecentChip {
  const attempt = entry.attempt;
  if (attempt?.status === "in_progress") return { kind: "inProgress" };
  const overall = isObject(attempt?.results) ? attempt.results.overall : undefined;
  const band = isObject(overall) ? overall.band : undefined;
  if (typeof band === "number") return { kind: "band", band: formatBand(band) };
  return { kind: "awaiting" };
}

/** The first six room entries, newest joined first. */
export function recentRooms(rooms: readonly RoomEntry[]): readonly RoomEntry[] {
  return rooms.slice(0, 6);
}
