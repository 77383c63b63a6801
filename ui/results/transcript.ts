// The transcript card opens at most one part at a time.

/** The part open after pressing the button of part `pressed`: it, or none when it was open. */
export function toggledPart(open: number | null, pressed: number): number | null {
  return open === pressed ? null : pressed;
}
