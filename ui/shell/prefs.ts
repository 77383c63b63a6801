// The student's preferences: one small record in local storage, read once at
// start-up, kept in a store for the run and written through on every change.

import { derived, readonly, writable, type Readable } from "./store";
import { isObject, type JsonObject } from "./json";

export const PREFS_KEY = "diraz.prefs.v1";

export const LANGS = ["uz", "ru", "en"] as const;
export type Lang = (typeof LANGS)[number];

export const THEMES = ["system", "light", "dark"] as const;
export type ThemeChoice = (typeof THEMES)[number];
export type Theme = "light" | "dark";

export const CONTRASTS = ["standard", "black-on-white", "white-on-black", "yellow-on-black"] as const;
export type Contrast = (typeof CONTRASTS)[number];

export const TEXT_SIZES = ["standard", "large", "xlarge"] as const;
export type TextSize = (typeof TEXT_SIZES)[number];

export const FEEDBACK_LANGUAGES = ["auto", "uz", "ru", "en"] as const;
export type FeedbackLanguage = (typeof FEEDBACK_LANGUAGES)[number];

export interface Prefs {
  lang: Lang;
  theme: ThemeChoice;
  reducedMotion: boolean;
  contrast: Contrast;
  textSize: TextSize;
  volume: number;
  feedbackLanguage: FeedbackLanguage;
  centreAddress: string;
  candidateName: string;
}

/** The record as kept in memory: the known members plus whatever else was stored. */
export type StoredPrefs = Prefs & { readonly [other: string]: unknown };

export const DEFAULT_PREFS: Readonly<Prefs> = Object.freeze({
  lang: "uz",
  theme: "system",
  reducedMotion: false,
  contrast: "standard",
  textSize: "standard",
  volume: 0.8,
  feedbackLanguage: "auto",
  centreAddress: "",
  candidateName: "",
});

