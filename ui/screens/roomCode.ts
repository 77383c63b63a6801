// The room code: "CV-" and four digits. While the student types, only the digits are
// kept, as a compact run of up to four; these are the edits of the four-cell input.

export const ROOM_CODE_DIGITS = 4;
export const ROOM_CODE_PREFIX = "CV-";

/** Upper-cases, drops every non-digit and keeps the first four digits: "cv-48 27" gives "4827". */
export function codeDigits(text: string): string {
  return text
    .toUpperCase()
    .replace(/[^0-9]/g, "")
    .slice(0, ROOM_CODE_DIGITS);
}

export function fullCode(digits: string): string {
  return ROOM_CODE_PREFIX + digits;
}

export function isComplete(digits: string): boolean {
  return /^[0-9]{4}$/.test(digits);
}

export interface CodeEdit {
  readonly value: string;
  /** The cell to focus next, 0 to 3. */
  readonly focus: number;
}

const lastCell = ROOM_CODE_DIGITS - 1;

/**
 * Typing into cell `position`: `cellText` is what the cell holds after the keystroke.
 * A digit the cell held before is taken out first, so typing 9 over the 2 of 1234
 * gives 19. Null when nothing typed was a digit.
 */
export function typeInto(value: string, position: number, cellText: string): CodeEdit | null {
  const held = value[position];
  let typed = cellText;
  if (held !== undefined) {
    const at = typed.indexOf(held);
    if (at >= 0) typed = typed.slice(0, at) + typed.slice(at + 1);
  }
  const digits = typed.replace(/[^0-9]/g, "");
  if (digits === "") return null;
  const kept = value.slice(0, position);
  return {
    value: (kept + digits).slice(0, ROOM_CODE_DIGITS),
    focus: Math.min(kept.length + digits.length, lastCell),
  };
}

/** Clearing cell `position` removes its digit; the digits after it move one place left. */
export function clearCell(value: string, position: number): CodeEdit {
  return { value: value.slice(0, position) + value.slice(position + 1), focus: Math.min(position, lastCell) };
}

/** Backspace removes the cell's digit, or in an empty cell the digit before it, moving there. */
export function backspace(value: string, position: number): CodeEdit {
  if (position < value.length) return clearCell(value, position);
  if (position === 0) return { value, focus: 0 };
  return { value: value.slice(0, position - 1), focus: position - 1 };
}

/** A paste of a whole code fills all four cells; any other paste is typed into the cell. */
export function pasteInto(value: string, position: number, text: string): CodeEdit | null {
  const digits = codeDigits(text);
  if (digits.length === ROOM_CODE_DIGITS) return { value: digits, focus: lastCell };
  return typeInto(value, position, text.replace(/[^0-9]/g, ""));
}
