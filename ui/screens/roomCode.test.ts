import { describe, expect, it } from "vitest";
import { backspace, clearCell, codeDigits, fullCode, isComplete, pasteInto, typeInto } from "./roomCode";

describe("room code digits", () => {
  it.each([
    ["cv-48 27", "4827"],
    ["CV4827", "4827"],
    ["4827", "4827"],
    ["48", "48"],
    ["48270", "4827"],
    ["", ""],
  ])("%j gives %j", (text, digits) => {
    expect(codeDigits(text)).toBe(digits);
  });

  it("completes with four digits and prefixes the code", () => {
    expect(isComplete("482")).toBe(false);
    expect(isComplete("4827")).toBe(true);
    expect(fullCode("4827")).toBe("CV-4827");
  });
});

describe("room code cells", () => {
  it("moves from cell to cell while 4, 8, 2, 7 are typed", () => {
    let value = "";
    let focus = 0;
    for (const key of "4827") {
      const edit = typeInto(value, focus, key);
      expect(edit).not.toBeNull();
      ({ value, focus } = edit!);
    }
    expect([value, focus]).toEqual(["4827", 3]);
  });

  it.each([
    { name: "typing 9 over the 2 of 1234", value: "1234", at: 1, cell: "29", edit: { value: "19", focus: 2 } },
    { name: "typing before the held digit", value: "1234", at: 1, cell: "92", edit: { value: "19", focus: 2 } },
    { name: "typing into an empty cell past the end", value: "48", at: 2, cell: "2", edit: { value: "482", focus: 3 } },
    { name: "typing several digits at once", value: "", at: 0, cell: "12345", edit: { value: "1234", focus: 3 } },
    {
      name: "typing into the last cell keeps the focus there",
      value: "123",
      at: 3,
      cell: "4",
      edit: { value: "1234", focus: 3 },
    },
    { name: "typing a letter changes nothing", value: "12", at: 2, cell: "a", edit: null },
  ])("$name", ({ value, at, cell, edit }) => {
    expect(typeInto(value, at, cell)).toEqual(edit);
  });

  it.each([
    {
      name: "clearing a cell moves the later digits left",
      run: () => clearCell("4827", 1),
      edit: { value: "427", focus: 1 },
    },
    {
      name: "backspace in a filled cell removes its digit",
      run: () => backspace("4827", 3),
      edit: { value: "482", focus: 3 },
    },
    { name: "backspace in the empty third cell of 48", run: () => backspace("48", 2), edit: { value: "4", focus: 1 } },
    {
      name: "backspace in the empty first cell does nothing",
      run: () => backspace("", 0),
      edit: { value: "", focus: 0 },
    },
    {
      name: "pasting cv-4827 into any cell",
      run: () => pasteInto("12", 1, "cv-4827"),
      edit: { value: "4827", focus: 3 },
    },
    { name: "pasting part of a code types it", run: () => pasteInto("1", 1, "x5-6"), edit: { value: "156", focus: 3 } },
  ])("$name", ({ run, edit }) => {
    expect(run()).toEqual(edit);
  });
});
