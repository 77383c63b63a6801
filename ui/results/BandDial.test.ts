// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/svelte";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import BandDial from "./BandDial.svelte";
import { bandFraction, dialRadius, fillAngle, polar } from "./dial";

const SIZE = 248;

// The share of the ring filled now, read from the fill's dash offset.
function filled(): number {
  const fill = document.querySelector(".fill");
  return 1 - Number(fill?.getAttribute("stroke-dashoffset"));
}

function knobCentre(): { x: number; y: number } {
  const circle = document.querySelectorAll(".knob circle")[1];
  return { x: Number(circle?.getAttribute("cx")), y: Number(circle?.getAttribute("cy")) };
}

describe("band dial fill", () => {
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"],
    });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    document.documentElement.removeAttribute("data-motion");
  });

  it.each([
    { motion: "full", midway: "growing" },
    { motion: "reduced", midway: "full" },
  ])("with $motion motion keeps the knob at the end of the fill", async ({ motion, midway }) => {
    if (motion === "reduced") document.documentElement.setAttribute("data-motion", "reduced");
    const target = bandFraction(6.5);
    render(BandDial, { band: 6.5, caption: "out of 9" });
    await vi.advanceTimersByTimeAsync(40);
    expect(document.querySelector(".dial.shown")).toBeNull();

    await vi.advanceTimersByTimeAsync(500);
    expect(document.querySelector(".dial.shown")).not.toBeNull();
    const now = filled();
    if (midway === "growing") {
      expect(now).toBeGreaterThan(0);
      expect(now).toBeLessThan(target);
    } else {
      expect(now).toBeCloseTo(target, 6);
    }
    const expected = polar(SIZE, dialRadius(SIZE), fillAngle(now));
    expect(knobCentre().x).toBeCloseTo(expected.x, 6);
    expect(knobCentre().y).toBeCloseTo(expected.y, 6);

    await vi.advanceTimersByTimeAsync(1000);
    expect(filled()).toBeCloseTo(target, 6);
    const end = polar(SIZE, dialRadius(SIZE), fillAngle(target));
    expect(knobCentre().x).toBeCloseTo(end.x, 6);
    expect(knobCentre().y).toBeCloseTo(end.y, 6);
  });

  it("shows no fill or knob while pending", async () => {
    render(BandDial, { band: null, caption: "Writing is being assessed" });
    await vi.advanceTimersByTimeAsync(2000);
    expect(document.querySelector(".fill")).toBeNull();
    expect(document.querySelector(".knob")).toBeNull();
    expect(document.querySelector(".value")?.textContent).toBe("…");
  });
});
