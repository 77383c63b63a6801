// Which elements take the focus inside a dialog, and the Tab rule that keeps the
// focus there while the dialog is open.

const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex='-1'])";
const FIRST_FOCUS = "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled])";

export function focusables(container: Element): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getAttribute("tabindex") !== "-1",
  );
}

/** The element a dialog focuses on opening: the one marked for autofocus, else the first control. */
export function initialFocus(container: Element): HTMLElement | null {
  return container.querySelector<HTMLElement>("[data-autofocus]") ?? container.querySelector<HTMLElement>(FIRST_FOCUS);
}

/**
 * Handles Tab inside a container: from the last element it wraps to the first, with
 * Shift from the first to the last. Returns whether it moved the focus.
 */
export function trapTab(
  container: Element,
  event: Pick<KeyboardEvent, "key" | "shiftKey">,
  active: Element | null,
): HTMLElement | null {
  if (event.key !== "Tab") return null;
  const items = focusables(container);
  const first = items[0];
  const last = items[items.length - 1];
  if (!first || !last) return null;
  const inside = active !== null && container.contains(active);
  if (!inside) return event.shiftKey ? last : first;
  if (event.shiftKey && active === first) return last;
  if (!event.shiftKey && active === last) return first;
  return null;
}
