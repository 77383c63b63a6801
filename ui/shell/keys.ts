// Keys the web view would act on by itself (reload, print, the inspector) are
// swallowed everywhere, and the web view's context menu only opens where text is
// typed.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export function isSwallowedKey(event: KeyLike): boolean {
  if (event.key === "F5") return true;
  if (!event.ctrlKey && !event.metaKey) return false;
  const key = event.key.toLowerCase();
  if (key === "r" || key === "p") return true;
  return key === "i" && event.shiftKey;
}

export function allowsContextMenu(target: EventTarget | null): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) {
    return !["button", "checkbox", "radio", "range", "submit", "reset", "file", "color", "image"].includes(target.type);
  }
  return false;
}

/** Installs both rules on the window; returns their removal. */
export function installKeyRules(target: Window = window): () => void {
  const onKey = (event: KeyboardEvent): void => {
    if (isSwallowedKey(event)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  const onMenu = (event: MouseEvent): void => {
    if (!allowsContextMenu(event.target)) event.preventDefault();
  };
  target.addEventListener("keydown", onKey, true);
  target.addEventListener("contextmenu", onMenu, true);
  return () => {
    target.removeEventListener("keydown", onKey, true);
    target.removeEventListener("contextmenu", onMenu, true);
  };
}
