// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { normaliseAssessment } from "../centre/assessment";
import { tick } from "svelte";
import { loadLanguage } from "../shell/i18n";
import { updatePrefs } from "../shell/prefs";
import { ISSUE_COLOURS } from "./issueColours";
import type { ResultSummary } from "./summary";
import WritingReport from "./WritingReport.svelte";
import WritingTab from "./WritingTab.svelte";

const TEXT = "Teh city grow fast.\n\nMany <b>people</b> moves there. Teh end.";
const RESULT = normaliseAssessment(
  {
    model: "examiner-2-1",
    overall: { band: 6.5, summary: "A clear answer." },
    word_count: { count: 212, minimum: 250, ok: false },
    criteria: [{ key: "task_response", score: 6.5, max: 9, strengths: ["Clear position"], improvements: [] }],
    issues: [
      { quote: "Teh", type: "spelling", suggestion: "The", explanation: "Spelling." },
      { quote: "Teh", type: "spelling", suggestion: "The" },
      { quote: "fast.\n\nMany", type: "coherence", severity: "major", suggestion: "fast, so many" },
      { quote: "<b>people</b> moves", type: "grammar", suggestion: "<i>people</i> move" },
      { quote: "nowhere in the text", type: "style" },
    ],
    rewrites: [
      { original: "She go to school every days.", improved: "She goes to school every day.", why: "Agreement." },
    ],
    next_steps: ["Check verb agreement."],
    band_up: { target: 7, focus: "Link your ideas." },
  },
  () => 0,
)!;

/** Renders the report and waits for the parts it puts in the page after its first drawing. */
const show = async () => {
  render(WritingReport, { result: RESULT, text: TEXT, prompt: "", number: 2 });
  await screen.findByTestId("essay");
};
const passages = (issue?: number) =>
  [...document.querySelectorAll<HTMLElement>(".passage")].filter(
    (el) => issue === undefined || el.dataset.issue === String(issue),
  );

