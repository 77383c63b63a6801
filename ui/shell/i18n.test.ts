import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import ru from "../assets/i18n/ru.json";
import uz from "../assets/i18n/uz.json";
import {
  UZBEK_MONTHS,
  createLocale,
  errorText,
  fmt,
  formatDate,
  formatNumber,
  language,
  loadLanguage,
  lookup,
  pluralCategory,
  text,
  type Lang,
  type Messages,
} from "./i18n";

const catalogs = { en, ru, uz } as unknown as Record<Lang, Messages>;
const locale = (lang: Lang) => createLocale(lang, catalogs[lang]);

describe("fmt", () => {
  it.each<[string, Record<string, string | number> | undefined, string]>([
    ["{time} left", {}, "{time} left"],
    ["{time} left", undefined, "{time} left"],
    ["{time} left", { time: "12:30" }, "12:30 left"],
    ["Room {code} — {section} next", { code: "CV-4827" }, "Room CV-4827 — {section} next"],
    ["{a} of {b}", { a: 3, b: 40 }, "3 of 40"],
    ["{a}{a}", { a: 0 }, "00"],
    ["{error_code} / {n2}", { error_code: "x", n2: 2 }, "x / 2"],
    ["{toString} {constructor}", {}, "{toString} {constructor}"],
    ["{ spaced } {dash-ed}", { " spaced ": 1, "dash-ed": 2 }, "{ spaced } {dash-ed}"],
  ])("%j with %j", (template, values, expected) => {
    expect(fmt(template, values)).toBe(expected);
  });
});

describe("plural", () => {
  const counts = [1, 2, 3, 5, 11, 12, 21, 22, 25, 111];

  it.each<[Lang, string[]]>([
    ["en", ["one", "other", "other", "other", "other", "other", "other", "other", "other", "other"]],
    ["ru", ["one", "few", "few", "many", "many", "many", "one", "few", "many", "many"]],
    ["uz", ["one", "other", "other", "other", "other", "other", "other", "other", "other", "other"]],
  ])("categories in %s", (lang, expected) => {
    expect(counts.map((n) => pluralCategory(lang, n))).toEqual(expected);
  });

  it.each<[Lang, string[]]>([
    [
      "en",
      [
        "1 question",
        "2 questions",
        "3 questions",
        "5 questions",
        "11 questions",
        "12 questions",
        "21 questions",
        "22 questions",
        "25 questions",
        "111 questions",
      ],
    ],
    [
      "ru",
      [
        "1 вопрос",
        "2 вопроса",
        "3 вопроса",
        "5 вопросов",
        "11 вопросов",
        "12 вопросов",
        "21 вопрос",
        "22 вопроса",
        "25 вопросов",
        "111 вопросов",
      ],
    ],
    [
      "uz",
      [
        "1 ta savol",
        "2 ta savol",
        "3 ta savol",
        "5 ta savol",
        "11 ta savol",
        "12 ta savol",
        "21 ta savol",
        "22 ta savol",
        "25 ta savol",
        "111 ta savol",
      ],
    ],
  ])("common.questions in %s", (lang, expected) => {
    const l = locale(lang);
    expect(counts.map((n) => l.plural(l.m.common.questions, n))).toEqual(expected);
  });

  it("falls back to other when the entry has no text for the category", () => {
    expect(locale("ru").plural({ other: "{n} шт." }, 21)).toBe("21 шт.");
    expect(locale("en").plural({ other: "{n} items" }, 1)).toBe("1 items");
  });

  it("formats n for the locale and fills further values", () => {
    expect(locale("ru").plural(catalogs.ru.common.minutes, 1500)).toBe("1\u00a0500 минут");
    expect(locale("en").plural(catalogs.en.common.minutes, 1500)).toBe("1,500 minutes");
    expect(locale("en").plural({ one: "{n} of {total}", other: "{n} of {total}" }, 2, { total: 9 })).toBe("2 of 9");
  });
});

