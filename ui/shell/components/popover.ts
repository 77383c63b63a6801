// Closing a popover: a mouse press outside every element that belongs to it, or
// Escape, closes it.

export interface PopoverDismissal {
  isOpen: () => boolean;
  close: () => void;
  parts: () => readonly (Element | null | undefined)[];
}

export function dismissPopover({ isOpen, close, parts }: PopoverDismissal, target: Document = document): () => void {
  const onDown = (event: MouseEvent): void => {
    if (!isOpen()) return;
    const node = event.target;
    const inside = parts().some((part) => part && node instanceof Node && part.contains(node));
    if (!inside) close();
  };
  const onKey = (event: KeyboardEvent): void => {
    if (event.key === "Escape" && isOpen()) {
      event.stopPropagation();
      close();
    }
  };
  target.addEventListener("mousedown", onDown, true);
  target.addEventListener("keydown", onKey);
  return () => {
    target.removeEventListener("mousedown", onDown, true);
    target.removeEventListener("keydown", onKey);
  };
}
