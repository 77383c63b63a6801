// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { tick } from "svelte";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { installBridge } from "../shell/bridge";
import { loadLanguage } from "../shell/i18n";
import { navigation } from "../shell/navigation";
import { startPrefs } from "../shell/prefs";
import { connectCentre, disconnectCentre } from "../centre/link";
import Room from "./Room.svelte";
import { ME } from "../centre/testing";
import { TestBridge } from "../shell/testing";

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await tick();
  await new Promise((resolve) => setTimeout(resolve, 0));
  for (let i = 0; i < 10; i++) await tick();
}

describe("looking up a room", () => {
  beforeAll(async () => {
    startPrefs({ storage: null, matchMedia: null, root: null });
    await loadLanguage("en");
  });

  afterEach(async () => {
    cleanup();
    await disconnectCentre();
    installBridge(undefined);
  });

  it("without a centre says the centre is not set up and leads to its card in Settings", async () => {
    const fake = new TestBridge();
    installBridge(fake);
    render(Room, { nav: { screen: "room", code: "CV-4827" } });
    await settle();
    const notice = screen.getByTestId("lookup-error");
    expect(notice.textContent).toContain("Your centre isn’t set up on this computer yet.");
    expect(notice.textContent).not.toContain("access code. Ask your centre");
    // The code itself is not at fault.
    expect(screen.getByLabelText("Room code 1").getAttribute("aria-invalid")).not.toBe("true");
    expect(fake.calls).toHaveLength(0);
    await fireEvent.click(screen.getByRole("button", { name: "Set up your centre" }));
    expect(navigation.get()).toEqual({ screen: "settings", card: "centre" });
  });

  it("with a centre that refuses the access code says so", async () => {
    installBridge(
      new TestBridge({
        centre: (call) =>
          call.url.endsWith("diraz/me/") ? ME : { status: 401, body: { success: false, code: "invalid_token" } },
      }),
    );
    await connectCentre("127.0.0.1:8151", "token-1");
    render(Room, { nav: { screen: "room", code: "CV-4827" } });
    await settle();
    expect(screen.getByTestId("lookup-error").textContent).toBe(
      "Your centre didn’t accept this computer’s access code. Ask your centre to check it.",
    );
    expect(screen.queryByRole("button", { name: "Set up your centre" })).toBeNull();
  });
});