describe("number", () => {
  it.each<[Lang, number, string]>([
    ["en", 1234567.5, "1,234,567.5"],
    ["ru", 1234567.5, "1\u00a0234\u00a0567,5"],
    ["uz", 1234567.5, "1\u00a0234\u00a0567,5"],
    ["ru", 20000, "20\u00a0000"],
    ["en", 6.5, "6.5"],
    ["ru", 6.5, "6,5"],
    ["uz", 42, "42"],
  ])("%s %d", (lang, n, expected) => {
    expect(formatNumber(lang, n)).toBe(expected);
  });

  it("never leaves a breakable space in a grouped number", () => {
    for (const lang of ["en", "ru", "uz"] as const) {
      expect(formatNumber(lang, 987654321)).not.toMatch(/[ \u202f]/);
    }
  });
});

describe("date", () => {
  // Built from local parts, so the expected texts hold in any time zone.
  const fifthOfMarch = new Date(2025, 2, 5, 9, 7);

  it.each<[Lang, boolean, string]>([
    ["uz", false, "5-mart 2025"],
    ["uz", true, "5-mart 2025, 09:07"],
    ["en", false, "5 Mar 2025"],
    ["en", true, "5 Mar 2025, 09:07"],
    ["ru", false, "5 мар. 2025 г."],
    ["ru", true, "5 мар. 2025 г., 09:07"],
  ])("%s with time %s", (lang, withTime, expected) => {
    expect(formatDate(lang, fifthOfMarch, withTime)).toBe(expected);
    expect(formatDate(lang, fifthOfMarch.getTime(), withTime)).toBe(expected);
  });

  it("names every Uzbek month and pads the afternoon hour", () => {
    const written = UZBEK_MONTHS.map((_, month) => formatDate("uz", new Date(2024, month, 31, 23, 5), true));
    expect(written[0]).toBe("31-yanvar 2024, 23:05");
    expect(written[11]).toBe("31-dekabr 2024, 23:05");
    // Months without a 31st roll over, which shows the local calendar is used.
    expect(written[1]).toBe("2-mart 2024, 23:05");
    expect(formatDate("uz", new Date(2025, 6, 1, 0, 0), true)).toBe("1-iyul 2025, 00:00");
  });

  it("uses the 24-hour clock in English", () => {
    expect(formatDate("en", new Date(2025, 10, 20, 18, 45), true)).toBe("20 Nov 2025, 18:45");
  });
});

describe("lookups", () => {
  it("finds leaves by key path and nothing for groups or unknown keys", () => {
    expect(lookup(catalogs.en, "exam.warnings.ten")).toBe("10 minutes left");
    expect(lookup(catalogs.en, "common.minutes")).toEqual({ one: "{n} minute", other: "{n} minutes" });
    expect(lookup(catalogs.en, "home.joinSteps")).toEqual(["Enter the code", "Check your headphones", "Sit the test"]);
    expect(lookup(catalogs.en, "exam.warnings")).toBeUndefined();
    expect(lookup(catalogs.en, "exam.nothing.here")).toBeUndefined();
    expect(lookup(catalogs.en, "common.of.toString")).toBeUndefined();
    expect(text(catalogs.ru, "results.room", { code: "CV-4827" })).toBe("Комната CV-4827");
  });

  it("shows an error code's text, else the unknown text", () => {
    expect(errorText(catalogs.en, "section_order")).toBe("Finish the sections in order.");
    expect(errorText(catalogs.en, "section_not_started")).toBe("Something went wrong. Try again.");
    expect(errorText(catalogs.en, "__proto__")).toBe("Something went wrong. Try again.");
  });
});

describe("the language state", () => {
  it("holds nothing until a catalog has loaded, and the last request wins", async () => {
    expect(language.get()).toBeNull();
    const [ru, en] = await Promise.all([loadLanguage("ru"), loadLanguage("en")]);
    expect([ru, en]).toEqual([false, true]);
    expect(language.get()?.lang).toBe("en");
    expect(language.get()?.m.common.of).toBe("{a} of {b}");
  });
});

describe("plural entries", () => {
  it("are told apart from groups that merely have an `other` member", () => {
    expect(lookup(catalogs.en, "room")).toBeUndefined();
    expect(lookup(catalogs.en, "room.other")).toBe("Another code");
    expect(lookup(catalogs.ru, "exam.wordCount")).toEqual({
      one: "{n} слово",
      few: "{n} слова",
      many: "{n} слов",
      other: "{n} слова",
    });
  });
});
