import { describe, expect, it } from "vitest";
import { failure, type CentreResult } from "./api";
import { checkCentre, clockVerdict, LIBRARY_FLOOR_BYTES, screenVerdict, spaceVerdict } from "./check";

describe("verdict rules", () => {
  it.each([
    ["a new library needs the floor", 50 * 1024 * 1024, 0, "ok", LIBRARY_FLOOR_BYTES],
    ["less free space than the floor", LIBRARY_FLOOR_BYTES - 1, 0, "fail", LIBRARY_FLOOR_BYTES],
    ["exactly ten times the library", 20_000_000, 2_000_000, "ok", 20_000_000],
    ["just under ten times the library", 19_999_999, 2_000_000, "fail", 20_000_000],
  ] as const)("free space: %s", (_name, available, library, verdict, needed) => {
    expect(spaceVerdict(available, library)).toEqual({ verdict, needed, available });
  });

  it.each([
    [1100, 680, "ok"],
    [1920, 1080, "ok"],
    [1099, 900, "fail"],
    [1366, 679, "fail"],
  ] as const)("a %i × %i screen is %s", (width, height, verdict) => {
    expect(screenVerdict(width, height)).toBe(verdict);
  });

  it.each([
    [null, "skipped"],
    [0, "ok"],
    [30_000, "ok"],
    [-30_000, "ok"],
    [30_001, "warn"],
    [-45_000, "warn"],
  ] as const)("a clock %s ms off the centre's is %s", (skew, verdict) => {
    expect(clockVerdict(skew)).toBe(verdict);
  });
});

/** A centre whose replies come from `answers` by path, taking `takes` ms of a fake clock. */
function fakeCentre(answers: Record<string, CentreResult<unknown>>, takes = 100) {
  let clock = 1_700_000_000_000;
  const paths: string[] = [];
  return {
    paths,
    deps: {
      now: () => clock,
      call: async (_base: string, path: string) => {
        paths.push(path);
        clock += takes;
        return answers[path] ?? failure("not_found", 404);
      },
    },
    at: (offset: number) => new Date(1_700_000_000_000 + offset).toISOString(),
  };
}

describe("the centre check", () => {
  it("accepts a quick centre and compares its clock at the middle of the round trip", async () => {
    const c = fakeCentre({});
    // The centre's clock runs 40 s behind: it reads 50 ms into the call, minus 40 s.
    const me = { ok: true as const, data: { centre_name: "C", server_time: c.at(50 - 40_000) } };
    const centre = fakeCentre({ "diraz/me/": me });
    expect(await checkCentre("b/", "t", centre.deps)).toEqual({
      verdict: "ok",
      code: null,
      latencyMs: 100,
      skewMs: 40_000,
    });
    expect(clockVerdict(40_000)).toBe("warn");
  });

  it("calls a centre that answers after more than a second slow", async () => {
    const centre = fakeCentre({ "diraz/me/": { ok: true, data: {} } }, 1500);
    const result = await checkCentre("b/", "t", centre.deps);
    expect(result).toMatchObject({ verdict: "warn", latencyMs: 1500, skewMs: null });
  });

  it("checks the access code of a centre without the link check through its attempts, with no clock", async () => {
    const centre = fakeCentre({ "diraz/attempts/": { ok: true, data: [] } });
    expect(await checkCentre("b/", "t", centre.deps)).toEqual({
      verdict: "ok",
      code: null,
      latencyMs: 100,
      skewMs: null,
    });
    expect(centre.paths).toEqual(["diraz/me/", "diraz/attempts/"]);
  });

  it.each([
    ["an access code the centre refuses", failure("invalid_token", 401), "invalid_token"],
    ["an unreachable centre", failure("network"), "network"],
    ["a centre that times out", failure("timeout"), "timeout"],
  ])("fails with the code for %s", async (_name, reply, code) => {
    const centre = fakeCentre({ "diraz/me/": reply });
    expect(await checkCentre("b/", "t", centre.deps)).toEqual({ verdict: "fail", code, latencyMs: null, skewMs: null });
  });
});
