// Measuring the page's selection over a passage: which of its paragraphs the selection
// touches and where it starts and ends inside them, and where the highlight bar goes.
// The widening and trimming rules live in ../highlights.ts.

import type { Paragraph } from "../../content/passage";
import { selectionSpans, type Span, type TouchedParagraph } from "../highlights";

/** A point in the passage's own coordinates, which scroll with its text. */
export interface PanePoint {
  readonly x: number;
  readonly y: number;
}

/** The characters of `element`'s text before a boundary point inside it. */
function charactersBefore(element: Element, node: Node, offset: number): number {
  const before = element.ownerDocument.createRange();
  before.selectNodeContents(element);
  before.setEnd(node, offset);
  return before.toString().length;
}

/** The paragraph elements of a passage drawn under `root`, by paragraph index. */
function paragraphElements(root: Element): Map<number, Element> {
  const found = new Map<number, Element>();
  for (const element of root.querySelectorAll("[data-paragraph]")) {
    found.set(Number(element.getAttribute("data-paragraph")), element);
  }
  return found;
}

/** The selection's one range, or null when there is no selection or it is collapsed. */
export function selectedRange(selection: Selection | null): Range | null {
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const range = selection.getRangeAt(0);
  return range.collapsed ? null : range;
}

/** The spans of the page's selection over the passage drawn under `root`. */
export function spansOfSelection(
  root: Element,
  passage: number,
  paragraphs: readonly Paragraph[],
  selection: Selection | null,
): Span[] {
  const range = selectedRange(selection);
  if (!range) return [];
  const elements = paragraphElements(root);
  const touched: TouchedParagraph[] = [];
  for (const paragraph of paragraphs) {
    const element = elements.get(paragraph.index);
    if (!element || !range.intersectsNode(element)) continue;
    const startsInside = element.contains(range.startContainer);
    const endsInside = element.contains(range.endContainer);
    touched.push({
      index: paragraph.index,
      text: paragraph.text,
      ...(startsInside ? { start: charactersBefore(element, range.startContainer, range.startOffset) } : {}),
      ...(endsInside ? { end: charactersBefore(element, range.endContainer, range.endOffset) } : {}),
    });
  }
  return selectionSpans(passage, touched);
}

/** The horizontal centre and the top of a box, in the coordinates of `root`'s content. */
export function pointAbove(root: Element, box: DOMRect): PanePoint {
  const origin = root.getBoundingClientRect();
  return { x: box.left + box.width / 2 - origin.left, y: box.top - origin.top };
}

/** The least room kept between a floating bar or editor and its pane's sides. */
const EDGE = 8;

/**
 * Places an element drawn centred above a point of its pane (its own style moves it
 * up by its height and left by half its width): at the point where the pane leaves
 * room, moved in from a side where it does not (a selection at the start of a line),
 * so that none of its buttons leaves the pane.
 */
export function floatAbove(element: HTMLElement, point: PanePoint): { update(point: PanePoint): void } {
  const place = (at: PanePoint): void => {
    const pane = element.offsetParent;
    const half = element.offsetWidth / 2;
    const room = pane instanceof HTMLElement ? pane.clientWidth : Infinity;
    element.style.left = `${Math.max(half + EDGE, Math.min(at.x, room - half - EDGE))}px`;
    element.style.top = `${at.y}px`;
  };
  place(point);
  return { update: place };
}
