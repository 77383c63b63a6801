// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/svelte";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { connectCentre, disconnectCentre } from "../centre/link";
import { ME } from "../centre/testing";
import { findRoom, putRoomAttempt, updateRoomWork } from "../library/library";
import type { CentreAttempt, CentreAttemptSection } from "../library/records";
import { centreAttempt } from "../library/testing";
import { installBridge } from "../shell/bridge";
import { loadLanguage } from "../shell/i18n";
import { navigate, navigation } from "../shell/navigation";
import { startPrefs } from "../shell/prefs";
import { closeExam, liveSection } from "../exam/runtime";
import { FONT_URLS, type Face } from "../results/pdf/fonts";
import { diskFonts } from "../results/pdf/testing";
import Sitting from "./Sitting.svelte";
import { TestBridge, type SentCall } from "../shell/testing";

const BASE = "http://127.0.0.1:8151/api/v1/";

const section = (name: CentreAttemptSection["section"], state: string, answered = 0) => ({
  section: name,
  state,
  minutes: name === "listening" ? 30 : 60,
  review_minutes: name === "listening" ? 2 : null,
  answered,
  started_at: null,
  deadline: null,
  seconds_left: null,
  seq: null,
});

function attempt(id: string, states: [string, string, string], status = "in_progress"): CentreAttempt {
  return {
    ...centreAttempt(id, "2025-03-07T08:00:00Z"),
    status,
    sections: [section("listening", states[0], 31), section("reading", states[1], 4), section("writing", states[2])],
  };
}

const ok = (data: unknown) => ({ status: 200, body: { success: true, data } });
type Answer = { status: number; body: unknown };
let fake: TestBridge;

/** Connects to a fake centre whose attempt, start and hand-in answers come from the handlers. */
async function centre(handlers: { attempt?: () => Answer; other?: (call: SentCall) => Answer }) {
  fake = new TestBridge({
    centre: (call) => {
      if (call.url.endsWith("diraz/me/")) return ME;
      if (call.method === "GET" && /attempts\/[^/]+\/$/.test(call.url))
        return handlers.attempt?.() ?? { status: 503, body: null };
      return handlers.other?.(call) ?? { status: 503, body: null };
    },
  });
  installBridge(fake);
  await connectCentre("127.0.0.1:8151", "token-1");
  fake.calls.length = 0;
}

function show(stored: CentreAttempt) {
  putRoomAttempt(BASE, stored);
  navigate({ screen: "sitting", kind: "room", id: stored.id });
  return render(Sitting, { nav: { screen: "sitting", kind: "room", id: stored.id } });
}

const detail = (name: string) => document.querySelector(`#step-${name} .step-detail`)?.textContent;
const errorLine = () => screen.queryByRole("alert")?.textContent?.trim();

beforeAll(async () => {
  startPrefs({ storage: null, matchMedia: null, root: null });
  await loadLanguage("en");
});

afterEach(async () => {
  cleanup();
  closeExam();
  await disconnectCentre();
  installBridge(undefined);
});

