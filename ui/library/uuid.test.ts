import { describe, expect, it } from "vitest";
import type { RandomSource } from "./uuid";
import { isUuid, uuid } from "./uuid";

function fixedBytes(fill: number): RandomSource {
  return {
    getRandomValues<T extends ArrayBufferView>(array: T): T {
      if (array instanceof Uint8Array) array.fill(fill);
      return array;
    },
  };
}

describe("uuid", () => {
  it("uses the platform generator when there is one", () => {
    const made = uuid();
    expect(isUuid(made)).toBe(true);
    expect(uuid()).not.toBe(made);
  });

  it.each([
    [0x00, "00000000-0000-4000-8000-000000000000"],
    [0xff, "ffffffff-ffff-4fff-bfff-ffffffffffff"],
  ])("sets the version and variant bits on random bytes %#", (fill, expected) => {
    const made = uuid(fixedBytes(fill));
    expect(made).toBe(expected);
    expect(isUuid(made)).toBe(true);
  });

  it("falls back to secure random bytes without the platform generator", () => {
    const source = { getRandomValues: globalThis.crypto.getRandomValues.bind(globalThis.crypto) };
    const made = new Set(Array.from({ length: 64 }, () => uuid(source)));
    expect(made.size).toBe(64);
    for (const id of made) expect(isUuid(id)).toBe(true);
  });

  it.each([
    "",
    "00000000-0000-3000-8000-000000000000",
    "00000000-0000-4000-c000-000000000000",
    "ABCDEF00-0000-4000-8000-000000000000",
  ])("refuses %j as a canonical version 4 UUID", (text) => expect(isUuid(text)).toBe(false));
});
