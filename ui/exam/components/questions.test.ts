// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { catalogueEntry } from "../../content/catalogue";
import { candidateContent, type QuestionGroup } from "../../content/package";
import { EMPTY_WORK, type WorkChange, type WorkRecord } from "../../library/records";
import { loadLanguage } from "../../shell/i18n";
import { writable } from "../../shell/store";
import type { QuestionLink } from "./questionLink";
import QuestionSets from "./QuestionSets.svelte";

const academic1 = await catalogueEntry("academic-1")!.load();

const listening = candidateContent(academic1.listening!);
const reading = candidateContent(academic1.reading!);

function fakeLink(initial: Partial<WorkRecord> = {}) {
  const work = writable<WorkRecord>({ ...EMPTY_WORK, ...initial });
  const changes: WorkRecord[] = [];
  const focus = vi.fn<(number: number) => void>();
  const value: QuestionLink = {
    work,
    change(change: WorkChange) {
      work.update(change);
      changes.push(work.get());
    },
    focus,
  };
  return { link: value, work, changes, focus };
}

function show(groups: readonly QuestionGroup[], initial: Partial<WorkRecord> = {}) {
  const made = fakeLink(initial);
  render(QuestionSets, { link: made.link, groups });
  return made;
}

beforeAll(async () => {
  await loadLanguage("en");
});

afterEach(() => cleanup());

