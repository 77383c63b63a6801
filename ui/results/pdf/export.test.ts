import { describe, expect, it, vi } from "vitest";
import { BridgeError, type Bridge } from "../../shell/bridge";
import { exportScoreReport } from "./export";
import { diskFonts, localeFor, markedQuestions, noContent, summary } from "./testing";

const listening = summary({
  sections: [{ section: "listening", band: 6, raw: 23, total: 40, questions: markedQuestions(4) }],
  overall: 6,
});

function fakeBridge(answer: () => Promise<string | null>) {
  const savePdf = vi.fn((_name: string, _bytes: Uint8Array, _options: unknown) => answer());
  return { bridge: { savePdf } as unknown as Bridge, savePdf };
}

describe("saving a score report", () => {
  it.each([
    { name: "a saved file says where it went", answer: "/home/a/r.pdf", toasts: [["Saved: /home/a/r.pdf"]] },
    { name: "a dismissed dialog says nothing", answer: null, toasts: [] },
  ])("$name", { timeout: 30_000 }, async ({ answer, toasts }) => {
    const { bridge, savePdf } = fakeBridge(async () => answer);
    const toast = vi.fn();
    await exportScoreReport(listening, noContent(), localeFor("en"), "", { bridge, toast, fonts: diskFonts });
    expect(savePdf).toHaveBeenCalledTimes(1);
    const [name, bytes, options] = savePdf.mock.calls[0] ?? [];
    expect(name).toBe("Academic Practice Test 1 — DIRAZ Academic — Score report");
    expect(new TextDecoder().decode(bytes?.subarray(0, 5))).toBe("%PDF-");
    expect(options).toEqual({ title: "Score report (PDF)", label: "PDF", reveal: true });
    expect(toast.mock.calls).toEqual(toasts);
  });

  it.each([
    {
      name: "a font that cannot be loaded saves nothing",
      fonts: () => Promise.reject(new Error("HTTP 404")),
      host: null,
    },
    { name: "a write the host refused", fonts: diskFonts, host: "Could not write /x.pdf: No space left on device" },
  ])("$name: the one failure toast", { timeout: 30_000 }, async ({ fonts, host }) => {
    const { bridge, savePdf } = fakeBridge(() => (host ? Promise.reject(new Error(host)) : Promise.resolve("/x.pdf")));
    const toast = vi.fn();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await exportScoreReport(listening, noContent(), localeFor("en"), "", { bridge, toast, fonts });
    expect(savePdf).toHaveBeenCalledTimes(host ? 1 : 0);
    expect(toast.mock.calls).toEqual([["The PDF could not be made.", { tone: "error" }]]);
    expect(logged).toHaveBeenCalled();
    logged.mockRestore();
  });

  it.each([
    {
      name: "room comes: the report waits, then is saved",
      refusals: 2,
      toasts: [
        ["Earlier saves are still in progress. This one is kept and will go on in a moment."],
        ["Saved: /x.pdf"],
      ],
    },
    {
      name: "no room comes: the student is told to try again",
      refusals: Infinity,
      toasts: [
        ["Earlier saves are still in progress. This one is kept and will go on in a moment."],
        [
          "Earlier saves are still in progress, so this one could not start. Nothing is lost: try again in a minute.",
          { tone: "error" },
        ],
      ],
    },
  ])("a host still busy with earlier saves, $name", { timeout: 30_000 }, async ({ refusals, toasts }) => {
    let asked = 0;
    const { bridge } = fakeBridge(() =>
      ++asked <= refusals ? Promise.reject(new BridgeError("uploads_full")) : Promise.resolve("/x.pdf"),
    );
    const toast = vi.fn();
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const sleep = async () => undefined;
    await exportScoreReport(listening, noContent(), localeFor("en"), "", { bridge, toast, fonts: diskFonts, sleep });
    expect(toast.mock.calls).toEqual(toasts);
    logged.mockRestore();
  });
});
