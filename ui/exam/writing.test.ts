import { describe, expect, it } from "vitest";
import { catalogueEntry } from "../content/catalogue";
import type { WritingTask } from "../content/package";
import { wordCount } from "../content/words";
import {
  ESSAY_MAX_LENGTH,
  essayValue,
  essayWordCount,
  promptParagraphs,
  taskProgress,
  tasksUnderMinimum,
  wordProgress,
} from "./writing";

const academic1 = await catalogueEntry("academic-1")!.load();

const words = (n: number): string => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");

describe("word-count display", () => {
  it.each([
    { name: "an empty Task 1 essay", count: 0, minimum: 150, fill: 0, toGo: 150, reached: false },
    { name: "149 words of Task 1", count: 149, minimum: 150, fill: 149 / 150, toGo: 1, reached: false },
    { name: "150 words of Task 1", count: 150, minimum: 150, fill: 1, toGo: 0, reached: true },
    { name: "more than the minimum", count: 300, minimum: 250, fill: 1, toGo: 0, reached: true },
    { name: "a minimum of 0", count: 0, minimum: 0, fill: 0, toGo: 0, reached: true },
  ])("$name", ({ count, minimum, fill, toGo, reached }) => {
    expect(wordProgress(words(count), minimum)).toEqual({ count, minimum, fill, toGo, reached });
  });

  it("takes each task's own minimum, else 150 for Task 1 and 250 for Task 2", () => {
    const [task1, task2] = academic1.writing!.tasks as [WritingTask, WritingTask];
    expect(taskProgress(task1, "").toGo).toBe(150);
    expect(taskProgress(task2, "").toGo).toBe(250);
    expect(taskProgress({ ...task2, min_words: 200 }, "").toGo).toBe(200);
    expect(taskProgress({ ...task1, min_words: 200 }, "").toGo).toBe(200);
  });
});

describe("tasks under their minimum", () => {
  const tasks = academic1.writing!.tasks;
  it.each([
    {
      name: "both short",
      essays: { 1: words(142), 2: "" },
      short: [
        [1, 142, 150],
        [2, 0, 250],
      ],
    },
    { name: "Task 1 at its minimum", essays: { 1: words(150), 2: words(249) }, short: [[2, 249, 250]] },
    { name: "both long enough", essays: { 1: words(151), 2: words(250) }, short: [] },
  ])("$name", ({ essays, short }) => {
    const essayOf = (n: number) => (essays as Record<number, string>)[n] ?? "";
    expect(tasksUnderMinimum(tasks, essayOf).map((t) => [t.number, t.count, t.minimum])).toEqual(short);
  });
});

describe("remembered essay counts", () => {
  it("give each text its own count as texts change, come back and are forgotten", () => {
    // Typing, deleting back to an earlier text, and more distinct texts than are kept.
    const texts = [
      "one two",
      "one two three",
      "one two",
      "",
      "a b c d",
      "x",
      "y z",
      words(40),
      "one two three",
      "one two",
    ];
    expect(texts.map(essayWordCount)).toEqual(texts.map(wordCount));
  });
});

describe("task sheet paragraphs", () => {
  it("sets apart the time to spend and the minimum length of the built-in tasks", () => {
    const styles = promptParagraphs(academic1.writing!.tasks[0]!.prompt).map((p) => p.style);
    expect(styles[0]).toBe("time");
    expect(styles.at(-1)).toBe("minimum");
    expect(styles.slice(1, -1).every((style) => style === "plain")).toBe(true);
  });

  it("recognises the phrases in any case, the time only in the first paragraph", () => {
    const paragraphs = promptParagraphs(
      "YOU SHOULD SPEND 20 minutes.\n\nyou should spend more\n\n\n\nWRITE AT LEAST 150 words.",
    );
    expect(paragraphs).toEqual([
      { text: "YOU SHOULD SPEND 20 minutes.", style: "time" },
      { text: "you should spend more", style: "plain" },
      { text: "WRITE AT LEAST 150 words.", style: "minimum" },
    ]);
  });

  it("gathers a letter's points into one list between the paragraphs around them", () => {
    const paragraphs = promptParagraphs(
      "You should spend about 20 minutes on this task.\n\nIn your letter\n\n- say who you are\n\n•  explain why\n\n" +
        "-describe it\n\nWrite at least 150 words.\n\n- a last point",
    );
    expect(paragraphs).toEqual([
      { text: "You should spend about 20 minutes on this task.", style: "time" },
      { text: "In your letter", style: "plain" },
      { style: "points", items: ["say who you are", "explain why"] },
      { text: "-describe it", style: "plain" },
      { text: "Write at least 150 words.", style: "minimum" },
      { style: "points", items: ["a last point"] },
    ]);
  });

  it("keeps single line breaks inside a paragraph", () => {
    expect(promptParagraphs("one\ntwo\n\nthree").map((p) => ("text" in p ? p.text : p.items))).toEqual([
      "one\ntwo",
      "three",
    ]);
  });
});

describe("essay length", () => {
  it("cuts a longer text to 20 000 characters and leaves a shorter one as typed", () => {
    expect(essayValue("x".repeat(ESSAY_MAX_LENGTH + 5))).toHaveLength(ESSAY_MAX_LENGTH);
    expect(essayValue("  two\n\nlines ")).toBe("  two\n\nlines ");
  });
});
