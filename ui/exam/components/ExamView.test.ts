// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogueEntry } from "../../content/catalogue";
import { candidateContent, type SectionName } from "../../content/package";
import type { WorkRecord } from "../../library/records";
import { loadLanguage } from "../../shell/i18n";
import { windowControls } from "../../shell/window";
import { createSectionClock } from "../clock";
import { createExamRuntime, makeLiveSection, type SectionHandlers } from "../runtime";
import { createExamScreen } from "../screen";
import ExamView from "./ExamView.svelte";

const academic1 = await catalogueEntry("academic-1")!.load();

const NOW = 1_750_000_000_000;

function contentOf(section: SectionName) {
  const document = academic1;
  if (section === "listening") return candidateContent(document.listening!);
  if (section === "reading") return candidateContent(document.reading!);
  return structuredClone(document.writing!);
}

interface Setup {
  section: SectionName;
  kind?: "practice" | "room";
  deadline?: number | null;
  relaxed?: boolean;
  /** Whether the section's handlers can leave; relaxed practice's can. */
  leaves?: boolean;
  proctored?: boolean;
  work?: Partial<WorkRecord>;
  now?: () => number;
}

function open({
  section,
  kind = "practice",
  deadline = NOW + 3_600_000,
  relaxed = false,
  leaves = relaxed,
  proctored = false,
  work = {},
  now = () => NOW,
}: Setup) {
  const runtime = createExamRuntime({ now, navigate: vi.fn() });
  const live = makeLiveSection(
    {
      kind,
      id: "attempt-1",
      order: ["listening", "reading", "writing"],
      title: "Academic Practice Test 1",
      candidate: "",
      media: {},
      policy: { pause: relaxed, replay: relaxed },
      deadline: relaxed ? null : deadline,
      proctored,
      repair: async () => null,
    },
    section,
    contentOf(section),
  );
  const persisted: WorkRecord[] = [];
  const submit = vi.fn<SectionHandlers["submit"]>(() => new Promise<void>(() => undefined));
  const leave = vi.fn();
  const handlers: SectionHandlers = {
    persist: (record) => persisted.push(record),
    submit,
    ...(leaves ? { leave } : {}),
  };
  runtime.openExam(live, { answers: {}, flags: [], highlights: {}, ...work }, handlers);
  const examScreen = createExamScreen();
  const clock = createSectionClock({ deadline: live.deadline, onTimeUp: () => void runtime.handIn("time_up"), now });
  render(ExamView, { live, runtime, screen: examScreen, clock, hosted: false });
  return { runtime, examScreen, clock, persisted, submit, leave };
}

const alt = (key: string, code?: string) =>
  fireEvent.keyDown(window, { key, code: code ?? (key.length === 1 ? `Key${key.toUpperCase()}` : key), altKey: true });

const frame = () => new Promise((resolve) => setTimeout(resolve, 40));

beforeAll(async () => {
  await loadLanguage("en");
});

