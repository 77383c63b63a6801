// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { putPractice, removePractice } from "../library/library";
import type { PracticeAttempt, SectionClock } from "../library/records";
import { practiceAttempt } from "../library/testing";
import { loadLanguage } from "../shell/i18n";
import { navigation } from "../shell/navigation";
import Sitting from "./Sitting.svelte";

const T = 1_700_000_000_000;
const started: SectionClock = { startedAt: T, deadline: null, pausedMs: 0, pausedAt: null };
const handedIn: SectionClock = { ...started, submittedAt: T + 1 };

const answers = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [String(i + 1), "x"]));

let ids: string[] = [];

function show(attempt: PracticeAttempt) {
  putPractice(attempt);
  ids.push(attempt.id);
  return render(Sitting, { nav: { screen: "sitting", kind: "practice", id: attempt.id } });
}

const detail = (section: string) => document.querySelector(`#step-${section} .step-detail`)?.textContent;

beforeAll(async () => {
  await loadLanguage("en");
});

afterEach(() => {
  cleanup();
  for (const id of ids) removePractice(id);
  ids = [];
});

describe("sitting screen", () => {
  it("shows Listening handed in with its count, Reading next as section 2 of 3, and offers the whole hand-in", () => {
    show(
      practiceAttempt("s1", T, {
        clocks: { listening: handedIn, writing: started },
        work: {
          listening: { answers: answers(31), flags: [], highlights: {} },
          writing: { answers: { "1": "an essay" }, flags: [], highlights: {} },
        },
      }),
    );
    expect(detail("listening")).toBe("Handed in · 31 answered");
    expect(detail("reading")).toBe("60 min");
    // Writing never shows a count.
    expect(detail("writing")).toBe("In progress");
    expect(screen.getByText("Section 2 of 3")).toBeTruthy();
    expect(screen.getByText("Speaking")).toBeTruthy();
    expect((screen.getByRole("button", { name: /Start Reading/ }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByRole("button", { name: "Hand in the whole test" })).toBeTruthy();
  });

  it("on a fresh attempt shows Listening at 24 min, keeps Start disabled until the sound check is ticked, and offers no whole hand-in", async () => {
    show(practiceAttempt("s2", T));
    expect(detail("listening")).toBe("24 min");
    expect(screen.queryByRole("button", { name: "Hand in the whole test" })).toBeNull();
    expect(screen.getByText("Answer as you listen. At the end you have 2 minutes to check your answers.")).toBeTruthy();
    const startButton = screen.getByRole("button", { name: /Start Listening/ }) as HTMLButtonElement;
    expect(startButton.disabled).toBe(true);
    await fireEvent.click(screen.getByLabelText("I can hear it clearly"));
    expect(startButton.disabled).toBe(false);
  });

  it("continues a Listening section in progress without a sound check", () => {
    show(practiceAttempt("s3", T, { clocks: { listening: started } }));
    expect(screen.queryByText("Sound check")).toBeNull();
    expect((screen.getByRole("button", { name: /Continue Listening/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows only a spinner for an attempt that is not in the library", () => {
    render(Sitting, { nav: { screen: "sitting", kind: "practice", id: "missing" } });
    expect(screen.getByRole("status")).toBeTruthy();
    expect(screen.queryByRole("heading")).toBeNull();
  });

  it("hands in the whole test after the dialog and moves to the results", async () => {
    show(practiceAttempt("s4", T, { sections: ["listening", "reading"], clocks: { listening: handedIn } }));
    await fireEvent.click(screen.getByRole("button", { name: "Hand in the whole test" }));
    const dialog = screen.getByRole("dialog", { name: "Hand in the whole test" });
    expect(document.activeElement?.textContent?.trim()).toBe("Keep working");
    await fireEvent.click(dialog.querySelector("#sitting-hand-in-all-confirm")!);
    await vi.waitFor(() => expect(navigation.get()).toEqual({ screen: "results", kind: "practice", id: "s4" }));
  });
});
