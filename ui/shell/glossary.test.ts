import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import en from "../assets/i18n/en.json";
import glossary from "../assets/i18n/glossary.json";
import ru from "../assets/i18n/ru.json";
import uz from "../assets/i18n/uz.json";

// One word for each thing: the glossary names, for each thing a student or a
// teacher reads about, the word every text uses and the words none may use for
// it. Every text the application, the teacher's page and the Writing feedback
// show is read against it.

type Language = "en" | "ru" | "uz";
const LANGUAGES: Language[] = ["en", "ru", "uz"];
type Entry = { use: string; avoid: string[] };
const terms = glossary as Record<string, Record<Language, Entry>>;

const THINGS = [
  "room",
  "join",
  "sit",
  "hand in",
  "release results",
  "section",
  "feedback",
  "flag",
  "highlight",
  "note",
  "review",
  "assessment",
  "set up the centre",
  "recording",
  "band",
  "app",
  "folder",
  "upcoming",
  "closed",
  "access code",
  "centre",
  "teacher",
  "examiner",
  "candidate",
];

// A letter for these patterns: the turned and plain closing quotes are part of
// Uzbek words (o‘qituvchi, e’lon) and of English ones (centre’s).
const LETTER = "[\\p{L}\\p{M}‘’]";

/** An avoided word matches only from the start of a word; "\b" in it is the end of a word. */
function avoided(source: string): RegExp {
  return new RegExp(`(?<!${LETTER})(?:${source.replaceAll("\\b", `(?!${LETTER})`)})`, "iu");
}

function texts(value: unknown): string[] {
  if (typeof value === "string") return [value];
  if (Array.isArray(value)) return value.flatMap(texts);
  if (typeof value === "object" && value !== null) return Object.values(value).flatMap(texts);
  return [];
}

/** Every text with where it comes from, by dotted key. */
function keyed(tree: unknown, prefix: string): [string, string][] {
  if (typeof tree === "object" && tree !== null && !Array.isArray(tree)) {
    return Object.entries(tree).flatMap(([key, value]) => keyed(value, `${prefix}.${key}`));
  }
  return texts(tree).map((text) => [prefix, text]);
}

const root = new URL("../../", import.meta.url);
const teacher = JSON.parse(readFileSync(new URL("reference-centre/teacher/texts.json", root), "utf8")) as Record<
  Language,
  unknown
>;

/**
 * The feedback sentences: each string literal of the source, with literals
 * written next to each other joined as the compiler joins them. Cyrillic ones
 * are Russian; the Latin ones are read against both the Uzbek and the English
 * words, which never stand for each other.
 */
function feedbackSentences(source: string): { ru: string[]; latin: string[] } {
  const literal = /"((?:[^"\\\n]|\\.)*)"/gu;
  const joined: string[] = [];
  let end = -1;
  for (const match of source.matchAll(literal)) {
    const start = match.index;
    const text = (match[1] ?? "").replace(/\\(.)/gu, "$1");
    if (end >= 0 && /^\s*$/u.test(source.slice(end, start))) joined[joined.length - 1] += text;
    else joined.push(text);
    end = start + match[0].length;
  }
  const sentences = joined.filter((text) => /\p{L}{3}/u.test(text) && !text.includes("#include"));
  const cyrillic = (text: string) => /\p{Script=Cyrillic}/u.test(text);
  return { ru: sentences.filter(cyrillic), latin: sentences.filter((text) => !cyrillic(text)) };
}

const feedback = feedbackSentences(readFileSync(new URL("reference-centre/src/feedback_text.cpp", root), "utf8"));

function sources(lang: Language): [string, string][] {
  const catalog = { en, ru, uz }[lang];
  return [
    ...keyed(catalog, `ui/assets/i18n/${lang}.json`),
    ...keyed(teacher[lang], `teacher/texts.json ${lang}`),
    ...(lang === "ru" ? feedback.ru : feedback.latin).map((text): [string, string] => ["feedback_text.cpp", text]),
  ];
}

describe("the glossary", () => {
  it("gives every thing a word and its ruled-out words in each language", () => {
    expect(Object.keys(terms).sort()).toEqual([...THINGS].sort());
    for (const thing of THINGS) {
      for (const lang of LANGUAGES) {
        const entry = terms[thing]?.[lang];
        expect(entry?.use.trim(), `${thing} ${lang}`).toBeTruthy();
        for (const source of entry?.avoid ?? []) expect(() => avoided(source), source).not.toThrow();
      }
    }
  });

  it("reads the feedback sentences of every language", () => {
    expect(feedback.ru.some((text) => text.includes("Выполнение задания"))).toBe(true);
    expect(feedback.latin.some((text) => text.includes("Topshiriqning bajarilishi"))).toBe(true);
    expect(feedback.latin.some((text) => text.includes("Task achievement"))).toBe(true);
  });

  it.each([
    ["uz", "join", "Bu kompyuterda hali markaz sozlanmagan, shuning uchun xonaga kirib bo‘lmaydi."],
    ["uz", "join", "kirmagan"],
    ["uz", "sit", "Mashq testini topshiring"],
    ["uz", "flag", "Ko‘rib chiqish uchun belgilash"],
    ["uz", "note", "Izohni saqlash"],
    ["uz", "recording", "Yozuvni to‘xtatib turish mumkin"],
    ["uz", "release results", "Natijalarni ochish"],
    ["ru", "room", "Все аудитории"],
    ["ru", "release results", "Результаты открыты."],
    ["ru", "assessment", "Проверка ИИ отключена"],
    ["ru", "hand in", "Ваши ответы сдаются."],
  ] as [Language, string, string][])("rules out the %s word for %s in “%s”", (lang, thing, text) => {
    expect((terms[thing]?.[lang].avoid ?? []).some((source) => avoided(source).test(text))).toBe(true);
  });

  it.each([
    ["uz", "join", "kirish kodi"],
    ["uz", "join", "Doro Vidu tarkibiga kirmaydi"],
    ["uz", "sit", "Butun testni topshirish"],
    ["uz", "recording", "Rasmiy yozuvda qisqartirilgan shakllar to‘liq yoziladi."],
    ["uz", "recording", "Audioyozuvni to‘xtatib turish mumkin"],
    ["ru", "release results", "Посмотреть результаты"],
  ] as [Language, string, string][])("leaves the %s word for %s in “%s”", (lang, thing, text) => {
    expect((terms[thing]?.[lang].avoid ?? []).some((source) => avoided(source).test(text))).toBe(false);
  });
});

describe.each(LANGUAGES)("%s texts", (lang) => {
  it("use the glossary's word for each thing", () => {
    const found: string[] = [];
    for (const [where, text] of sources(lang)) {
      for (const thing of THINGS) {
        for (const source of terms[thing]?.[lang].avoid ?? []) {
          if (avoided(source).test(text)) {
            found.push(`${where}: “${text}” — for ${thing} write “${terms[thing]?.[lang].use}”`);
          }
        }
      }
    }
    expect(found).toEqual([]);
  });
});
