// The word-level difference between a sentence the student wrote and the examiner's
// stronger version of it. Both sentences are cut into words and whitespace runs, the
// longest common subsequence of the two token lists is kept as "same", and the rest is
// "del" on the before side and "ins" on the after side.
//
// Whitespace between two changed words takes their mark, so "go to" → "goes to" is not
// shown with a struck-through space on its own; whitespace next to unchanged words stays
// unmarked. Neighbouring tokens with the same mark are merged into one run.

export type RunMark = "same" | "del" | "ins";

export interface Run {
  readonly text: string;
  readonly mark: RunMark;
}

export interface RewriteDifference {
  /** The original sentence: "same" and "del" runs. */
  readonly before: readonly Run[];
  /** The improved sentence: "same" and "ins" runs. */
  readonly after: readonly Run[];
}

interface Token {
  readonly text: string;
  mark: RunMark;
}

/** Words and whitespace runs, each a token of its own, in order. */
export function tokenise(sentence: string): string[] {
  return sentence.split(/(\s+)/).filter((token) => token !== "");
}

const isSpace = (token: string): boolean => /^\s+$/.test(token);

/** Lengths of the longest common subsequence of a[i..] and b[j..], filled from the ends. */
function suffixTable(a: readonly string[], b: readonly string[]): (i: number, j: number) => number {
  const width = b.length + 1;
  const table = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i -= 1) {
    for (let j = b.length - 1; j >= 0; j -= 1) {
      table[i * width + j] =
        a[i] === b[j]
          ? table[(i + 1) * width + j + 1]! + 1
          : Math.max(table[(i + 1) * width + j]!, table[i * width + j + 1]!);
    }
  }
  return (i, j) => table[i * width + j]!;
}

/** Gives a whitespace token the mark of its nearest words when both carry the same change. */
function settleWhitespace(tokens: Token[]): void {
  const marks = tokens.map((token) => token.mark);
  tokens.forEach((token, index) => {
    if (!isSpace(token.text)) return;
    let before: RunMark | undefined;
    for (let k = index - 1; k >= 0 && before === undefined; k -= 1) {
      if (!isSpace(tokens[k]!.text)) before = marks[k];
    }
    let after: RunMark | undefined;
    for (let k = index + 1; k < tokens.length && after === undefined; k += 1) {
      if (!isSpace(tokens[k]!.text)) after = marks[k];
    }
    token.mark = before !== undefined && before === after && before !== "same" ? before : "same";
  });
}

function runs(tokens: readonly Token[]): Run[] {
  const merged: Run[] = [];
  for (const token of tokens) {
    const last = merged[merged.length - 1];
    if (last && last.mark === token.mark) merged[merged.length - 1] = { text: last.text + token.text, mark: last.mark };
    else merged.push({ text: token.text, mark: token.mark });
  }
  return merged;
}

export function rewriteDifference(original: string, improved: string): RewriteDifference {
  const a = tokenise(original);
  const b = tokenise(improved);
  const common = suffixTable(a, b);
  const before: Token[] = [];
  const after: Token[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      before.push({ text: a[i]!, mark: "same" });
      after.push({ text: b[j]!, mark: "same" });
      i += 1;
      j += 1;
    } else if (common(i + 1, j) >= common(i, j + 1)) {
      before.push({ text: a[i]!, mark: "del" });
      i += 1;
    } else {
      after.push({ text: b[j]!, mark: "ins" });
      j += 1;
    }
  }
  for (; i < a.length; i += 1) before.push({ text: a[i]!, mark: "del" });
  for (; j < b.length; j += 1) after.push({ text: b[j]!, mark: "ins" });
  settleWhitespace(before);
  settleWhitespace(after);
  return { before: runs(before), after: runs(after) };
}
