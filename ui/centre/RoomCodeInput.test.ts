// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tick } from "svelte";
import RoomCodeInputHarness from "./RoomCodeInputHarness.test.svelte";

const cell = (n: number): HTMLInputElement => screen.getByLabelText(`Room code ${n}`);
const settle = async (): Promise<void> => {
  await tick();
  await Promise.resolve();
  await tick();
};

async function typeDigit(n: number, digit: string): Promise<void> {
  const input = cell(n);
  input.value = input.value + digit;
  await fireEvent.input(input);
  await settle();
}

afterEach(cleanup);

describe("the room code input", () => {
  it("moves the focus from cell to cell while typing 4, 8, 2, 7", async () => {
    const submit = vi.fn();
    render(RoomCodeInputHarness, { onSubmit: submit });
    cell(1).focus();
    const focused: string[] = [];
    for (const [i, digit] of ["4", "8", "2", "7"].entries()) {
      await typeDigit(i + 1, digit);
      focused.push(document.activeElement?.getAttribute("aria-label") ?? "");
    }
    expect(focused).toEqual(["Room code 2", "Room code 3", "Room code 4", "Room code 4"]);
    expect(screen.getByTestId("value").textContent).toBe("4827");
    expect([1, 2, 3, 4].map((n) => cell(n).classList.contains("filled"))).toEqual([true, true, true, true]);
    await fireEvent.keyDown(cell(4), { key: "Enter" });
    expect(submit).toHaveBeenCalledOnce();
  });

  it("backspace in the empty third cell of 48 removes the 8 and focuses the second cell", async () => {
    render(RoomCodeInputHarness, { initial: "48" });
    cell(3).focus();
    await fireEvent.keyDown(cell(3), { key: "Backspace" });
    await settle();
    expect(screen.getByTestId("value").textContent).toBe("4");
    expect(document.activeElement).toBe(cell(2));
  });

  it("pasting cv-4827 into any cell fills all four", async () => {
    render(RoomCodeInputHarness, { initial: "1" });
    const paste = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
    paste.clipboardData = { getData: () => "cv-4827" };
    await fireEvent(cell(2), paste);
    await settle();
    expect(screen.getByTestId("value").textContent).toBe("4827");
    expect([1, 2, 3, 4].map((n) => cell(n).value)).toEqual(["4", "8", "2", "7"]);
    expect(document.activeElement).toBe(cell(4));
  });

  it("puts back a cell typed without a digit, and moves with the arrows within the cells", async () => {
    render(RoomCodeInputHarness, { initial: "12" });
    cell(2).value = "2a";
    await fireEvent.input(cell(2));
    await settle();
    expect(cell(2).value).toBe("2");
    cell(1).focus();
    await fireEvent.keyDown(cell(1), { key: "ArrowLeft" });
    expect(document.activeElement).toBe(cell(1));
    await fireEvent.keyDown(cell(1), { key: "ArrowRight" });
    expect(document.activeElement).toBe(cell(2));
  });

  it("keeps a letter typed into an empty cell out", async () => {
    render(RoomCodeInputHarness, { initial: "4" });
    cell(2).value = "a";
    await fireEvent.input(cell(2));
    await settle();
    expect(cell(2).value).toBe("");
    expect(screen.getByTestId("value").textContent).toBe("4");
  });

  it.each(["paper", "night"] as const)("in the %s tone labels the group and each cell and hides the prefix", (tone) => {
    render(RoomCodeInputHarness, { invalid: true, tone, id: "join-code" });
    const group = screen.getByRole("group", { name: "Room code" });
    expect([group.id, group.classList.contains("invalid"), group.classList.contains(`tone-${tone}`)]).toEqual([
      "join-code",
      true,
      true,
    ]);
    expect(screen.getAllByRole("textbox").map((input) => [input.getAttribute("aria-label"), input.id])).toEqual([
      ["Room code 1", "join-code-1"],
      ["Room code 2", "join-code-2"],
      ["Room code 3", "join-code-3"],
      ["Room code 4", "join-code-4"],
    ]);
    expect(screen.getByText("CV–").getAttribute("aria-hidden")).toBe("true");
  });
});
