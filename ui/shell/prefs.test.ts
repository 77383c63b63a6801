// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  DEFAULT_PREFS,
  PREFS_KEY,
  applyToPage,
  feedbackLanguageInEffect,
  parsePrefs,
  prefs,
  startPrefs,
  stopPrefs,
  theme,
  toggleTheme,
  updatePrefs,
  type Prefs,
} from "./prefs";

/** An in-memory local storage that can be told to refuse writes. */
function memoryStorage(initial?: string) {
  const items = new Map<string, string>();
  if (initial !== undefined) items.set(PREFS_KEY, initial);
  return {
    items,
    refuse: false,
    getItem(key: string) {
      return items.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      if (this.refuse) throw new DOMException("quota", "QuotaExceededError");
      items.set(key, value);
    },
  };
}

/** A desktop colour-scheme query whose answer the test changes. */
function colourScheme(dark: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    matches: dark,
    addEventListener: (_: string, fn: (event: MediaQueryListEvent) => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: (event: MediaQueryListEvent) => void) => listeners.delete(fn),
  };
  return {
    listeners,
    matchMedia: () => query as unknown as MediaQueryList,
    switchTo(next: boolean) {
      query.matches = next;
      for (const fn of listeners) fn({ matches: next } as MediaQueryListEvent);
    },
  };
}

const root = (): HTMLElement => document.documentElement;

beforeEach(() => {
  for (const name of ["data-theme", "data-motion", "data-contrast", "data-text-size"]) root().removeAttribute(name);
});
afterEach(() => stopPrefs());

describe("reading the stored record", () => {
  it.each<[string, string | null, Partial<Prefs>]>([
    ["nothing stored", null, DEFAULT_PREFS],
    ["text that is not JSON", "{lang: ru", DEFAULT_PREFS],
    ["JSON that is not an object", '["ru"]', DEFAULT_PREFS],
    ["an unknown language", '{"lang":"de"}', { lang: "uz" }],
    ["a known language", '{"lang":"ru"}', { lang: "ru" }],
    ["a volume that is text", '{"volume":"loud"}', { volume: 0.8 }],
    ["a volume above 1", '{"volume":7}', { volume: 1 }],
    ["a volume below 0", '{"volume":-2}', { volume: 0 }],
    ["a volume in range", '{"volume":0.35}', { volume: 0.35 }],
    ["an unknown theme", '{"theme":"sepia"}', { theme: "system" }],
    ["an unknown contrast", '{"contrast":"green-on-black"}', { contrast: "standard" }],
    ["a known contrast", '{"contrast":"yellow-on-black"}', { contrast: "yellow-on-black" }],
    ["an unknown text size", '{"textSize":"huge"}', { textSize: "standard" }],
    ["reduced motion", '{"reducedMotion":true}', { reducedMotion: true }],
    [
      "names kept as typed",
      '{"candidateName":" Aziza Karimova ","centreAddress":"centre.example"}',
      {
        candidateName: " Aziza Karimova ",
        centreAddress: "centre.example",
      },
    ],
    ["a name that is not text", '{"candidateName":42}', { candidateName: "" }],
  ])("%s", (_, stored, expected) => {
    expect(parsePrefs(stored)).toMatchObject(expected);
  });

  it("keeps members it does not know and writes them back on the next change", () => {
    const storage = memoryStorage('{"lang":"en","layout":{"wide":true},"theme":"night"}');
    startPrefs({ storage, matchMedia: null, root: root() });
    expect(prefs.get()).toMatchObject({ lang: "en", theme: "system", layout: { wide: true } });

    updatePrefs({ volume: 0.5 });
    const written = JSON.parse(storage.items.get(PREFS_KEY) ?? "null") as Record<string, unknown>;
    expect(written).toEqual({ ...DEFAULT_PREFS, lang: "en", volume: 0.5, layout: { wide: true } });
  });

  it("replaces unreadable stored text at the next change", () => {
    const storage = memoryStorage("not json at all");
    startPrefs({ storage, matchMedia: null, root: root() });
    expect(prefs.get()).toEqual(DEFAULT_PREFS);
    updatePrefs({ lang: "ru" });
    expect(JSON.parse(storage.items.get(PREFS_KEY) ?? "null")).toEqual({ ...DEFAULT_PREFS, lang: "ru" });
  });

  it("keeps a change in memory when local storage refuses the write", () => {
    const storage = memoryStorage('{"lang":"en"}');
    startPrefs({ storage, matchMedia: null, root: root() });
    storage.refuse = true;
    expect(() => updatePrefs({ textSize: "large" })).not.toThrow();
    expect(prefs.get().textSize).toBe("large");
    expect(root().getAttribute("data-text-size")).toBe("large");
    expect(storage.items.get(PREFS_KEY)).toBe('{"lang":"en"}');
  });
});

