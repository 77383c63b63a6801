import { describe, expect, it } from "vitest";
import { wordCount, wordCountAfterEdit, writingTaskClass } from "./words";

describe("wordCount", () => {
  it.each([
    ["It’s a well-known fact — 3.5% of e.g. U.K. firms", 9],
    ["", 0],
    ["   \n\t ", 0],
    ["well-known", 1],
    ["don’t", 1],
    ["don't", 1],
    ["‘quoted’", 1], // a word cannot start with an apostrophe; the closing one continues it
    ["3.5", 1],
    ["e.g.", 1],
    ["hello,world", 2],
    ["20%", 1],
    ["—", 0],
    ["&", 0],
    ["a — b", 2],
    ["a–b", 2], // the en dash is not a hyphen
    ["line one\nline two\n\nthree", 5],
    ["- item", 1],
    ["...", 0],
    ["Übung", 1],
    ["слово", 1],
    ["Это просто тест.", 3],
    ["Ελληνικά κείμενα", 2],
    ["مرحبا بالعالم", 2],
    ["नमस्ते दुनिया", 2], // vowel signs and the virama do not break a word
    ["cafe\u0301 au lait", 3], // a decomposed accent stays inside its word
    ["٣٥ ١٢", 2], // Arabic-Indic digits are digits
    ["O‘zbekiston bo‘ylab", 2],
  ])("%j has %i words", (text, expected) => {
    expect(wordCount(text)).toBe(expected);
  });

  it("counts a long essay in proportion to its words", () => {
    expect(wordCount("word ".repeat(250))).toBe(250);
  });
});

describe("wordCountAfterEdit", () => {
  // Each edit of an earlier text must give the count of the new text counted whole.
  it.each([
    ["a letter typed at the end", "one two thre", "one two three"],
    ["a space typed at the end", "one two", "one two "],
    ["a word started after a space", "one two ", "one two t"],
    ["the space between two words deleted", "one two three", "one twothree"],
    ["a space typed inside a word", "one twothree", "one two three"],
    ["a hyphen joining two words", "well known", "well-known"],
    ["an apostrophe typed inside a word", "dont stop", "don't stop"],
    ["a full stop typed between words", "e g here", "e.g here"],
    ["a combining accent typed after a letter", "cafe au", "cafe\u0301 au"],
    ["a new line inside a word", "one twothree four", "one two\nthree four"],
    ["the first letter deleted", "one two", "ne two"],
    ["everything deleted", "one two three", ""],
    ["text put into an empty essay", "", "one two three"],
    ["a paragraph pasted in the middle", "one two. three", "one two. New words here, 3.5 more. three"],
    ["an emoji and Cyrillic typed at the end", "one два", "one два 😀 три"],
    ["a whole text replaced", "alpha beta gamma", "x y"],
  ])("%s", (_name, before, text) => {
    expect(wordCountAfterEdit(before, wordCount(before), text)).toBe(wordCount(text));
  });
});

describe("writingTaskClass", () => {
  const text29 = Array.from({ length: 29 }, (_, i) => `w${i}`).join(" ");
  it.each([
    [0, "available", "empty", 0],
    [0, "unavailable", "empty", 0],
    [1, "available", "too_short", 1],
    [wordCount(text29), "available", "too_short", 1],
    [30, "available", "pending", null],
    [30, "unavailable", "not_assessed", null],
    [400, "unavailable", "not_assessed", null],
  ] as const)("%i words with assessment %s is %s with band %s", (words, assessment, status, band) => {
    expect(writingTaskClass(words, assessment)).toEqual({ status, band });
  });
});
