// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { catalogueEntry } from "../content/catalogue";
import { loadLanguage } from "../shell/i18n";
import Transcript from "./Transcript.svelte";
import { toggledPart } from "./transcript";

const transcript = await catalogueEntry("academic-1")!.transcript();

describe("transcript", () => {
  beforeAll(async () => {
    await loadLanguage("en");
  });
  afterEach(() => cleanup());

  it.each([
    [null, 1, 1],
    [1, 2, 2],
    [2, 2, null],
  ] as const)("with part %s open, pressing part %s leaves %s open", (open, pressed, after) => {
    expect(toggledPart(open, pressed)).toBe(after);
  });

  it("starts closed and shows one part at a time with its speakers and lines", async () => {
    render(Transcript, { transcript });
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.textContent?.trim().replace(/\s+/g, " "))).toEqual([
      "Part 1 Booking a bicycle repair",
      "Part 2 A new riverside park",
      "Part 3 A student research project",
      "Part 4 How honeybees control heat",
    ]);
    expect(document.querySelectorAll(".line")).toHaveLength(0);

    await fireEvent.click(buttons[0]!);
    expect(document.querySelectorAll(".line")).toHaveLength(36);
    await fireEvent.click(buttons[1]!);
    expect(buttons[0]!.getAttribute("aria-expanded")).toBe("false");
    expect(buttons[1]!.getAttribute("aria-expanded")).toBe("true");
    expect(document.querySelectorAll(".line")).toHaveLength(17);
    expect(document.querySelector(".line dt")?.textContent).toBe("Narrator");

    await fireEvent.click(buttons[1]!);
    expect(document.querySelectorAll(".line")).toHaveLength(0);
  });
});
