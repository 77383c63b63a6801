import { describe, expect, it } from "vitest";
import { isSpellingSlip } from "./slip";

describe("spelling slip of a gap-fill key", () => {
  const cases: [answer: string, accepted: string[], slip: boolean, why: string][] = [
    ["libary", ["library"], true, "one letter left out"],
    ["accomodation", ["accommodation"], true, "one letter of a long word"],
    ["recieve", ["receive"], true, "two neighbouring letters swapped count as one"],
    ["enviroment", ["environment"], true, "a letter left out of a long word"],
    ["pencel", ["pencil"], true, "one letter changed"],
    ["pensel", ["pencil"], true, "two letters changed in a six-letter word"],
    ["bycicle", ["bicycle"], true, "two letters of a seven-letter word"],
    ["hous", ["house"], true, "a five-letter key allows two"],
    ["cot", ["cat"], true, "a three-letter key allows one"],
    ["dog", ["cat"], false, "three letters off is another word"],
    ["cost", ["cat"], false, "two letters off a three-letter key"],
    ["ox", ["on"], false, "a two-letter key allows none"],
    ["bridge", ["river"], false, "a different word"],
    ["umbrela", ["(an) umbrella"], true, "against the form without its optional word"],
    ["The Libary.", ["the library"], true, "compared as marking compares: case, trailing stop"],
    ["16", ["15"], false, "a digit off is a wrong number"],
    ["15 pounds", ["15 pound"], false, "answers with digits are never slips"],
    ["", ["library"], false, "a blank is not a slip"],
    ["library", ["library"], false, "the right answer is not a slip"],
    ["libary crad", ["library card"], true, "two letters off a two-word key"],
    ["lbry", ["library"], false, "three letters off is too many"],
  ];
  it.each(cases)("%s against %j is a slip: %s (%s)", (answer, accepted, slip) => {
    expect(isSpellingSlip(answer, accepted)).toBe(slip);
  });
});
