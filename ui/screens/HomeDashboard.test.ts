// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { putPractice, removePractice } from "../library/library";
import { practiceAttempt } from "../library/testing";
import { loadLanguage } from "../shell/i18n";
import Home from "./Home.svelte";

const finished = practiceAttempt("home-finished", 1_000, {
  status: "submitted",
  sections: ["listening"],
  scores: { listening: { raw: 30, total: 40, band: 7, questions: [] } },
});

describe("home progress card", () => {
  beforeAll(async () => {
    await loadLanguage("en");
  });
  afterEach(() => {
    cleanup();
    removePractice(finished.id);
  });

  it.each([
    { name: "without a finished result", attempts: [], chart: false },
    { name: "with a finished result", attempts: [finished], chart: true },
  ])("keeps its hint under the title $name", ({ attempts, chart }) => {
    attempts.forEach((attempt) => putPractice(attempt));
    render(Home, { nav: { screen: "home" } });
    const card = document.getElementById("home-progress");
    expect(card?.textContent).toContain("Every finished test adds a point");
    expect(card?.querySelector("#home-chart") !== null).toBe(chart);
    expect(card?.textContent?.includes("Finish a test and your bands appear here")).toBe(!chart);
  });
});
