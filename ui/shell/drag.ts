// Drag regions: a left-button press on the area itself (not on a control inside it)
// asks the window shell to move the window with that press.

import { windowControls } from "./window";

const INTERACTIVE = "button, a, input, select, textarea, [role='button'], [data-no-drag]";

export function dragRegion(node: HTMLElement, options: { maximizeOnDoubleClick?: boolean } = {}): { destroy(): void } {
  const onDown = (event: MouseEvent): void => {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest(INTERACTIVE)) return;
    if (event.detail >= 2) {
      if (options.maximizeOnDoubleClick) void windowControls.toggleMaximize();
      return;
    }
    void windowControls.startDrag();
  };
  node.addEventListener("mousedown", onDown);
  return { destroy: () => node.removeEventListener("mousedown", onDown) };
}