describe("question sets", () => {
  it("heads a set with its range and puts a group without instructions under the same heading", () => {
    show(listening.parts[1]!.groups);
    expect(screen.getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual([
      "Questions 11–14",
      "Questions 15–20",
    ]);
    expect(screen.getAllByText("Choose the correct letter, A, B or C.")).toHaveLength(1);
  });

  it("shows nothing for a group of an unknown type", () => {
    const { container } = render(QuestionSets, {
      link: fakeLink().link,
      groups: [{ type: "drawing", instructions: "Draw", questions: [{ number: 1, prompt: "A cat" }] }],
    });
    expect(container.querySelector("input, select")).toBeNull();
    expect(screen.queryByText("A cat")).toBeNull();
  });
});

describe("completion", () => {
  it("answers in the context's gaps, with no separate lines for questions that have a gap", async () => {
    const { changes, focus } = show([listening.parts[0]!.groups[0]!]);
    const gap = screen.getByRole("textbox", { name: "2" });
    expect(gap.id).toBe("q-2");
    expect(gap.getAttribute("maxlength")).toBe("120");
    expect(gap.getAttribute("spellcheck")).toBe("false");
    expect(screen.getAllByRole("textbox")).toHaveLength(6);
    await fireEvent.focus(gap);
    expect(focus).toHaveBeenLastCalledWith(2);
    await fireEvent.input(gap, { target: { value: "folding" } });
    expect(changes.at(-1)?.answers).toEqual({ "2": "folding" });
    expect(gap.closest(".gap")?.classList.contains("filled")).toBe(true);
  });

  it("shows a gap's number over it until anything is typed, a space included", async () => {
    show([listening.parts[0]!.groups[0]!]);
    const gap = screen.getByRole("textbox", { name: "2" });
    const box = gap.closest(".gap")!;
    const number = box.querySelector(".gap-number")!;
    expect(number.textContent).toBe("2");
    expect(number.getAttribute("aria-hidden")).toBe("true");
    expect(box.classList.contains("typed")).toBe(false);
    await fireEvent.input(gap, { target: { value: " " } });
    expect([box.classList.contains("typed"), box.classList.contains("filled")]).toEqual([true, false]);
    await fireEvent.input(gap, { target: { value: "" } });
    expect(box.classList.contains("typed")).toBe(false);
  });

  it("stores at most 120 characters of a longer text", async () => {
    const { changes } = show([listening.parts[0]!.groups[0]!]);
    await fireEvent.input(screen.getByRole("textbox", { name: "1" }), { target: { value: "x".repeat(150) } });
    expect(changes.at(-1)?.answers["1"]).toHaveLength(120);
  });

  it("lists a question without a gap in the context as its own line, the gap at its underscores", async () => {
    const group: QuestionGroup = {
      type: "completion",
      instructions: "Complete the notes.",
      context: "Name: {{1}}",
      questions: [
        { number: 1, prompt: "Name: ____" },
        { number: 7, prompt: "Cost: £____ a week" },
      ],
    };
    const { changes } = show([group]);
    const line = screen.getByText(
      (_, element) => element?.classList.contains("line") === true && element.textContent?.includes("Cost: £") === true,
    );
    const gap = within(line).getByRole("textbox", { name: "7" });
    expect(line.textContent).toContain("a week");
    await fireEvent.input(gap, { target: { value: "40" } });
    expect(changes.at(-1)?.answers).toEqual({ "7": "40" });
  });

  it("flags a gap from its corner button and marks it with a dashed border", async () => {
    const { changes } = show([listening.parts[0]!.groups[0]!]);
    const flag = screen.getByRole("button", { name: "Flag for review 3" });
    expect(flag.getAttribute("tabindex")).toBe("-1");
    await fireEvent.click(flag);
    expect(changes.at(-1)?.flags).toEqual([3]);
    expect(screen.getByRole("textbox", { name: "3" }).closest(".gap")?.classList.contains("flagged")).toBe(true);
  });
});

describe("single choice and verdicts", () => {
  it("stores the chosen option's key", async () => {
    const { changes } = show([listening.parts[1]!.groups[0]!]);
    const group = screen.getByRole("radiogroup", { name: "Before the park was created, the land was used as" });
    await fireEvent.click(within(group).getByLabelText(/a paper factory/));
    expect(changes.at(-1)?.answers).toEqual({ "11": "B" });
    expect(document.getElementById("q-11")).not.toBeNull();
  });

  it.each([
    { type: "tfng", words: ["TRUE", "FALSE", "NOT GIVEN"] },
    { type: "ynng", words: ["YES", "NO", "NOT GIVEN"] },
  ])("offers the three $type pills and stores the chosen word", async ({ type, words }) => {
    const group: QuestionGroup = {
      type,
      instructions: "Decide.",
      questions: [{ number: 5, prompt: "Pencils are old." }],
    };
    const { changes } = show([group]);
    const pills = within(screen.getByRole("radiogroup")).getAllByRole("radio");
    expect(pills.map((pill) => (pill as HTMLInputElement).value)).toEqual(words);
    await fireEvent.click(pills[2]!);
    expect(changes.at(-1)?.answers).toEqual({ "5": "NOT GIVEN" });
    expect(pills[2]!.closest("label")?.classList.contains("chosen")).toBe(true);
  });

  it("flags a question from the flag button beside its badge", async () => {
    const { changes } = show(reading.passages[0]!.groups.slice(0, 1));
    await fireEvent.click(screen.getByRole("button", { name: "Flag for review 4" }));
    expect(changes.at(-1)?.flags).toEqual([4]);
    const button = screen.getByRole("button", { name: "Flag for review 4" });
    expect(button.getAttribute("aria-pressed")).toBe("true");
    expect(button.getAttribute("title")).toBe("Flagged");
  });
});

describe("multiple choice", () => {
  const group = (): QuestionGroup => listening.parts[2]!.groups[0]!;

  it("shows the range badge, the hint and an anchor for the second number", () => {
    show([group()]);
    expect(screen.getByText("21–22")).toBeTruthy();
    expect(screen.getByText("Choose 2 letters.")).toBeTruthy();
    expect(screen.getByText("0 of 2 chosen")).toBeTruthy();
    expect(document.getElementById("q-21")?.contains(document.getElementById("q-22"))).toBe(true);
  });

  it("stores D then A as A under 21 and D under 22, and disables the rest at the count", async () => {
    const { changes } = show([group()]);
    const box = (key: string) => screen.getByRole("checkbox", { name: new RegExp(`^${key} `) }) as HTMLInputElement;
    await fireEvent.click(box("D"));
    await fireEvent.click(box("A"));
    expect(changes.at(-1)?.answers).toEqual({ "21": "A", "22": "D" });
    expect(["B", "C", "E"].map((key) => box(key).disabled)).toEqual([true, true, true]);
    expect(screen.getByText("2 of 2 chosen")).toBeTruthy();
    await fireEvent.click(box("D"));
    expect(changes.at(-1)?.answers).toEqual({ "21": "A", "22": "" });
    expect(["B", "C", "D", "E"].map((key) => box(key).disabled)).toEqual([false, false, false, false]);
  });

  it("refuses a third letter", async () => {
    const { changes } = show([group()], { answers: { "21": "A", "22": "C" } });
    const third = screen.getByRole("checkbox", { name: /^B / }) as HTMLInputElement;
    third.disabled = false;
    await fireEvent.click(third);
    expect(changes).toHaveLength(0);
    expect(third.checked).toBe(false);
  });
});

describe("matching", () => {
  it('stores the chosen key, and "" when set back to Choose', async () => {
    const { changes } = show([listening.parts[1]!.groups[4]!]);
    const select = screen.getByRole("combobox", { name: "the old mill" }) as HTMLSelectElement;
    expect(select.id).toBe("q-16");
    expect([...select.options].map((option) => option.textContent)).toEqual([
      "Choose",
      "A",
      "B",
      "C",
      "D",
      "E",
      "F",
      "G",
      "H",
    ]);
    await fireEvent.change(select, { target: { value: "C" } });
    expect(changes.at(-1)?.answers).toEqual({ "16": "C" });
    await fireEvent.change(select, { target: { value: "" } });
    expect(changes.at(-1)?.answers).toEqual({ "16": "" });
  });

  it("lays a list of headings out in one column and other boxes in columns", () => {
    const { container } = render(QuestionSets, {
      link: fakeLink().link,
      groups: [reading.passages[1]!.groups[0]!, listening.parts[1]!.groups[4]!],
    });
    const boxes = [...container.querySelectorAll(".box")];
    expect(boxes.map((box) => box.classList.contains("headings"))).toEqual([true, false]);
  });
});

describe("redrawing", () => {
  it("leaves other questions' fields alone when one answer changes", async () => {
    const { work } = show([listening.parts[0]!.groups[0]!]);
    const other = screen.getByRole("textbox", { name: "5" }) as HTMLInputElement;
    other.value = "typed but not yet stored";
    work.update((record) => ({ ...record, answers: { ...record.answers, "1": "Farrant" } }));
    await Promise.resolve();
    expect((screen.getByRole("textbox", { name: "1" }) as HTMLInputElement).value).toBe("Farrant");
    expect(other.value).toBe("typed but not yet stored");
  });
});