beforeEach(() => {
  Element.prototype.scrollIntoView = vi.fn();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the exam screen in Reading", () => {
  it("shows the passage, the question range and the navigator of the open passage", () => {
    open({ section: "reading" });
    expect(screen.getByText("Passage 1")).toBeTruthy();
    expect(screen.getByText("Read the text below and answer questions 1–13.")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: /^\d+$/ }).map((b) => b.textContent?.trim())).toEqual(
      Array.from({ length: 13 }, (_, i) => String(i + 1)),
    );
    expect(screen.getByRole("button", { name: /Part 2/ }).textContent).toContain("0 of 13");
  });

  it("goes to a question from the navigator, flags it with Alt+F and marks its button", async () => {
    const { persisted } = open({ section: "reading" });
    await fireEvent.click(screen.getByRole("button", { name: /Part 2/ }));
    await fireEvent.click(screen.getByRole("button", { name: "14" }));
    await frame();
    expect(document.activeElement?.id).toBe("q-14");
    await alt("f");
    expect(persisted.at(-1)?.flags).toEqual([14]);
    expect(screen.getByRole("button", { name: "14 ⚑" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /Flagged/ }).getAttribute("aria-pressed")).toBe("true");
  });

  it("names the flag button when a narrow window hides its label", async () => {
    open({ section: "reading" });
    // A window narrower than 1100 pixels hides the texts of the navigator's buttons.
    for (const label of document.querySelectorAll<HTMLElement>(".navigator .label")) label.style.display = "none";
    expect(screen.getByRole("button", { name: "Flag for review" }).id).toBe("nav-flag");
    await fireEvent.click(screen.getByRole("button", { name: "9" }));
    await alt("f");
    expect(screen.getByRole("button", { name: "Flagged" }).id).toBe("nav-flag");
  });

  it("does not pull the focus back to a question gone to earlier when another one is focused", async () => {
    const { examScreen } = open({ section: "reading" });
    await fireEvent.click(screen.getByRole("button", { name: "9" }));
    await frame();
    expect(document.activeElement?.id).toBe("q-9");
    const other = screen.getByRole("textbox", { name: "10" });
    other.focus();
    await fireEvent.focus(other);
    await frame();
    expect(examScreen.state.get().current).toBe(10);
    expect(document.activeElement).toBe(other);
  });

  it("makes a focused gap the current question, so Alt+F flags it and dashes its border", async () => {
    const { persisted } = open({ section: "reading" });
    const gap = screen.getByRole("textbox", { name: "8" });
    await fireEvent.focus(gap);
    await alt("ƒ", "KeyF");
    expect(persisted.at(-1)?.flags).toEqual([8]);
    expect(gap.closest(".gap")?.classList.contains("flagged")).toBe(true);
  });

  it("walks with the arrows from the shown passage and across passages", async () => {
    const { examScreen } = open({ section: "reading" });
    await fireEvent.click(screen.getByRole("button", { name: /Part 2/ }));
    await fireEvent.click(screen.getByRole("button", { name: "Previous question" }));
    expect(examScreen.state.get()).toMatchObject({ current: 13, block: 0 });
    await alt("ArrowRight");
    expect(examScreen.state.get()).toMatchObject({ current: 14, block: 1 });
    expect(screen.getByText("Read the text below and answer questions 14–26.")).toBeTruthy();
  });

  it("reviews with Alt+R: counts, answer previews, flag marks, and a tile that goes back", async () => {
    const { examScreen } = open({
      section: "reading",
      work: { answers: { "1": "TRUE", "8": "graphite powder mixture", "27": "NO" }, flags: [8] },
    });
    await alt("r");
    const dialog = screen.getByRole("dialog", { name: "Review your answers" });
    expect(within(dialog).getByText("37 questions are not answered.")).toBeTruthy();
    const tile = within(dialog).getByRole("button", { name: "8 graphite powde ✓ ⚑" });
    expect(tile.textContent).toContain("graphite powde");
    expect(tile.classList.contains("flagged")).toBe(true);
    await fireEvent.click(within(dialog).getByRole("button", { name: "27 NO ✓" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(examScreen.state.get()).toMatchObject({ current: 27, block: 2 });
    await alt("r");
    expect(screen.getByRole("dialog", { name: "Review your answers" })).toBeTruthy();
    await alt("r");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("reads '40 of 40 answered' when every question is answered", async () => {
    const answers = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [String(i + 1), "A"]));
    open({ section: "reading", work: { answers } });
    await fireEvent.click(screen.getByRole("button", { name: "Review" }));
    expect(screen.getByText("40 of 40 answered")).toBeTruthy();
  });
});

describe("the hand-in dialog", () => {
  it("warns about unanswered questions and hands in once however often it is pressed", async () => {
    const { submit } = open({ section: "listening", work: { answers: { "1": "x" } } });
    await fireEvent.click(screen.getByRole("button", { name: "Hand in Listening" }));
    const dialog = screen.getByRole("dialog", { name: "Hand in Listening" });
    expect(within(dialog).getByText("39 questions are not answered.")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Keep working");
    const confirm = within(dialog).getByRole("button", { name: "Hand in Listening" });
    await fireEvent.click(confirm);
    await fireEvent.click(confirm);
    expect(submit).toHaveBeenCalledTimes(1);
    expect(submit).toHaveBeenCalledWith("student");
    expect(confirm.textContent).toContain("Handing in…");
    expect(
      within(dialog)
        .getAllByRole("button")
        .every((button) => (button as HTMLButtonElement).disabled),
    ).toBe(true);
    await fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByRole("dialog", { name: "Hand in Listening" })).toBeTruthy();
  });

  it("opens from the review's hand-in button, closing the review", async () => {
    open({ section: "listening" });
    await alt("r");
    const review = screen.getByRole("dialog", { name: "Review your answers" });
    await fireEvent.click(within(review).getByRole("button", { name: "Hand in Listening" }));
    expect(screen.queryByRole("dialog", { name: "Review your answers" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Hand in Listening" })).toBeTruthy();
  });
});

describe("the exam screen in Writing", () => {
  it("counts words live, in the editor and under the task buttons, and never warns at hand-in", async () => {
    const { persisted } = open({ section: "writing" });
    const essay = screen.getByRole("textbox", { name: "Type your answer here" });
    expect(essay.id).toBe("q-1");
    expect(document.activeElement).toBe(essay);
    expect(screen.getByText("150 more words")).toBeTruthy();
    await fireEvent.input(essay, { target: { value: "Young people spent more time online." } });
    expect(persisted.at(-1)?.answers).toEqual({ "1": "Young people spent more time online." });
    expect(screen.getByText("144 more words")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Task 1/ }).textContent).toContain("6 words");
    await fireEvent.click(screen.getByRole("button", { name: /Task 2/ }));
    const second = screen.getByRole("textbox", { name: "Type your answer here" });
    expect(second.id).toBe("q-2");
    expect(document.activeElement).toBe(second);
    expect(screen.getByText("250 more words")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Flag for review/ })).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "Hand in Writing" }));
    expect(screen.queryByText(/not answered/)).toBeNull();
  });

  it("names the tasks under their minimum at hand-in and still hands in", async () => {
    const words = (n: number) => Array.from({ length: n }, () => "word").join(" ");
    const { submit } = open({ section: "writing", work: { answers: { "1": words(142), "2": words(250) } } });
    await fireEvent.click(screen.getByRole("button", { name: "Hand in Writing" }));
    const dialog = screen.getByRole("dialog", { name: "Hand in Writing" });
    expect(within(dialog).getByText("Under the minimum length (you can still hand in):")).toBeTruthy();
    expect(
      within(dialog)
        .getAllByRole("listitem")
        .map((item) => item.textContent?.trim()),
    ).toEqual(["Task 1: 142 of 150 words"]);
    await fireEvent.click(within(dialog).getByRole("button", { name: "Hand in Writing" }));
    expect(submit).toHaveBeenCalledWith("student");
  });

  it("shows '≥ 150' once Task 1 reaches its minimum, and lists the tasks as review tiles", async () => {
    const essay = Array.from({ length: 150 }, () => "word").join(" ");
    open({ section: "writing", work: { answers: { "1": essay } } });
    expect(screen.getByText("≥ 150")).toBeTruthy();
    expect(document.getElementById("word-count")?.classList.contains("reached")).toBe(true);
    await alt("r");
    const dialog = screen.getByRole("dialog", { name: "Review your answers" });
    expect(
      within(dialog)
        .getAllByRole("button", { name: /^Task \d$/ })
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Task 1", "Task 2"]);
  });
});

