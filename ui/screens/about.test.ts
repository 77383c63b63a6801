import { describe, expect, it } from "vitest";
import { keyCaps } from "./about";

describe("shortcut key caps", () => {
  it.each([
    ["Alt+→ / Alt+←", ["Alt+→", "Alt+←"]],
    ["Alt+F", ["Alt+F"]],
    ["Ctrl+/", ["Ctrl+/"]],
  ])("%s", (keys, caps) => {
    expect(keyCaps(keys)).toEqual(caps);
  });
});
