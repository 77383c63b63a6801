// The mark-up of a completion group's context (a form, notes, a summary) and
// of completion prompts: where the gaps stand and how the lines are laid out.

import type { Question, QuestionGroup } from "./package";
import { questionNumbers } from "./package";

export type ContextPiece = { kind: "text"; text: string } | { kind: "gap"; number: number };

export type ContextBlock =
  | { kind: "title"; pieces: ContextPiece[] }
  | { kind: "heading"; pieces: ContextPiece[] }
  | { kind: "line"; pieces: ContextPiece[] }
  | { kind: "list"; items: ContextPiece[][] };

export interface ParsedContext {
  blocks: ContextBlock[];
  /** Question numbers that have a gap in the context, in order of appearance. */
  gaps: number[];
}

const GAP = /\{\{(\d+)\}\}/g;

/** One line cut into literal text and `{{n}}` gaps. */
export function parseLine(line: string): ContextPiece[] {
  const pieces: ContextPiece[] = [];
  let from = 0;
  for (const match of line.matchAll(GAP)) {
    const at = match.index;
    if (at > from) pieces.push({ kind: "text", text: line.slice(from, at) });
    pieces.push({ kind: "gap", number: Number(match[1]) });
    from = at + match[0].length;
  }
  if (from < line.length) pieces.push({ kind: "text", text: line.slice(from) });
  return pieces;
}

export function parseContext(context: string): ParsedContext {
  const blocks: ContextBlock[] = [];
  let list: ContextPiece[][] | null = null;
  for (const raw of context.split("\n")) {
    const line = raw.trimEnd();
    if (line === "") {
      list = null;
      continue;
    }
    if (line.startsWith("- ")) {
      const item = parseLine(line.slice(2));
      if (list) list.push(item);
      else {
        list = [item];
        blocks.push({ kind: "list", items: list });
      }
      continue;
    }
    // Items share a list only when they are consecutive, so any other line
    // ends the running list as well.
    list = null;
    if (line.startsWith("## ")) blocks.push({ kind: "heading", pieces: parseLine(line.slice(3)) });
    else if (line.startsWith("# ")) blocks.push({ kind: "title", pieces: parseLine(line.slice(2)) });
    else blocks.push({ kind: "line", pieces: parseLine(line) });
  }
  const gaps: number[] = [];
  const collect = (pieces: ContextPiece[]): void => {
    for (const piece of pieces) if (piece.kind === "gap") gaps.push(piece.number);
  };
  for (const block of blocks) {
    if (block.kind === "list") block.items.forEach(collect);
    else collect(block.pieces);
  }
  return { blocks, gaps };
}

/** The questions of a completion group that are not answered in a gap of its context. */
export function questionsOutsideContext(group: QuestionGroup, parsed: ParsedContext | null): Question[] {
  const inContext = new Set(parsed?.gaps ?? []);
  return (group.questions ?? []).filter((question) => {
    const numbers = questionNumbers(group, question);
    return numbers.length === 0 || !numbers.every((number) => inContext.has(number));
  });
}

export interface PromptGap {
  /** Text before the gap. */
  before: string;
  /** Text after the gap; further underscore runs are dropped. */
  after: string;
}

const UNDERSCORE_RUN = /_{3,}/;

/**
 * Where a completion prompt's gap stands: at its first run of three or more
 * underscores, or after the whole prompt when it has none.
 */
export function promptGap(prompt: string): PromptGap {
  const match = UNDERSCORE_RUN.exec(prompt);
  if (!match) return { before: prompt, after: "" };
  return {
    before: prompt.slice(0, match.index),
    after: prompt.slice(match.index + match[0].length).replace(/_{3,}/g, ""),
  };
}
