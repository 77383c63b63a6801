// Time to build the key of a full 40-question section and mark it, the work
// done at every practice hand-in and on every results view. The budget is
// 1 ms per key and mark; the key-only and mark-only rows show where it goes.
import { bench, describe } from "vitest";
import { buildKey, markSection } from "./marking";
import type { ListeningContent, Option, QuestionGroup } from "./package";

const letters = (count: number): Option[] =>
  Array.from({ length: count }, (_, i) => ({ key: String.fromCharCode(65 + i), text: `Option ${i + 1}` }));

function completion(first: number, count: number, wordLimit: number): QuestionGroup {
  const numbers = Array.from({ length: count }, (_, i) => first + i);
  return {
    type: "completion",
    instructions: `Write NO MORE THAN ${wordLimit} WORDS for each answer.`,
    word_limit: wordLimit,
    context: numbers.map((n) => `- Item ${n}: {{${n}}}`).join("\n"),
    questions: numbers.map((n) => ({ number: n, answer: [`(the) answer ${n}`, `£${n}`, `thirty-${n}`] })),
  };
}

// The shape of a full Listening section: forms and notes, choices, a
// two-letter question, matching and verdicts.
const content: ListeningContent = {
  parts: [
    { number: 1, title: "", audio: "part1.ogg", groups: [completion(1, 6, 2), completion(7, 4, 2)] },
    {
      number: 2,
      title: "",
      audio: "part2.ogg",
      groups: [
        ...[11, 12, 13, 14].map((n): QuestionGroup => ({
          type: "single_choice",
          options: letters(3),
          questions: [{ number: n, answer: "B" }],
        })),
        {
          type: "matching",
          options: letters(8),
          questions: [15, 16, 17, 18, 19, 20].map((n) => ({ number: n, answer: "C" })),
        },
      ],
    },
    {
      number: 3,
      title: "",
      audio: "part3.ogg",
      groups: [
        { type: "multi_choice", questions: [{ numbers: [21, 22], options: letters(5), answer: ["A", "D"] }] },
        ...[23, 24, 25, 26].map((n): QuestionGroup => ({ type: "tfng", questions: [{ number: n, answer: "NG" }] })),
        { type: "matching", options: letters(6), questions: [27, 28, 29, 30].map((n) => ({ number: n, answer: "e" })) },
      ],
    },
    { number: 4, title: "", audio: "part4.ogg", groups: [completion(31, 10, 1)] },
  ],
};

// Answers as a candidate types them: mixed case, stray spaces and
// punctuation, typographic dashes, and some wrong or missing.
const answers: Record<string, string> = {};
for (let n = 1; n <= 40; n += 1) {
  if (n <= 10 || n > 30)
    answers[String(n)] = n % 3 === 0 ? ` The  Answer ${n}. ` : n % 3 === 1 ? `thirty–${n}` : "wrong words here";
  else if (n >= 23 && n <= 26) answers[String(n)] = n % 2 === 0 ? "not given" : "TRUE";
  else answers[String(n)] = n % 2 === 0 ? "c" : "B";
}
answers["21"] = "A";
answers["22"] = "D";
delete answers["40"];

describe("40-question section", () => {
  bench("build key and mark", () => {
    markSection(buildKey("listening", content), answers);
  });
  const key = buildKey("listening", content);
  bench("build key only", () => {
    buildKey("listening", content);
  });
  bench("mark only", () => {
    markSection(key, answers);
  });
});
