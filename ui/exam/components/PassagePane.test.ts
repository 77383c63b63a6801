// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Passage } from "../../content/package";
import { splitParagraphs } from "../../content/passage";
import { EMPTY_WORK, type Highlight, type WorkRecord } from "../../library/records";
import { loadLanguage } from "../../shell/i18n";
import { writable } from "../../shell/store";
import PassagePane from "./PassagePane.svelte";
import { spansOfSelection } from "./selection";

const TEXT = [
  "A  The pencil was sharp enough.",
  "Graphite was found in Borrowdale, and shepherds marked their sheep with it.",
  "I don’t know who first wrapped it in wood.",
].join("\n\n");

const passage: Passage = { number: 1, title: "The history of the pencil", text: TEXT, groups: [] };

function open(highlights: Record<string, Highlight[]> = {}) {
  const work = writable<WorkRecord>({ ...EMPTY_WORK, highlights });
  const link = { work, change: (change: (record: WorkRecord) => WorkRecord) => work.update(change) };
  const view = render(PassagePane, { passage, index: 0, media: {}, repair: async () => null, link });
  return { work, view };
}

function paragraph(index: number): Element {
  const found = document.querySelector(`[data-paragraph="${index}"]`);
  if (!found) throw new Error(`no paragraph ${index}`);
  return found;
}

/** The text node and offset holding the `at`-th character of an element's text. */
function point(element: Element, at: number): [Node, number] {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let left = at;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.textContent?.length ?? 0;
    if (left <= length) return [node, left];
    left -= length;
  }
  throw new Error(`offset ${at} is past the text`);
}