describe("the split view", () => {
  const divider = () => screen.getByRole("separator");

  it.each([
    { section: "writing", block: /Task 2/, after: "52" },
    { section: "reading", block: /Part 2/, after: "58" },
  ] as const)("in $section, opening another block leaves the panes at $after %", async ({ section, block, after }) => {
    open({ section });
    expect(divider().getAttribute("aria-valuenow")).toBe("52");
    await fireEvent.keyDown(divider(), { key: "ArrowRight" });
    await fireEvent.keyDown(divider(), { key: "ArrowRight" });
    expect(divider().getAttribute("aria-valuenow")).toBe("58");
    await fireEvent.click(screen.getByRole("button", { name: block }));
    expect(divider().getAttribute("aria-valuenow")).toBe(after);
  });
});

describe("proctored sections", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    { name: "a proctored section goes full screen and guards the close until it closes", proctored: true },
    { name: "any other section leaves the window alone", proctored: false },
  ])("$name", ({ proctored }) => {
    const fullscreen = vi.spyOn(windowControls, "setFullscreen").mockResolvedValue(undefined);
    const guard = vi.spyOn(windowControls, "guardClose").mockReturnValue(undefined);
    open({ section: "reading", kind: "room", proctored });
    if (!proctored) {
      cleanup();
      expect(fullscreen).not.toHaveBeenCalled();
      expect(guard).not.toHaveBeenCalled();
      return;
    }
    expect(fullscreen.mock.calls).toEqual([[true]]);
    expect(guard).toHaveBeenCalledTimes(1);
    // The guard refuses every close request while the section is on screen.
    expect(guard.mock.calls[0]?.[0]?.()).toBe(false);
    cleanup();
    expect(guard.mock.calls.at(-1)).toEqual([undefined]);
    expect(fullscreen.mock.calls.at(-1)).toEqual([false]);
  });
});