function oneOf<T extends string>(allowed: readonly T[], value: unknown, fallback: T): T {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

// Members without an allowed-value check are taken as stored, provided they have
// the member's JSON type: a name stored as a number would otherwise break every
// screen that treats it as text.
function sameType<T extends string | boolean>(value: unknown, fallback: T): T {
  return typeof value === typeof fallback ? (value as T) : fallback;
}

function readVolume(value: unknown): number {
  if (typeof value !== "number" || Number.isNaN(value)) return DEFAULT_PREFS.volume;
  return Math.min(1, Math.max(0, value));
}

/** Lays stored text over the defaults and applies the checks; unknown members are kept. */
export function parsePrefs(text: string | null | undefined): StoredPrefs {
  let raw: unknown;
  try {
    raw = JSON.parse(text ?? "{}");
  } catch {
    raw = {};
  }
  const stored: JsonObject = isObject(raw) ? raw : {};
  return {
    ...stored,
    lang: oneOf(LANGS, stored.lang, "uz"),
    theme: oneOf(THEMES, stored.theme, "system"),
    reducedMotion: sameType(stored.reducedMotion, DEFAULT_PREFS.reducedMotion),
    contrast: oneOf(CONTRASTS, stored.contrast, "standard"),
    textSize: oneOf(TEXT_SIZES, stored.textSize, "standard"),
    volume: readVolume(stored.volume),
    feedbackLanguage: sameType(stored.feedbackLanguage, DEFAULT_PREFS.feedbackLanguage),
    centreAddress: sameType(stored.centreAddress, DEFAULT_PREFS.centreAddress),
    candidateName: sameType(stored.candidateName, DEFAULT_PREFS.candidateName),
  };
}

export function themeInEffect(prefs: Pick<Prefs, "theme">, systemDark: boolean): Theme {
  if (prefs.theme === "system") return systemDark ? "dark" : "light";
  return prefs.theme;
}

export function feedbackLanguageInEffect(prefs: Pick<Prefs, "lang" | "feedbackLanguage">): string {
  return prefs.feedbackLanguage === "auto" ? prefs.lang : prefs.feedbackLanguage;
}

/** Sets the document attributes the style sheets key on. */
export function applyToPage(prefs: Prefs, systemDark: boolean, root: HTMLElement): void {
  const theme = themeInEffect(prefs, systemDark);
  if (root.getAttribute("data-theme") !== theme) root.setAttribute("data-theme", theme);
  root.setAttribute("data-motion", prefs.reducedMotion === true ? "reduced" : "");
  root.setAttribute("data-contrast", prefs.contrast);
  root.setAttribute("data-text-size", prefs.textSize);
}

/** What the preferences need from the page; tests pass their own. */
export interface PrefsEnv {
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  matchMedia: ((query: string) => MediaQueryList) | null;
  root: HTMLElement | null;
}

const DARK_QUERY = "(prefers-color-scheme: dark)";

function pageEnv(): PrefsEnv {
  const hasWindow = typeof window !== "undefined";
  let storage: Storage | null = null;
  try {
    storage = hasWindow ? window.localStorage : null;
  } catch {
    storage = null;
  }
  return {
    storage,
    matchMedia: hasWindow && typeof window.matchMedia === "function" ? (q) => window.matchMedia(q) : null,
    root: typeof document !== "undefined" ? document.documentElement : null,
  };
}

let env: PrefsEnv = { storage: null, matchMedia: null, root: null };
let darkQuery: MediaQueryList | null = null;

const prefsValue = writable<StoredPrefs>({ ...DEFAULT_PREFS });
const systemDarkValue = writable<boolean>(false);

/** The preferences record in effect. Change it through `updatePrefs`. */
export const prefs: Readable<StoredPrefs> = readonly(prefsValue);

/** Whether the desktop currently asks for a dark colour scheme. */
export const systemPrefersDark: Readable<boolean> = readonly(systemDarkValue);

/** "light" or "dark": the theme the page shows. */
export const theme: Readable<Theme> = derived([prefsValue, systemDarkValue], ([p, dark]) => themeInEffect(p, dark));

/** The language writing feedback is asked for in. */
export const feedbackLanguage: Readable<string> = derived(prefsValue, (p) => feedbackLanguageInEffect(p));

export function currentTheme(): Theme {
  return themeInEffect(prefsValue.get(), systemDarkValue.get());
}

function apply(): void {
  if (env.root) applyToPage(prefsValue.get(), systemDarkValue.get(), env.root);
}

function onSchemeChange(event: MediaQueryListEvent): void {
  systemDarkValue.set(event.matches);
  if (prefsValue.get().theme === "system") apply();
}

/**
 * Reads the stored record, applies it to the page and starts following the
 * desktop's colour scheme. Called once before the first render; calling it
 * again (tests) starts over with the given environment.
 */
export function startPrefs(given?: Partial<PrefsEnv>): StoredPrefs {
  stopPrefs();
  env = { ...pageEnv(), ...given };
  let text: string | null = null;
  try {
    text = env.storage?.getItem(PREFS_KEY) ?? null;
  } catch {
    text = null;
  }
  darkQuery = env.matchMedia ? env.matchMedia(DARK_QUERY) : null;
  darkQuery?.addEventListener("change", onSchemeChange);
  systemDarkValue.set(darkQuery?.matches ?? false);
  prefsValue.set(parsePrefs(text));
  apply();
  return prefsValue.get();
}

/** Stops following the desktop's colour scheme. */
export function stopPrefs(): void {
  darkQuery?.removeEventListener("change", onSchemeChange);
  darkQuery = null;
}

/** Merges the patch, writes the whole record back and applies it to the page. */
export function updatePrefs(patch: Partial<Prefs>): StoredPrefs {
  const next: StoredPrefs = { ...prefsValue.get(), ...patch };
  prefsValue.set(next);
  try {
    env.storage?.setItem(PREFS_KEY, JSON.stringify(next));
  } catch {
    // A full or refused local storage leaves the preferences changed in memory only.
  }
  apply();
  return next;
}

/** The shell's theme button: flips the theme in effect and stores the choice. */
export function toggleTheme(): Theme {
  const next: Theme = currentTheme() === "dark" ? "light" : "dark";
  updatePrefs({ theme: next });
  return next;
}