/** Selects from character `from` of one element to character `to` of another, as a drag would. */
function select(from: [Element, number], to: [Element, number]): void {
  const range = document.createRange();
  range.setStart(...point(...from));
  range.setEnd(...point(...to));
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function selectPiece(index: number, piece: string): void {
  const text = paragraph(index).textContent ?? "";
  const at = text.indexOf(piece);
  select([paragraph(index), at], [paragraph(index), at + piece.length]);
}

async function releaseMouse(): Promise<void> {
  await fireEvent.mouseUp(paragraph(0));
  await vi.waitFor(() => expect(document.getElementById("highlight-bar")).not.toBeNull());
}

beforeAll(async () => {
  await loadLanguage("en");
  // The page measures the selection's box to place the bar; the test page has no layout.
  Range.prototype.getBoundingClientRect = () => new DOMRect(120, 300, 80, 20);
});

afterEach(() => {
  cleanup();
  window.getSelection()?.removeAllRanges();
});

describe("drawing a paragraph", () => {
  it("keeps every character once, in order, whatever is marked", () => {
    open({
      "r0:0": [{ id: "a", start: 0, end: 1 }],
      "r0:1": [
        { id: "b", start: 0, end: 8, note: "a mineral" },
        { id: "c", start: 38, end: 47 },
      ],
    });
    splitParagraphs(TEXT).forEach((expected, index) => expect(paragraph(index).textContent).toBe(expected.text));
  });

  it("marks runs, underlines noted ones with an icon named by the note, and keeps the letter emphasised", () => {
    open({ "r0:0": [{ id: "a", start: 0, end: 1 }], "r0:1": [{ id: "b", start: 0, end: 8, note: "a mineral" }] });
    const letter = paragraph(0).querySelector("mark .letter");
    expect(letter?.textContent).toBe("A");
    const noted = paragraph(1).querySelector("mark");
    expect([noted?.textContent, noted?.classList.contains("noted"), noted?.getAttribute("title")]).toEqual([
      "Graphite",
      true,
      "a mineral",
    ]);
    expect(screen.getByRole("img", { name: "a mineral" }).getAttribute("title")).toBe("a mineral");
    expect(paragraph(0).querySelector("mark")?.classList.contains("noted")).toBe(false);
  });
});

describe("measuring the selection in the page", () => {
  it.each<[string, () => void, [number, string][]]>([
    ["nothing selected", () => window.getSelection()?.removeAllRanges(), []],
    ["a collapsed selection inside a word", () => select([paragraph(1), 3], [paragraph(1), 3]), []],
    ["a piece of a word", () => selectPiece(1, "phit"), [[1, "Graphite"]]],
    [
      "from inside a marked run into plain text",
      () => select([paragraph(1), 3], [paragraph(1), 18]),
      [[1, "Graphite was found"]],
    ],
    [
      "from the title into the first paragraph",
      () => select([document.getElementById("passage-title") as Element, 4], [paragraph(0), 8]),
      [[0, "A  The pencil"]],
    ],
    [
      "across three paragraphs",
      () => select([paragraph(0), 24], [paragraph(2), 4]),
      [
        [0, "enough."],
        [1, splitParagraphs(TEXT)[1]?.text ?? ""],
        [2, "I don"],
      ],
    ],
  ])("%s", (_, makeSelection, expected) => {
    open({ "r0:1": [{ id: "b", start: 0, end: 8, note: "a mineral" }] });
    makeSelection();
    const root = document.querySelector("article.passage") as Element;
    const texts = splitParagraphs(TEXT);
    const spans = spansOfSelection(root, 0, texts, window.getSelection());
    expect(
      spans.map((span) => [
        Number(span.key.slice(3)),
        texts[Number(span.key.slice(3))]?.text.slice(span.start, span.end),
      ]),
    ).toEqual(expected);
  });
});

describe("highlighting and notes", () => {
  it.each<[string, () => Promise<unknown>]>([
    ["the mouse button", () => fireEvent.mouseUp(paragraph(0))],
    ["a key with Shift held", () => fireEvent.keyUp(window, { key: "ArrowRight", shiftKey: true })],
    ["the Shift key", () => fireEvent.keyUp(window, { key: "Shift" })],
  ])("shows the bar after releasing %s, highlights a word, and clears the selection", async (_, release) => {
    const { work } = open();
    selectPiece(0, "ncil");
    await release();
    await vi.waitFor(() => expect(document.getElementById("highlight-bar")).not.toBeNull());
    await fireEvent.click(screen.getByRole("button", { name: "Highlight" }));
    expect(work.get().highlights["r0:0"]).toEqual([{ id: expect.any(String), start: 7, end: 13 }]);
    expect(window.getSelection()?.isCollapsed ?? true).toBe(true);
    expect(document.getElementById("highlight-bar")).toBeNull();
    expect(paragraph(0).querySelector("mark")?.textContent).toBe("pencil");
  });

  it("hides the bar when a release leaves a selection of nothing but spaces", async () => {
    open();
    selectPiece(0, "pencil");
    await releaseMouse();
    selectPiece(0, " ");
    await fireEvent.mouseUp(paragraph(0));
    await vi.waitFor(() => expect(document.getElementById("highlight-bar")).toBeNull());
  });

  it("puts a note on the first of two highlights and saves it with Ctrl+Enter", async () => {
    const { work } = open();
    select([paragraph(1), 60], [paragraph(2), 4]);
    await releaseMouse();
    await fireEvent.click(screen.getByRole("button", { name: "Note" }));
    const field = screen.getByPlaceholderText("Your note…") as HTMLTextAreaElement;
    expect(document.activeElement).toBe(field);
    await fireEvent.input(field, { target: { value: "  wool marks  " } });
    await fireEvent.keyDown(field, { key: "Enter", ctrlKey: true });
    expect(document.getElementById("note-editor")).toBeNull();
    const { highlights } = work.get();
    expect(highlights["r0:1"]).toEqual([{ id: expect.any(String), start: 61, end: 75, note: "wool marks" }]);
    expect(highlights["r0:2"]).toEqual([{ id: expect.any(String), start: 0, end: 5 }]);
  });

  it("offers the bar on a context-menu request only when the selection gives spans", async () => {
    open();
    expect(await fireEvent.contextMenu(paragraph(0))).toBe(true);
    expect(document.getElementById("highlight-bar")).toBeNull();
    selectPiece(0, "sharp");
    expect(await fireEvent.contextMenu(paragraph(0))).toBe(false);
    expect(document.getElementById("highlight-bar")).not.toBeNull();
  });

  it("highlights the selection without the bar through the pane's highlight action", () => {
    const { work, view } = open();
    view.component.highlightSelection();
    expect(work.get().highlights).toEqual({});
    selectPiece(2, "kno");
    view.component.highlightSelection();
    expect(work.get().highlights["r0:2"]).toEqual([{ id: expect.any(String), start: 8, end: 12 }]);
  });

  const noted = { "r0:1": [{ id: "b", start: 0, end: 8, note: "a mineral" }] };

  it.each<[string, (field: HTMLTextAreaElement) => Promise<unknown>, Highlight[] | undefined]>([
    [
      "Save with an empty text removes the note",
      async (field) => {
        await fireEvent.input(field, { target: { value: "   " } });
        await fireEvent.click(screen.getByRole("button", { name: "Save note" }));
      },
      [{ id: "b", start: 0, end: 8 }],
    ],
    ["Remove deletes the highlight", () => fireEvent.click(screen.getByRole("button", { name: "Remove" })), []],
    [
      "Escape closes without saving",
      async (field) => {
        await fireEvent.input(field, { target: { value: "changed" } });
        await fireEvent.keyDown(field, { key: "Escape" });
      },
      noted["r0:1"],
    ],
    [
      "a press outside closes without saving",
      async (field) => {
        await fireEvent.input(field, { target: { value: "changed" } });
        await fireEvent.mouseDown(paragraph(2));
      },
      noted["r0:1"],
    ],
  ])("clicking a marked run opens its note; %s", async (_, act, expected) => {
    const { work } = open(noted);
    await fireEvent.click(paragraph(1).querySelector("mark") as Element);
    const field = screen.getByRole("textbox", { name: "Note" }) as HTMLTextAreaElement;
    expect(field.value).toBe("a mineral");
    await act(field);
    expect(document.getElementById("note-editor")).toBeNull();
    expect(work.get().highlights["r0:1"]).toEqual(expected);
  });
});
