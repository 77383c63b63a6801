// The colour of each kind of Writing issue in both themes: the marks, swatches and bars
// of the feedback report on screen, and the printed report, which uses the light theme's.

import type { IssueType } from "../centre/assessment";
import type { Theme } from "../shell/prefs";

export const ISSUE_COLOURS: Readonly<Record<Theme, Readonly<Record<IssueType, string>>>> = {
  light: {
    grammar: "#c0392b",
    vocabulary: "#b7791f",
    spelling: "#c2417a",
    punctuation: "#6f7d1f",
    style: "#a85a27",
    coherence: "#3d7d4c",
    task: "#8d4f9e",
  },
  dark: {
    grammar: "#f0806d",
    vocabulary: "#e5b052",
    spelling: "#ec82b1",
    punctuation: "#b9c457",
    style: "#ec9b62",
    coherence: "#8fca8f",
    task: "#c99ad6",
  },
};

/** A theme's issue colours as the custom properties `--grammar`, `--vocabulary`, … of a style attribute. */
export function issueColourProperties(theme: Theme): string {
  return Object.entries(ISSUE_COLOURS[theme])
    .map(([type, colour]) => `--${type}: ${colour}`)
    .join("; ");
}
