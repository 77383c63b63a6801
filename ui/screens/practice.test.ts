import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import ru from "../assets/i18n/ru.json";
import uz from "../assets/i18n/uz.json";
import { catalogueEntry } from "../content/catalogue";
import { practiceAttempt } from "../library/testing";
import type { PracticeAttempt, SectionClock } from "../library/records";
import type { Messages } from "../shell/i18n";
import {
  attemptFeedbackLanguage,
  bestBand,
  footTime,
  newPracticeAttempt,
  scopeSections,
  timesSat,
  type Scope,
} from "./practice";

const entry = catalogueEntry("academic-1")!;
const english = en as unknown as Messages;
const russian = ru as unknown as Messages;
const uzbek = uz as unknown as Messages;

describe("footTime", () => {
  it.each([
    ["full", "exam", "2 h 24 min"],
    ["listening", "exam", "24 min"],
    ["reading", "exam", "1 h 0 min"],
    ["writing", "exam", "1 h 0 min"],
    ["full", "relaxed", "No time limit"],
    ["listening", "relaxed", "No time limit"],
  ] as const)("%s under %s conditions reads %s", (scope: Scope, conditions, text) => {
    expect(footTime(english, entry, scopeSections(scope), conditions)).toBe(text);
  });

  it.each([
    [russian, "24 мин", "2 ч 24 мин"],
    [uzbek, "24 daq.", "2 soat 24 daq."],
  ])("drops zero hours in every language: %#", (messages, listening, full) => {
    expect(footTime(messages, entry, ["listening"], "exam")).toBe(listening);
    expect(footTime(messages, entry, scopeSections("full"), "exam")).toBe(full);
  });
});

const handed: SectionClock = { startedAt: 1, deadline: null, pausedMs: 0, pausedAt: null, submittedAt: 2 };

function finished(id: string, extra: Partial<PracticeAttempt>): PracticeAttempt {
  const sections = extra.sections ?? ["listening", "reading", "writing"];
  return practiceAttempt(id, 1, {
    status: "submitted",
    clocks: Object.fromEntries(sections.map((section) => [section, handed])),
    ...extra,
  });
}

const score = (band: number) => ({ raw: 30, total: 40, band, questions: [] });
const task = (band: number | null, status: "done" | "pending" = "done") => ({
  words: 200,
  prompt: "",
  text: "",
  status,
  band,
});

describe("per-test figures", () => {
  it("counts every attempt of the test, and takes the best overall of the finished ones", () => {
    const library = {
      practice: [
        practiceAttempt("open", 3),
        finished("a", {
          scores: { listening: score(6), reading: score(7) },
          writing: { task1: task(6), task2: task(6) },
        }),
        finished("b", {
          scores: { listening: score(7), reading: score(7) },
          writing: { task1: task(7), task2: task(7) },
        }),
        // Still waiting for its Writing assessment: no overall band yet.
        finished("c", {
          scores: { listening: score(9), reading: score(9) },
          writing: { task1: task(null, "pending"), task2: task(9) },
        }),
        practiceAttempt("other", 4, { testId: "general-1" }),
      ],
    };
    expect(timesSat(library, "academic-1")).toBe(4);
    expect(bestBand(library, "academic-1")).toBe(7);
  });

  it("counts a one-section attempt with its section band", () => {
    const library = {
      practice: [
        finished("l", { sections: ["listening"], scores: { listening: score(7.5) } }),
        finished("f", {
          scores: { listening: score(6.5), reading: score(6.5) },
          writing: { task1: task(6.5), task2: task(6.5) },
        }),
      ],
    };
    expect(bestBand(library, "academic-1")).toBe(7.5);
    expect(bestBand({ practice: [] }, "academic-1")).toBeNull();
  });
});

describe("newPracticeAttempt", () => {
  it("makes an in-progress attempt with the members in order and the sections in sitting order", () => {
    const attempt = newPracticeAttempt(entry, ["writing", "listening"], "relaxed", {
      id: "6f1c2d3e-0000-4000-8000-000000000000",
      now: 42,
      candidate: "",
      feedbackLanguage: "ru",
    });
    expect(Object.keys(attempt)).toEqual([
      "id",
      "testId",
      "testTitle",
      "variant",
      "sections",
      "conditions",
      "candidate",
      "createdAt",
      "updatedAt",
      "status",
      "clocks",
      "work",
      "scores",
      "writing",
      "feedbackLanguage",
    ]);
    expect(attempt).toMatchObject({
      testId: "academic-1",
      testTitle: "Academic Practice Test 1",
      variant: "academic",
      sections: ["listening", "writing"],
      conditions: "relaxed",
      createdAt: 42,
      updatedAt: 42,
      status: "in_progress",
      clocks: {},
      work: {},
      scores: {},
      writing: {},
      feedbackLanguage: "ru",
    });
  });

  it.each([
    ["auto", "uz", "uz"],
    ["auto", "ru", "ru"],
    ["en", "uz", "en"],
    ["klingon", "ru", "ru"],
  ] as const)("feedback preference %s with interface %s gives %s", (feedbackLanguage, lang, expected) => {
    expect(attemptFeedbackLanguage({ lang, feedbackLanguage: feedbackLanguage as "auto" })).toBe(expected);
  });
});
