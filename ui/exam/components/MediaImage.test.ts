// @vitest-environment jsdom
import { fireEvent, render } from "@testing-library/svelte";
import { describe, expect, it } from "vitest";
import MediaImage from "./MediaImage.svelte";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function show(media: Record<string, string>, answers: (string | null)[]) {
  const asked: [string, string | null | undefined][] = [];
  const view = render(MediaImage, {
    name: "chart.svg",
    media,
    alt: "The chart",
    repair: async (name: string, failed?: string | null) => {
      asked.push([name, failed]);
      return answers.shift() ?? null;
    },
  });
  const image = () => view.container.querySelector("img");
  return { asked, image };
}

describe("image repair", () => {
  it("replaces a failed image with the repaired address once, and leaves it out after a second failure", async () => {
    const t = show({ "chart.svg": "./a/chart.svg" }, ["./b/chart.svg", "./c/chart.svg"]);
    await fireEvent.error(t.image()!);
    await settle();
    expect(t.image()?.getAttribute("src")).toBe("./b/chart.svg");
    await fireEvent.error(t.image()!);
    await settle();
    expect(t.image()).toBeNull();
    expect(t.asked).toEqual([["chart.svg", "./a/chart.svg"]]);
  });

  it("loads the image again when the repair gives back the same address, and leaves it out after a second failure", async () => {
    const t = show({ "chart.svg": "./a/chart.svg" }, ["./a/chart.svg"]);
    const first = t.image()!;
    await fireEvent.error(first);
    await settle();
    // A new element is a new load; the same element with the same address would never load again.
    const second = t.image();
    expect(second?.getAttribute("src")).toBe("./a/chart.svg");
    expect(second).not.toBe(first);
    await fireEvent.error(second!);
    await settle();
    expect(t.image()).toBeNull();
    expect(t.asked).toEqual([["chart.svg", "./a/chart.svg"]]);
  });

  it("leaves the image out when the repair has no address", async () => {
    const t = show({ "chart.svg": "./a/chart.svg" }, [null]);
    await fireEvent.error(t.image()!);
    await settle();
    expect(t.image()).toBeNull();
  });

  it("asks at once for an image without an address", async () => {
    const t = show({}, ["./b/chart.svg"]);
    await settle();
    expect(t.asked).toEqual([["chart.svg", null]]);
    expect(t.image()?.getAttribute("src")).toBe("./b/chart.svg");
  });
});