describe("the Writing feedback report", () => {
  beforeAll(async () => {
    await loadLanguage("en");
  });
  afterEach(() => cleanup());

  it("draws the hero first and puts every other part in the page right after, without scrolling", async () => {
    render(WritingReport, { result: RESULT, text: TEXT, prompt: "", number: 2 });
    expect(screen.getByText("Task 2 band")).toBeTruthy();
    expect(screen.queryByTestId("essay")).toBeNull();
    await screen.findByTestId("essay");
    for (const title of ["Criteria", "Your text, marked", "Rewrites", "Next steps"]) {
      expect(screen.getByText(title)).toBeTruthy();
    }
  });

  it("shows the hero, the criteria and the band-up advice", async () => {
    await show();
    expect(screen.getByText("Task 2 band")).toBeTruthy();
    expect(screen.getByText("212 words — under 250")).toBeTruthy();
    expect(screen.getByText("AI examiner: Examiner 2.1")).toBeTruthy();
    expect(screen.getByText("Task response")).toBeTruthy();
    const fills = [...document.querySelectorAll<HTMLElement>(".cell-fill")].map((el) =>
      el.style.getPropertyValue("--fill"),
    );
    expect(fills).toEqual(["1", "1", "1", "1", "1", "1", "0.5", "0", "0"]);
    expect(screen.getAllByText("To reach 7.0")).toHaveLength(2);
  });

  it("marks the first free occurrences, pieces across a blank line, and lists what it cannot place", async () => {
    await show();
    expect(passages().map((el) => [el.dataset.issue, el.textContent])).toEqual([
      ["0", "Teh"],
      ["2", "fast."],
      ["2", "Many"],
      ["3", "<b>people</b> moves"],
      ["1", "Teh"],
    ]);
    const list = screen.getByTestId("issue-list");
    expect(within(list).getByText("nowhere in the text")).toBeTruthy();
  });

  it("shows what the centre wrote as text, never as markup", async () => {
    await show();
    expect(document.querySelector(".report b:not(.score b):not(.legend-chip b)")).toBeNull();
    expect(document.querySelector(".report i")).toBeNull();
    expect(screen.getByText("→ <i>people</i> move")).toBeTruthy();
  });

  it("selects a passage by click and by Enter; both pieces of a split passage select the same issue", async () => {
    await show();
    await fireEvent.click(passages(2)[1]!);
    const detail = screen.getByTestId("issue-detail");
    expect(within(detail).getByText("Coherence")).toBeTruthy();
    expect(within(detail).getByText("Important")).toBeTruthy();
    expect(passages(2).every((el) => el.classList.contains("selected"))).toBe(true);
    // The detail stands in for the list: no entry of the list can be reached meanwhile.
    expect(screen.queryByRole("button", { name: /nowhere in the text/ })).toBeNull();
    await fireEvent.click(within(detail).getByRole("button", { name: /5 corrections/ }));
    expect(screen.getByTestId("issue-list")).toBeTruthy();
    await fireEvent.keyDown(passages(0)[0]!, { key: "Enter" });
    expect(within(screen.getByTestId("issue-detail")).getByText("Spelling.")).toBeTruthy();
  });

  it("hides a type's marks from the legend and shows them again", async () => {
    await show();
    const chip = document.querySelector<HTMLElement>('.legend-chip[data-type="spelling"]')!;
    expect(chip.textContent).toContain("2");
    await fireEvent.click(chip);
    expect(chip.getAttribute("aria-pressed")).toBe("false");
    expect(passages(0)).toHaveLength(0);
    expect(screen.getByTestId("essay").textContent).toContain("Teh city grow");
    await fireEvent.click(chip);
    expect(passages(0)).toHaveLength(1);
  });

  it("colours each issue type with the theme in effect and follows a change of theme", async () => {
    await show();
    const report = document.querySelector<HTMLElement>(".report")!;
    const grammar = () => report.style.getPropertyValue("--grammar");
    expect(grammar()).toBe(ISSUE_COLOURS.light.grammar);
    updatePrefs({ theme: "dark" });
    await tick();
    expect(grammar()).toBe(ISSUE_COLOURS.dark.grammar);
    expect(report.style.getPropertyValue("--task")).toBe(ISSUE_COLOURS.dark.task);
    updatePrefs({ theme: "light" });
  });

  it("shows a rewrite as word-level changes", async () => {
    await show();
    expect([...document.querySelectorAll("del")].map((el) => el.textContent)).toEqual(["go", "days."]);
    expect([...document.querySelectorAll("ins")].map((el) => el.textContent)).toEqual(["goes", "day."]);
  });

  it("shows only the hero and the marked text for a bare record", async () => {
    render(WritingReport, { result: normaliseAssessment({ overall: { band: 5 } })!, text: "", prompt: "", number: 1 });
    expect(await screen.findByText("No corrections — well done.")).toBeTruthy();
    for (const title of ["Criteria", "Rewrites", "Next steps"]) expect(screen.queryByText(title)).toBeNull();
  });
});

describe("the Writing tab", () => {
  beforeAll(async () => {
    await loadLanguage("en");
  });
  afterEach(() => cleanup());

  const summary = (kind: "practice" | "room"): ResultSummary => ({
    kind,
    id: "a",
    title: "T",
    variant: "academic",
    candidate: "",
    date: 0,
    state: "done",
    sections: [{ section: "writing", band: null, raw: null, total: null }],
    overall: null,
    writing: [
      { number: 1, status: "done", band: 6.5, result: RESULT, text: TEXT, prompt: "P1", words: 12, error: null },
      {
        number: 2,
        status: "failed",
        band: null,
        result: null,
        text: "My essay",
        prompt: "P2",
        words: 2,
        error: "assessment_limit_reached",
      },
    ],
  });

  it("shows a done task's report and a failed task's reason with Assess again on practice only", async () => {
    const retried: string[] = [];
    render(WritingTab, {
      summary: summary("practice"),
      retry: (id: string, task: string) => retried.push(`${id}:${task}`),
    });
    expect(document.querySelectorAll(".report")).toHaveLength(1);
    expect(
      screen.getByText("You have used today’s Writing assessments. New ones are available tomorrow."),
    ).toBeTruthy();
    await fireEvent.click(screen.getByRole("button", { name: "Assess again" }));
    expect(retried).toEqual(["a:task2"]);
    cleanup();
    render(WritingTab, { summary: summary("room") });
    expect(screen.queryByRole("button", { name: "Assess again" })).toBeNull();
  });
});
