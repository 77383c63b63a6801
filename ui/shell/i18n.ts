// Localisation: the three message catalogs, loaded on demand, and the context
// every screen uses to turn keys into text (placeholders, plurals, numbers, dates).

import { derived, readonly, writable, type Readable } from "./store";
import type English from "../assets/i18n/en.json";
import { LANGS, updatePrefs, type Lang } from "./prefs";

export { LANGS, type Lang };

export const LOCALE_TAGS: Readonly<Record<Lang, string>> = Object.freeze({
  uz: "uz-Latn-UZ",
  ru: "ru-RU",
  en: "en-GB",
});

/** A plural entry: one text per plural category the language needs; `other` is always there. */
export type PluralEntry = { readonly [C in Intl.LDMLPluralRule]?: string } & { readonly other: string };

/** One leaf of a catalog. */
export type Message = string | PluralEntry | readonly string[] | readonly (readonly string[])[];

export interface CatalogTree {
  readonly [key: string]: Message | CatalogTree;
}

// The English catalog gives the shape; plural entries are widened because the
// languages need different categories.
type Widen<T> = T extends string
  ? string
  : T extends readonly (infer U)[]
    ? readonly Widen<U>[]
    : T extends { other: string }
      ? Exclude<keyof T, Intl.LDMLPluralRule> extends never
        ? PluralEntry
        : { readonly [K in keyof T]: Widen<T[K]> }
      : { readonly [K in keyof T]: Widen<T[K]> };

/** A loaded catalog, typed after the English one. */
export type Messages = Widen<typeof English>;

export type Values = Readonly<Record<string, string | number>>;