describe("the sitting screen of a room", () => {
  it("shows the room's ticket from the stored attempt and re-reads it once on opening", async () => {
    const stored = attempt("t1", ["submitted", "not_started", "not_started"]);
    const fresher = attempt("t1", ["submitted", "in_progress", "not_started"]);
    await centre({ attempt: () => ok(fresher) });
    show(stored);
    expect(screen.getByText("Doro Vidu · CV-4827")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Mock test");
    expect(screen.getByText("Ann Example")).toBeTruthy();
    expect(screen.getByText(/runs on your centre’s server/)).toBeTruthy();
    // A room offers the whole hand-in from the start, and no way back home.
    expect(screen.getByRole("button", { name: "Hand in the whole test" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Back to home/ })).toBeNull();
    // The centre's answer replaces the stored attempt, and the screen follows it.
    await vi.waitFor(() => expect(detail("reading")).toBe("In progress · 4 answered"));
    expect(detail("listening")).toBe("Handed in · 31 answered");
    expect(detail("writing")).toBe("60 min");
    expect(screen.getByText("Section 2 of 3")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Continue Reading/ })).toBeTruthy();
    expect(fake.calls.map((call) => `${call.method} ${call.url}`)).toEqual([
      `GET ${BASE}public/apps/diraz/attempts/t1/`,
    ]);
  });

  it.each([
    [
      "a refusal of the centre",
      { status: 409, body: { success: false, code: "section_order" } },
      "Finish the sections in order.",
    ],
    [
      "an unreachable centre",
      { status: 0, body: null },
      "Can’t reach your centre. Check the internet connection and try again.",
    ],
  ])("starts Listening after the sound check and reports %s", async (_name, answer, message) => {
    await centre({
      other: (call) => {
        if (answer.status === 0) throw new Error("network");
        expect(call.url).toBe(`${BASE}public/apps/diraz/attempts/t2/sections/listening/start/`);
        return answer;
      },
    });
    show(attempt("t2", ["not_started", "not_started", "not_started"]));
    const start = screen.getByRole("button", { name: /Start Listening/ }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    await fireEvent.click(screen.getByLabelText("I can hear it clearly"));
    await fireEvent.click(start);
    await vi.waitFor(() => expect(errorLine()).toBe(message));
    expect(start.disabled).toBe(false);
  });

  it("starts Listening on the centre, shows the audio download and opens the exam screen", async () => {
    const started = attempt("t5", ["in_progress", "not_started", "not_started"]);
    await centre({
      other: () =>
        ok({
          attempt: started,
          package: {
            section: "listening",
            content: { parts: [] },
            media: { "part1.ogg": { url: "http://127.0.0.1:8151/media/part1.ogg", content_type: "audio/ogg" } },
          },
        }),
    });
    let deliver: (bytes: ArrayBuffer) => void = () => undefined;
    fake.media = (url: string) => {
      expect(url).toBe("http://127.0.0.1:8151/media/part1.ogg");
      return new Promise<ArrayBuffer>((resolve) => (deliver = resolve));
    };
    show(attempt("t5", ["not_started", "not_started", "not_started"]));
    await fireEvent.click(screen.getByLabelText("I can hear it clearly"));
    await fireEvent.click(screen.getByRole("button", { name: /Start Listening/ }));
    await vi.waitFor(() => expect(screen.getByText("Downloading the audio: 0 of 1")).toBeTruthy());
    expect(screen.getByText("Preparing the section…")).toBeTruthy();
    deliver(new ArrayBuffer(8));
    await vi.waitFor(() => expect(navigation.get()).toEqual({ screen: "exam" }));
    expect(liveSection.get()).toMatchObject({ kind: "room", id: "t5", section: "listening", proctored: true });
    expect(Object.keys(liveSection.get()?.media ?? {})).toEqual(["part1.ogg"]);
    expect(screen.queryByText("Preparing the section…")).toBeNull();
    expect(errorLine()).toBeUndefined();
  });

  it.each([
    {
      refusal: "section_closed",
      now: ["submitted", "submitted", "not_started"],
      status: "in_progress",
      then: { screen: "sitting", kind: "room", id: "t8" },
      offered: /Start Writing/,
    },
    {
      refusal: "attempt_submitted",
      now: ["submitted", "submitted", "submitted"],
      status: "submitted",
      then: { screen: "results", kind: "room", id: "t8" },
      offered: null,
    },
  ] as const)("re-reads the attempt when a start is refused with $refusal and shows it as it is", async (c) => {
    let refused = false;
    await centre({
      attempt: () =>
        ok(refused ? attempt("t8", [...c.now], c.status) : attempt("t8", ["submitted", "not_started", "not_started"])),
      other: () => {
        refused = true;
        return { status: 409, body: { success: false, code: c.refusal } };
      },
    });
    show(attempt("t8", ["submitted", "not_started", "not_started"]));
    await fireEvent.click(screen.getByRole("button", { name: /Start Reading/ }));
    await vi.waitFor(() => expect(navigation.get()).toEqual(c.then));
    if (c.offered !== null) {
      await vi.waitFor(() => expect(screen.getByRole("button", { name: c.offered })).toBeTruthy());
      // The refusal was about Reading; it is not shown under Writing.
      expect(errorLine()).toBeUndefined();
    }
  });

  it("shows a refusal that says nothing of the attempt without re-reading it", async () => {
    await centre({
      attempt: () => ok(attempt("t9", ["submitted", "not_started", "not_started"])),
      other: () => ({ status: 429, body: { success: false, code: "rate_limited" } }),
    });
    show(attempt("t9", ["submitted", "not_started", "not_started"]));
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    await fireEvent.click(screen.getByRole("button", { name: /Start Reading/ }));
    await vi.waitFor(() => expect(errorLine()).toBeTruthy());
    expect(fake.calls.map((call) => call.method)).toEqual(["GET", "POST"]);
  });

  it("hands the whole test in after the dialog and moves to the results", async () => {
    await centre({ other: () => ok({ attempt: attempt("t3", ["submitted", "submitted", "submitted"], "submitted") }) });
    show(attempt("t3", ["submitted", "in_progress", "not_started"]));
    await fireEvent.click(screen.getByRole("button", { name: "Hand in the whole test" }));
    await fireEvent.click(document.querySelector("#sitting-hand-in-all-confirm")!);
    await vi.waitFor(() => expect(navigation.get()).toEqual({ screen: "results", kind: "room", id: "t3" }));
    expect(findRoom("t3")?.attempt.status).toBe("submitted");
  });

  it("keeps the screen and shows the error when the whole hand-in is refused", async () => {
    await centre({ other: () => ({ status: 409, body: { success: false, code: "attempt_submitted" } }) });
    show(attempt("t4", ["submitted", "in_progress", "not_started"]));
    await fireEvent.click(screen.getByRole("button", { name: "Hand in the whole test" }));
    await fireEvent.click(document.querySelector("#sitting-hand-in-all-confirm")!);
    await vi.waitFor(() => expect(errorLine()).toBe("This test is already handed in."));
    expect(navigation.get()).toEqual({ screen: "sitting", kind: "room", id: "t4" });
  });

  it("shows the receipt of each handed-in section, and none for the others", async () => {
    await centre({ attempt: () => ({ status: 503, body: null }) });
    const stored = attempt("t9", ["submitted", "submitted", "not_started"]);
    putRoomAttempt(BASE, stored);
    const at = Date.parse("2025-03-07T09:05:00Z");
    updateRoomWork("t9", "listening", (work) => ({
      ...work,
      receipt: { answers: 31, seq: 40, at, code: "586ce707" },
    }));
    updateRoomWork("t9", "reading", (work) => ({ ...work, receipt: { answers: 0, seq: -1, at, code: null } }));
    show(stored);
    const listening = document.querySelector("#receipt-listening")?.textContent ?? "";
    expect(listening).toContain("Listening");
    expect(listening).toContain("31 answers");
    expect(listening).toContain("Code 586CE707");
    expect(document.querySelector("#receipt-reading")?.textContent).toContain("No answers reached your centre");
    expect(document.querySelector("#receipt-writing")).toBeNull();
  });

  it("says how many answers did not reach a section the centre closed, and saves them as a PDF", async () => {
    await centre({ attempt: () => ({ status: 503, body: null }) });
    const saved: { name: string; head: string }[] = [];
    fake.savePdf = async (name, bytes) => {
      saved.push({ name, head: new TextDecoder().decode(bytes.subarray(0, 4)) });
      return "/home/student/CV.pdf";
    };
    // The page's font files come from the source tree here.
    const faces = new Map(Object.entries(FONT_URLS).map(([face, url]) => [url, face as Face]));
    vi.stubGlobal(
      "fetch",
      async (url: string) => new Response((await diskFonts(faces.get(String(url)) as Face)) as BodyInit),
    );
    const stored = attempt("t10", ["submitted", "in_progress", "not_started"]);
    putRoomAttempt(BASE, stored);
    updateRoomWork("t10", "listening", () => ({
      answers: { "1": "A", "2": "B", "3": "C" },
      flags: [],
      highlights: {},
      seq: 9,
      savedSeq: 7,
      savedAnswers: { "1": "A" },
    }));
    // A section still open has nothing to report yet, however its uploads stand.
    updateRoomWork("t10", "reading", () => ({ answers: { "1": "x" }, flags: [], highlights: {}, seq: 2 }));
    show(stored);
    expect(document.querySelector("#unreached-listening")?.textContent).toContain(
      "2 answers did not reach your centre",
    );
    expect(document.querySelector("#unreached-reading")).toBeNull();
    await fireEvent.click(screen.getByRole("button", { name: "Save them as a PDF" }));
    await vi.waitFor(() => expect(screen.getByText("Saved to /home/student/CV.pdf")).toBeTruthy(), { timeout: 20_000 });
    expect(saved).toEqual([{ name: expect.stringContaining("Listening"), head: "%PDF" }]);
    expect(findRoom("t10")?.work.listening?.answers).toEqual({ "1": "A", "2": "B", "3": "C" });
    vi.unstubAllGlobals();
  });

  it("shows only the spinner for an attempt without a room entry", () => {
    render(Sitting, { nav: { screen: "sitting", kind: "room", id: "missing" } });
    expect(screen.getByRole("status")).toBeTruthy();
    expect(screen.queryByRole("heading")).toBeNull();
  });
});
