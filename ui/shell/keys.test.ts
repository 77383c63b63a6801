// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { allowsContextMenu, installKeyRules, isSwallowedKey } from "./keys";

const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }> = {}) => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});

describe("swallowed keys", () => {
  it.each([
    ["F5", key("F5"), true],
    ["Ctrl+R", key("r", { ctrlKey: true }), true],
    ["Ctrl+Shift+R", key("R", { ctrlKey: true, shiftKey: true }), true],
    ["Cmd+R", key("r", { metaKey: true }), true],
    ["Ctrl+P", key("p", { ctrlKey: true }), true],
    ["Cmd+P", key("p", { metaKey: true }), true],
    ["Ctrl+Shift+I", key("I", { ctrlKey: true, shiftKey: true }), true],
    ["Cmd+Shift+I", key("I", { metaKey: true, shiftKey: true }), true],
    ["Ctrl+I", key("i", { ctrlKey: true }), false],
    ["R", key("r"), false],
    ["Shift+P", key("P", { shiftKey: true }), false],
    ["Ctrl+H", key("h", { ctrlKey: true }), false],
    ["F6", key("F6"), false],
  ])("%s swallowed: %s", (_name, event, swallowed) => {
    expect(isSwallowedKey(event)).toBe(swallowed);
  });

  let remove: (() => void) | undefined;
  afterEach(() => remove?.());

  it("stops swallowed keys before the page sees them and lets others through", () => {
    remove = installKeyRules(window);
    const seen: string[] = [];
    document.body.addEventListener("keydown", (e) => seen.push(e.key));
    const reload = new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(reload);
    const typed = new KeyboardEvent("keydown", { key: "r", bubbles: true, cancelable: true });
    document.body.dispatchEvent(typed);
    expect(reload.defaultPrevented).toBe(true);
    expect(typed.defaultPrevented).toBe(false);
    expect(seen).toEqual(["r"]);
  });
});

describe("context menu", () => {
  it.each([
    ["a text input", () => Object.assign(document.createElement("input"), { type: "text" }), true],
    ["a text area", () => document.createElement("textarea"), true],
    ["a range input", () => Object.assign(document.createElement("input"), { type: "range" }), false],
    ["a button", () => document.createElement("button"), false],
    ["a paragraph", () => document.createElement("p"), false],
  ])("inside %s opens: %s", (_name, make, allowed) => {
    expect(allowsContextMenu(make())).toBe(allowed);
  });

  it("is suppressed on the page and kept in text fields", () => {
    const remove = installKeyRules(window);
    const p = document.body.appendChild(document.createElement("p"));
    const area = document.body.appendChild(document.createElement("textarea"));
    const onPage = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    const inField = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    p.dispatchEvent(onPage);
    area.dispatchEvent(inField);
    remove();
    expect(onPage.defaultPrevented).toBe(true);
    expect(inField.defaultPrevented).toBe(false);
  });
});