/** The localisation context screens receive. */
export interface Locale {
  readonly lang: Lang;
  readonly tag: string;
  readonly m: Messages;
  fmt(text: string, values?: Values): string;
  plural(entry: PluralEntry, n: number, values?: Values): string;
  number(n: number): string;
  date(time: number | Date, withTime?: boolean): string;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** Fills "{name}" placeholders; a placeholder without a value stays as written. */
export function fmt(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

const SPACES = /[ \u00a0\u202f]/g;

const numberFormats = new Map<string, Intl.NumberFormat>();
const pluralRules = new Map<string, Intl.PluralRules>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function cached<T>(cache: Map<string, T>, key: string, make: () => T): T {
  let value = cache.get(key);
  if (value === undefined) {
    value = make();
    cache.set(key, value);
  }
  return value;
}

/** The number in the locale's marks, with every space made a no-break space so it never wraps. */
export function formatNumber(lang: Lang, n: number): string {
  const tag = LOCALE_TAGS[lang];
  return cached(numberFormats, tag, () => new Intl.NumberFormat(tag))
    .format(n)
    .replace(SPACES, "\u00a0");
}

const byteFormats = new Map<string, Intl.NumberFormat>();

/** A size in bytes as megabytes, or gigabytes with one decimal from 1 GB up, in the locale's marks. */
export function formatBytes(lang: Lang, bytes: number): string {
  const tag = LOCALE_TAGS[lang];
  const giga = bytes >= 1e9;
  const format = cached(byteFormats, `${tag}|${giga ? "g" : "m"}`, () =>
    giga
      ? new Intl.NumberFormat(tag, { style: "unit", unit: "gigabyte", maximumFractionDigits: 1 })
      : new Intl.NumberFormat(tag, { style: "unit", unit: "megabyte", maximumFractionDigits: 0 }),
  );
  return format.format(giga ? bytes / 1e9 : Math.max(bytes / 1e6, bytes > 0 ? 1 : 0)).replace(SPACES, "\u00a0");
}

export function pluralCategory(lang: Lang, n: number): Intl.LDMLPluralRule {
  const tag = LOCALE_TAGS[lang];
  return cached(pluralRules, tag, () => new Intl.PluralRules(tag)).select(n);
}

export const UZBEK_MONTHS = [
  "yanvar",
  "fevral",
  "mart",
  "aprel",
  "may",
  "iyun",
  "iyul",
  "avgust",
  "sentabr",
  "oktabr",
  "noyabr",
  "dekabr",
] as const;

const two = (n: number): string => String(n).padStart(2, "0");

/** A date in the computer's time zone: "5-mart 2025" in Uzbek, the locale's short form otherwise. */
export function formatDate(lang: Lang, time: number | Date, withTime = false): string {
  const d = typeof time === "number" ? new Date(time) : time;
  if (lang === "uz") {
    const day = `${d.getDate()}-${UZBEK_MONTHS[d.getMonth()] ?? ""} ${String(d.getFullYear()).padStart(4, "0")}`;
    return withTime ? `${day}, ${two(d.getHours())}:${two(d.getMinutes())}` : day;
  }
  const tag = LOCALE_TAGS[lang];
  const format = cached(dateFormats, `${tag}|${withTime ? "t" : "d"}`, () =>
    withTime
      ? new Intl.DateTimeFormat(tag, {
          day: "numeric",
          month: "short",
          year: "numeric",
          hour: "2-digit",
          minute: "2-digit",
          hourCycle: "h23",
        })
      : new Intl.DateTimeFormat(tag, { day: "numeric", month: "short", year: "numeric" }),
  );
  return format.format(d);
}

/** Builds the context for a language and its loaded catalog. */
export function createLocale(lang: Lang, m: Messages): Locale {
  const number = (n: number): string => formatNumber(lang, n);
  return {
    lang,
    tag: LOCALE_TAGS[lang],
    m,
    fmt,
    number,
    plural(entry, n, values) {
      const text = entry[pluralCategory(lang, n)] ?? entry.other;
      return fmt(text, { n: number(n), ...values });
    },
    date: (time, withTime = false) => formatDate(lang, time, withTime),
  };
}

/** Finds a leaf by its dotted key path ("exam.warnings.ten"); undefined when there is none. */
export function lookup(m: Messages | CatalogTree, path: string): Message | undefined {
  let node: unknown = m;
  for (const part of path.split(".")) {
    if (typeof node !== "object" || node === null || Array.isArray(node)) return undefined;
    if (!Object.prototype.hasOwnProperty.call(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  if (typeof node === "string" || Array.isArray(node)) return node as Message;
  return isPluralEntry(node) ? node : undefined;
}

const CATEGORIES: ReadonlySet<string> = new Set(["zero", "one", "two", "few", "many", "other"]);

/** A plural entry is a group whose members are all plural categories with texts, `other` among them. */
export function isPluralEntry(node: unknown): node is PluralEntry {
  if (typeof node !== "object" || node === null || Array.isArray(node)) return false;
  const entries = Object.entries(node);
  return (
    entries.some(([key]) => key === "other") &&
    entries.every(([key, value]) => CATEGORIES.has(key) && typeof value === "string")
  );
}

/** The text at a key path, filled with values; the path itself when the key holds no text. */
export function text(m: Messages | CatalogTree, path: string, values?: Values): string {
  const found = lookup(m, path);
  return typeof found === "string" ? fmt(found, values) : path;
}

/** The text for an error code, falling back to `errors.unknown`. */
export function errorText(m: Messages, code: string): string {
  const errors = m.errors as unknown as Readonly<Record<string, unknown>>;
  const found = Object.prototype.hasOwnProperty.call(errors, code) ? errors[code] : undefined;
  return typeof found === "string" ? found : m.errors.unknown;
}

// Each catalog is its own chunk, so only the language in use is fetched.
const loaders: Readonly<Record<Lang, () => Promise<unknown>>> = {
  uz: () => import("../assets/i18n/uz.json"),
  ru: () => import("../assets/i18n/ru.json"),
  en: () => import("../assets/i18n/en.json"),
};

export interface LanguageState {
  readonly lang: Lang;
  readonly m: Messages;
}

const languageValue = writable<LanguageState | null>(null);
let requested = 0;

/** Nothing until the first catalog has loaded, then the language and its catalog. */
export const language: Readable<LanguageState | null> = readonly(languageValue);

/** The localisation context for the current language, or null before the first catalog. */
export const locale: Readable<Locale | null> = derived(languageValue, (state) =>
  state ? createLocale(state.lang, state.m) : null,
);

export async function fetchCatalog(lang: Lang): Promise<Messages> {
  const module = (await loaders[lang]()) as { default?: unknown };
  const tree = module.default ?? module;
  return tree as Messages;
}

/**
 * Loads a language's catalog and makes it current. When loading fails the
 * previous catalog stays in use and false is returned; when another language
 * was asked for meanwhile, the later request wins.
 */
export async function loadLanguage(lang: Lang): Promise<boolean> {
  const ticket = ++requested;
  let m: Messages;
  try {
    m = await fetchCatalog(lang);
  } catch (error) {
    console.error(`The ${lang} catalog could not be loaded`, error);
    return false;
  }
  if (ticket !== requested) return false;
  languageValue.set({ lang, m });
  if (typeof document !== "undefined") document.documentElement.setAttribute("lang", lang);
  return true;
}

/** Sets the interface language in the preferences and loads its catalog. */
export function setLanguage(lang: Lang): Promise<boolean> {
  updatePrefs({ lang });
  return loadLanguage(lang);
}
