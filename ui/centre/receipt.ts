// The hand-in receipt of a room section, and the answers that did not reach the centre.
//
// The receipt says what the centre acknowledged when the section was handed in: how
// many answers, when, and a short code that the student can read out to the teacher.
// The code is the first eight hexadecimal digits of the SHA-256 of the canonical JSON
// (object members sorted by key, no spaces) of {answers, seq}: the answers of the last
// change the centre accepted and that change's number. The centre computes the same
// code from what it stored, so the two can be compared.

import type { SectionName } from "../content/package";
import type { HandInReceipt, RoomEntry, WorkRecord } from "../library/records";

/**
 * JSON with every object's members sorted by key (in UTF-16 code-unit order) and no
 * white space. The members are written one by one because the language's own writer
 * puts integer-like keys ("1", "2", "10") first in numeric order.
 */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map((item) => canonicalJson(item)).join(",")}]`;
  if (typeof value === "object" && value !== null) {
    const record = value as Readonly<Record<string, unknown>>;
    const members = Object.keys(record)
      .filter((key) => record[key] !== undefined)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonicalJson(record[key])}`);
    return `{${members.join(",")}}`;
  }
  return JSON.stringify(value) ?? "null";
}

/** The receipt code of a set of answers accepted under a change number. */
export async function receiptCode(answers: Readonly<Record<string, string>>, seq: number): Promise<string> {
  const bytes = new TextEncoder().encode(canonicalJson({ answers, seq }));
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest.subarray(0, 4), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** The answers the centre last accepted, as far as this computer knows them. */
export function acknowledgedAnswers(work: WorkRecord): Readonly<Record<string, string>> {
  if (work.savedAnswers !== undefined) return work.savedAnswers;
  // A record from before the accepted answers were kept: they are the current ones once all was accepted.
  return (work.seq ?? 0) <= (work.savedSeq ?? -1) ? work.answers : {};
}

const given = (answer: string | undefined): boolean => answer !== undefined && answer.trim() !== "";

/** The receipt of a section handed in at `at`, from its stored work record. */
export async function makeReceipt(work: WorkRecord, at: number): Promise<HandInReceipt> {
  const answers = acknowledgedAnswers(work);
  const seq = work.savedSeq ?? -1;
  return {
    answers: Object.values(answers).filter((answer) => given(answer)).length,
    seq,
    at,
    code: seq >= 0 ? await receiptCode(answers, seq) : null,
  };
}

/**
 * The question (or task) numbers, ascending, whose answer on this computer differs
 * from the one the centre accepted: the answers that did not reach it.
 */
export function unreachedNumbers(work: WorkRecord): readonly string[] {
  const acknowledged = acknowledgedAnswers(work);
  return Object.keys(work.answers)
    .filter((number) => (work.answers[number] ?? "") !== (acknowledged[number] ?? ""))
    .sort((a, b) => Number(a) - Number(b));
}

/** The receipts of a room attempt's sections, in the attempt's order. */
export function receiptsOf(
  entry: RoomEntry,
): readonly { readonly section: SectionName; readonly receipt: HandInReceipt }[] {
  const sections = Array.isArray(entry.attempt.sections) ? entry.attempt.sections : [];
  return sections.flatMap((item) => {
    const receipt = entry.work[item.section as SectionName]?.receipt;
    return receipt ? [{ section: item.section, receipt }] : [];
  });
}
