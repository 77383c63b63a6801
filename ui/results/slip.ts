// Whether a wrong gap-fill answer was a spelling slip of the key rather than a wrong word:
// the answer, compared as marking compares it, is one or two letters off an accepted form.
// Short keys allow less ("cat" and "dog" are different words, not a slip): one letter off
// from three letters on, two letters off from five letters on. A swap of two neighbouring
// letters ("thier") counts as one letter off. Answers or keys with digits are numbers, and
// a digit off is a wrong number, never a slip.

import levenshtein from "damerau-levenshtein";
import { acceptedForms, normaliseCompletion } from "../content/marking";

const DIGIT = /\d/;

/** The most letters a key of this length may be off for a slip; 0 when none. */
export function allowedSlip(keyLength: number): number {
  if (keyLength >= 5) return 2;
  if (keyLength >= 3) return 1;
  return 0;
}

/** True when a wrong answer is one or two letters off one of the accepted answers. */
export function isSpellingSlip(answer: string, accepted: readonly string[]): boolean {
  const given = normaliseCompletion(answer);
  if (given === "" || DIGIT.test(given)) return false;
  for (const entry of accepted) {
    for (const form of acceptedForms(entry)) {
      if (DIGIT.test(form)) continue;
      const letters = Array.from(form.replace(/[\s'-]/g, "")).length;
      const steps = levenshtein(given, form).steps;
      if (steps >= 1 && steps <= allowedSlip(letters)) return true;
    }
  }
  return false;
}