describe("the theme in effect", () => {
  it("follows the desktop while the theme is system", () => {
    const scheme = colourScheme(false);
    startPrefs({ storage: memoryStorage(), matchMedia: scheme.matchMedia, root: root() });
    expect(root().getAttribute("data-theme")).toBe("light");
    scheme.switchTo(true);
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(theme.get()).toBe("dark");
  });

  it("stays put with an explicit theme when the desktop changes", () => {
    const scheme = colourScheme(false);
    startPrefs({ storage: memoryStorage('{"theme":"light"}'), matchMedia: scheme.matchMedia, root: root() });
    scheme.switchTo(true);
    expect(root().getAttribute("data-theme")).toBe("light");
    expect(theme.get()).toBe("light");
  });

  it("stores light when the theme button is pressed under a dark desktop", () => {
    const storage = memoryStorage();
    startPrefs({ storage, matchMedia: colourScheme(true).matchMedia, root: root() });
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(toggleTheme()).toBe("light");
    expect(prefs.get().theme).toBe("light");
    expect(JSON.parse(storage.items.get(PREFS_KEY) ?? "{}")).toMatchObject({ theme: "light" });
    expect(root().getAttribute("data-theme")).toBe("light");
    expect(toggleTheme()).toBe("dark");
  });

  it("stops listening to the desktop when started again", () => {
    const first = colourScheme(false);
    startPrefs({ storage: memoryStorage(), matchMedia: first.matchMedia, root: root() });
    startPrefs({ storage: memoryStorage(), matchMedia: colourScheme(false).matchMedia, root: root() });
    expect(first.listeners.size).toBe(0);
  });
});

describe("applying to the page", () => {
  it("sets every attribute from the record", () => {
    applyToPage(
      { ...DEFAULT_PREFS, reducedMotion: true, contrast: "white-on-black", textSize: "xlarge" },
      true,
      root(),
    );
    expect(root().getAttribute("data-theme")).toBe("dark");
    expect(root().getAttribute("data-motion")).toBe("reduced");
    expect(root().getAttribute("data-contrast")).toBe("white-on-black");
    expect(root().getAttribute("data-text-size")).toBe("xlarge");

    applyToPage({ ...DEFAULT_PREFS }, true, root());
    expect(root().getAttribute("data-motion")).toBe("");
  });

  it("leaves data-theme alone when it already holds the theme in effect", () => {
    root().setAttribute("data-theme", "dark");
    const writes: string[] = [];
    const observer = new MutationObserver((records) => writes.push(...records.map((r) => r.attributeName ?? "")));
    observer.observe(root(), { attributes: true, attributeFilter: ["data-theme"] });
    applyToPage({ ...DEFAULT_PREFS, theme: "dark" }, false, root());
    const pending = observer.takeRecords();
    observer.disconnect();
    expect([...writes, ...pending.map((r) => r.attributeName)]).toEqual([]);
  });
});

describe("the feedback language in effect", () => {
  it.each<[Prefs["feedbackLanguage"], Prefs["lang"], string]>([
    ["auto", "ru", "ru"],
    ["auto", "uz", "uz"],
    ["en", "ru", "en"],
  ])("%s with interface %s gives %s", (feedbackLanguage, lang, expected) => {
    expect(feedbackLanguageInEffect({ feedbackLanguage, lang })).toBe(expected);
  });
});
