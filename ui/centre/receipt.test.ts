import { describe, expect, it } from "vitest";
import type { WorkRecord } from "../library/records";
import { EMPTY_WORK } from "../library/records";
import { canonicalJson, makeReceipt, receiptCode, unreachedNumbers } from "./receipt";

const work = (more: Partial<WorkRecord>): WorkRecord => ({ ...EMPTY_WORK, ...more });

describe("the hand-in receipt code", () => {
  // The reference centre's contract test checks the same cases, so both sides agree.
  it.each<{ answers: Record<string, string>; seq: number; text: string; code: string }>([
    {
      answers: { "2": "", "10": "B", "1": "A" },
      seq: 3,
      text: '{"answers":{"1":"A","10":"B","2":""},"seq":3}',
      code: "586ce707",
    },
    { answers: { "1": "Ўзбек «тест»" }, seq: 12, text: '{"answers":{"1":"Ўзбек «тест»"},"seq":12}', code: "f717b554" },
  ])("is the start of the SHA-256 of $text", async ({ answers, seq, text, code }) => {
    expect(canonicalJson({ seq, answers })).toBe(text);
    expect(await receiptCode(answers, seq)).toBe(code);
  });

  it("writes members in code-unit order at every depth, with text escaped as JSON", () => {
    expect(canonicalJson({ b: [{ z: 1, a: null }], a: 'say "hi"\n', é: true, skip: undefined })).toBe(
      '{"a":"say \\"hi\\"\\n","b":[{"a":null,"z":1}],"é":true}',
    );
  });
});

describe("the receipt of a handed-in section", () => {
  it("counts the acknowledged answers given and codes them with the accepted change number", async () => {
    const record = work({
      answers: { "1": "A", "2": "B", "3": "C" },
      seq: 7,
      savedSeq: 5,
      savedAnswers: { "1": "A", "2": "  ", "3": "D" },
    });
    expect(await makeReceipt(record, 1000)).toEqual({
      answers: 2,
      seq: 5,
      at: 1000,
      code: await receiptCode({ "1": "A", "2": "  ", "3": "D" }, 5),
    });
  });

  it("has no code when the centre accepted nothing", async () => {
    expect(await makeReceipt(work({ answers: { "1": "A" }, seq: 1 }), 5)).toEqual({
      answers: 0,
      seq: -1,
      at: 5,
      code: null,
    });
  });
});

describe("answers that did not reach the centre", () => {
  it.each([
    {
      name: "all accepted",
      record: work({ answers: { "1": "A" }, seq: 2, savedSeq: 2, savedAnswers: { "1": "A" } }),
      unreached: [],
    },
    {
      name: "changed, new and cleared after the last accepted change",
      record: work({
        answers: { "10": "x", "2": "B", "3": "", "4": "D" },
        seq: 9,
        savedSeq: 6,
        savedAnswers: { "2": "b", "3": "C", "4": "D" },
      }),
      unreached: ["2", "3", "10"],
    },
    { name: "an empty answer the centre never had", record: work({ answers: { "5": "" }, seq: 1 }), unreached: [] },
    {
      name: "a record from before the accepted answers were kept, all accepted",
      record: work({ answers: { "1": "A" }, seq: 3, savedSeq: 3 }),
      unreached: [],
    },
  ])("$name", ({ record, unreached }) => {
    expect(unreachedNumbers(record)).toEqual(unreached);
  });
});
