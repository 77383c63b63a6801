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

interface KeyForm {
  readonly form: string;
  /** The most letters an answer may be off the form for a slip. */
  readonly allowed: number;
}

// A test's keys come back in every attempt of it, so each is worked out once.
const keyForms = new Map<string, readonly KeyForm[]>();

function formsOf(entry: string): readonly KeyForm[] {
  let forms = keyForms.get(entry);
  if (!forms) {
    forms = acceptedForms(entry)
      .filter((form) => !DIGIT.test(form))
      .map((form) => ({ form, allowed: allowedSlip(Array.from(form.replace(/[\s'-]/g, "")).length) }));
    keyForms.set(entry, forms);
  }
  return forms;
}

/** True when a wrong answer is one or two letters off one of the accepted answers. */
export function isSpellingSlip(answer: string, accepted: readonly string[]): boolean {
  const given = normaliseCompletion(answer);
  if (given === "" || DIGIT.test(given)) return false;
  for (const entry of accepted) {
    for (const { form, allowed } of formsOf(entry)) {
      // More letters apart in length than allowed is never a slip; no need to count.
      if (Math.abs(form.length - given.length) > allowed) continue;
      const steps = levenshtein(given, form).steps;
      if (steps >= 1 && steps <= allowed) return true;
    }
  }
  return false;
}
