import { describe, expect, it } from "vitest";
import type { KeyEntry } from "./marking";
import { acceptedForms, buildKey, markSection, normaliseCompletion, normaliseVerdict, scoreSection } from "./marking";
import type { ListeningContent, QuestionGroup, ReadingContent } from "./package";

describe("normaliseVerdict", () => {
  it.each([
    ["TRUE", "TRUE"],
    ["true", "TRUE"],
    [" t ", "TRUE"],
    ["F", "FALSE"],
    ["not given", "NOT GIVEN"],
    ["Not  Given", "NOT GIVEN"],
    ["NG", "NOT GIVEN"],
    ["n g", "NOT GIVEN"],
    ["notgiven", "NOT GIVEN"],
    ["y", "YES"],
    ["No", "NO"],
    ["n", "NO"],
    ["maybe so", "MAYBE SO"],
    ["", ""],
  ])("%j becomes %j", (text, expected) => {
    expect(normaliseVerdict(text)).toBe(expected);
  });
});

describe("normaliseCompletion", () => {
  it.each([
    ["  The   River ", "the river"],
    ["don’t", "don't"],
    ["‘quote’", "'quote'"],
    ["`tick`", "'tick'"],
    ["thirty–five", "thirty-five"],
    ["thirty—five", "thirty-five"],
    ["thirty\u00a0five", "thirty five"],
    ["Straße", "strasse"],
    ["STRAẞE", "strasse"],
    ["bridge.", "bridge"],
    ["bridge ?!.. ", "bridge"],
    ["e.g.", "e.g"],
    ["a,b", "a,b"],
    ["café", "café"],
    ["£35", "£35"],
    ["...", ""],
  ])("%j becomes %j", (text, expected) => {
    expect(normaliseCompletion(text)).toBe(expected);
  });

  it.each([
    ["café", "cafe"],
    ["thirty-five", "thirty five"],
    ["4", "four"],
    ["£35", "35"],
  ])("keeps %j and %j apart", (a, b) => {
    expect(normaliseCompletion(a)).not.toBe(normaliseCompletion(b));
  });
});

describe("acceptedForms", () => {
  it.each([
    ["(the) river", ["the river", "river"]],
    ["(the) brake", ["the brake", "brake"]],
    ["river (bank)", ["river bank", "river"]],
    ["(a) (small) boat", ["a small boat", "boat"]],
    ["(only)", ["only"]],
    ["River.", ["river"]],
  ])("%j accepts %j", (answer, forms) => {
    expect(acceptedForms(answer)).toEqual(forms);
  });
});

function completion(wordLimit: number | undefined, ...accepted: string[]): KeyEntry {
  return wordLimit === undefined
    ? { number: 1, kind: "completion", accepted }
    : { number: 1, kind: "completion", accepted, wordLimit };
}

function marks(entry: KeyEntry, answer: unknown): boolean {
  return markSection([entry], { [String(entry.number)]: answer }).questions[0]!.correct;
}

describe("marking one slot", () => {
  const price = completion(2, "35", "£35", "thirty-five", "thirty five");
  it.each([
    ["35", true],
    [" £35 ", true],
    ["Thirty-Five", true],
    ["thirty  five.", true],
    ["thirty–five", true],
    ["thirty five pounds", false],
    ["36", false],
    ["", false],
    ["   ", false],
  ])("price answer %j is %s", (answer, correct) => {
    expect(marks(price, answer)).toBe(correct);
  });

  it.each([
    [completion(2, "the old chain", "chain"), "the old chain", false],
    [completion(2, "the old chain", "chain"), "chain", true],
    [completion(undefined, "the old chain"), "the old chain", true],
    [completion(1, "(the) brake"), "brake", true],
    [completion(undefined, "(the) brake"), "the brake", true],
    [completion(undefined, "(the) brake"), "a brake", false],
    [completion(undefined), "anything", false],
  ])("%j answered %j is %s", (entry, answer, correct) => {
    expect(marks(entry, answer)).toBe(correct);
  });

  const verdict: KeyEntry = { number: 3, kind: "verdict", accepted: ["NOT GIVEN"] };
  it.each([
    ["not given", true],
    ["NG", true],
    ["Not  Given", true],
    ["NOT GIVEN", true],
    ["FALSE", false],
    ["", false],
  ])("verdict answer %j is %s", (answer, correct) => {
    expect(marks(verdict, answer)).toBe(correct);
  });

  const letter = (accepted: string): KeyEntry => ({ number: 5, kind: "letter", accepted: [accepted] });
  it.each([
    ["V", "v", true],
    ["v", "V", true],
    ["v", " v ", true],
    ["iv", "v", false],
    ["B", "", false],
    ["B", "   ", false],
  ])("letter key %j answered %j is %s", (key, answer, correct) => {
    expect(marks(letter(key), answer)).toBe(correct);
  });

  it.each([undefined, null, 4, ["A"], {}])("a stored value %j is wrong and shown as no answer", (value) => {
    const result = markSection([letter("A"), completion(undefined, "4")], { "1": value, "5": value });
    expect(result.raw).toBe(0);
    expect(result.questions.map((q) => q.answer)).toEqual([null, null]);
  });
});