describe("header and clock", () => {
  it("shows the section's place, 'No time limit' and Leave in relaxed practice", async () => {
    const { leave } = open({ section: "reading", relaxed: true });
    expect(screen.getByText("2 of 3")).toBeTruthy();
    expect(screen.getByText("No time limit")).toBeTruthy();
    expect(screen.getByText("Saved on this computer")).toBeTruthy();
    await fireEvent.click(screen.getByRole("button", { name: /Leave \(progress is kept\)/ }));
    expect(leave).toHaveBeenCalledTimes(1);
  });

  // Each of these sections has a leave handler, so only the header's own rule keeps Leave away.
  it.each([
    { name: "practice under exam conditions", kind: "practice", relaxed: false },
    { name: "a room section without a deadline", kind: "room", relaxed: true },
  ] as const)("offers no Leave for $name even when the section could leave", ({ kind, relaxed }) => {
    open({ section: "reading", kind, relaxed, leaves: true });
    expect(screen.getByText("2 of 3")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Leave \(progress is kept\)/ })).toBeNull();
  });

  it("offers no Leave under exam conditions, and hides and shows the time", async () => {
    open({ section: "listening", deadline: NOW + 24 * 60_000 });
    expect(screen.queryByRole("button", { name: /Leave \(progress is kept\)/ })).toBeNull();
    expect(screen.getByText("24:00 left")).toBeTruthy();
    await fireEvent.click(screen.getByRole("button", { name: "Hide time" }));
    expect(screen.queryByText("24:00 left")).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "Show time" }));
    expect(screen.getByText("24:00 left")).toBeTruthy();
  });

  it("closes the review at time-up, shows the overlay and hands in once", async () => {
    vi.useFakeTimers();
    let now = NOW;
    const { submit } = open({ section: "reading", deadline: NOW + 1_000, now: () => now });
    await alt("r");
    expect(screen.getByRole("dialog")).toBeTruthy();
    now += 1_000;
    await vi.advanceTimersByTimeAsync(500);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("alertdialog").textContent).toContain("Time is up. Your answers are being handed in.");
    await vi.advanceTimersByTimeAsync(1_600);
    expect(submit).toHaveBeenCalledWith("time_up");
    expect(submit).toHaveBeenCalledTimes(1);
  });
});
