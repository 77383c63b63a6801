// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { putPractice, putRoomAttempt, removePractice } from "../library/library";
import { centreAttempt, practiceAttempt } from "../library/testing";
import { loadLanguage } from "../shell/i18n";
import Results from "./Results.svelte";

const score = (raw: number, band: number) => ({
  raw,
  total: 3,
  band,
  questions: [
    { number: 1, answer: "B", correct: true, accepted: ["B"] },
    { number: 2, answer: "", correct: false, accepted: ["C"] },
    { number: 3, answer: "x", correct: false, accepted: ["y"] },
  ],
});

describe("results screen faces", () => {
  beforeAll(async () => {
    await loadLanguage("en");
  });
  afterEach(() => cleanup());

  it("shows the not-found face for an attempt that is not in the library", () => {
    render(Results, { nav: { screen: "results", kind: "practice", id: "missing" } });
    expect(screen.getByText(/No results yet/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Back" })).toBeTruthy();
  });

  it("shows the continue card while the attempt is in progress", () => {
    putPractice(practiceAttempt("running", 1));
    render(Results, { nav: { screen: "results", kind: "practice", id: "running" } });
    expect(screen.getByRole("button", { name: /Continue the test/ })).toBeTruthy();
    removePractice("running");
  });

  it("shows the pending hero, tabs with bands and the answer filters of a partial result", async () => {
    putPractice(
      practiceAttempt("partial", 1, {
        status: "submitted",
        testId: "not-in-catalogue",
        scores: { listening: score(1, 6), reading: score(1, 6.5) },
        writing: { task1: { words: 40, prompt: "", text: "Text", status: "pending", band: null } },
      }),
    );
    render(Results, { nav: { screen: "results", kind: "practice", id: "partial" } });
    expect(screen.getByRole("heading", { name: "Overall band after Writing is assessed" })).toBeTruthy();
    expect(document.querySelector("#results-writing-pending")).not.toBeNull();
    expect(document.querySelector(".hero .value")?.textContent).toBe("…");
    expect(screen.getByRole("tab", { name: /Listening\s*6\.0/ })).toBeTruthy();
    // Writing has no band yet, so there is no advice on what to practise next.
    expect(document.querySelector("#results-next")).toBeNull();

    await fireEvent.click(screen.getByRole("tab", { name: /Listening/ }));
    expect(screen.getByRole("button", { name: "Wrong 2" })).toBeTruthy();
    await fireEvent.click(screen.getByRole("button", { name: "Not answered 1" }));
    expect(document.querySelectorAll(".answers tbody tr")).toHaveLength(1);

    await fireEvent.click(screen.getByRole("tab", { name: /Writing/ }));
    expect(screen.getByText("Waiting to be sent to your centre…")).toBeTruthy();
    expect(screen.getByRole("progressbar")).toBeTruthy();
    removePractice("partial");
  });

  it("shows the waiting card of a room without results, with its release text", () => {
    const attempt = { ...centreAttempt("room-1", "2025-03-07T09:00:00Z"), status: "submitted" };
    putRoomAttempt("https://c.example/api/v1/", attempt);
    render(Results, { nav: { screen: "results", kind: "room", id: "room-1" } });
    expect(screen.getByText("Handed in")).toBeTruthy();
    expect(screen.getByText("Your teacher will release the results. This screen updates by itself.")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Check now/ })).toBeTruthy();
  });
});