describe("multi_choice letters", () => {
  const key: KeyEntry[] = [21, 22].map((number) => ({
    number,
    kind: "letters",
    accepted: ["A", "D"],
    groupNumbers: [21, 22],
  }));
  it.each([
    ["A", "D", 2],
    ["D", "A", 2],
    ["a", " d ", 2],
    ["A", "B", 1],
    ["A", "", 1],
    ["D", "D", 1],
    ["", "", 0],
    ["B", "C", 0],
  ])("answers %j and %j score %i", (first, second, raw) => {
    expect(markSection(key, { "21": first, "22": second }).raw).toBe(raw);
  });

  it("counts letters per question, not per section", () => {
    const other: KeyEntry[] = [23, 24].map((number) => ({
      number,
      kind: "letters",
      accepted: ["A", "B"],
      groupNumbers: [23, 24],
    }));
    const answers = { "21": "A", "22": "D", "23": "A", "24": "B" };
    expect(markSection([...key, ...other], answers).raw).toBe(4);
  });
});

const listening: ListeningContent = {
  parts: [
    {
      number: 1,
      title: "Bicycle hire",
      audio: "part1.ogg",
      groups: [
        {
          type: "completion",
          word_limit: 2,
          context: "Name: {{2}}\nType: {{1}}",
          questions: [
            { number: 2, answer: "Carter" },
            { number: 1, answer: ["mountain", "(a) mountain bike", " "] },
          ],
        },
        { type: "tfng", questions: [{ number: 3, answer: "ng" }] },
      ],
    },
    {
      number: 2,
      title: "Museum",
      audio: "part2.ogg",
      groups: [
        { type: "matching", options: [{ key: "A", text: "x" }], questions: [{ number: 5, answer: "A" }] },
        {
          type: "multi_choice",
          questions: [{ numbers: [6, 7], answer: ["B", "E"], options: [] }],
        },
        {
          type: "single_choice",
          questions: [
            { prompt: "unnumbered", answer: "A" },
            { number: 4, answer: "C" },
          ],
        },
        { type: "diagram_labelling", word_limit: 1, questions: [{ number: 8, answer: "Gate" }] },
      ],
    },
  ],
};

describe("buildKey", () => {
  it("gives one entry per slot, sorted, with kinds from the group types", () => {
    const key = buildKey("listening", listening);
    expect(key).toEqual([
      { number: 1, kind: "completion", accepted: ["mountain", "(a) mountain bike"], wordLimit: 2 },
      { number: 2, kind: "completion", accepted: ["Carter"], wordLimit: 2 },
      { number: 3, kind: "verdict", accepted: ["NOT GIVEN"] },
      { number: 4, kind: "letter", accepted: ["C"] },
      { number: 5, kind: "letter", accepted: ["A"] },
      { number: 6, kind: "letters", accepted: ["B", "E"], groupNumbers: [6, 7] },
      { number: 7, kind: "letters", accepted: ["B", "E"], groupNumbers: [6, 7] },
      { number: 8, kind: "completion", accepted: ["Gate"], wordLimit: 1 },
    ]);
  });

  it("marks an unknown group type as completion", () => {
    const mark = markSection(buildKey("listening", listening), { "8": " gate. " });
    expect(mark.questions.find((q) => q.number === 8)).toEqual({
      number: 8,
      answer: " gate. ",
      correct: true,
      accepted: ["Gate"],
    });
  });

  it.each([
    ["writing", listening],
    ["listening", null],
    ["reading", undefined],
    ["reading", { passages: [] } satisfies ReadingContent],
  ] as const)("%s with %j has no key", (section, content) => {
    expect(buildKey(section, content)).toEqual([]);
  });

  it("converts non-string accepted answers to text", () => {
    const group = { type: "completion", questions: [{ number: 1, answer: [35, " 36 "] }] } as unknown as QuestionGroup;
    expect(
      buildKey("reading", { passages: [{ number: 1, title: "", text: "", groups: [group] }] })[0]?.accepted,
    ).toEqual(["35", "36"]);
  });
});

describe("scoreSection", () => {
  it("marks a whole section in number order with raw, total and band", () => {
    const answers = { "1": "Mountain Bike", "2": "carter", "3": "Not given", "4": "c", "6": "E", "7": "", "8": "gate" };
    const score = scoreSection("listening", "academic", listening, answers);
    expect(score.questions.map((q) => [q.number, q.correct])).toEqual([
      [1, true],
      [2, true],
      [3, true],
      [4, true],
      [5, false],
      [6, true],
      [7, false],
      [8, true],
    ]);
    expect(score.questions[4]?.answer).toBeNull();
    expect([score.raw, score.total]).toEqual([6, 8]);
    // 6 of 8 scales to 30, Listening band 7.
    expect(score.band).toBe(7);
  });
});
