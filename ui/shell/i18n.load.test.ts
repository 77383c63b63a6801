// @vitest-environment jsdom
import { expect, it, vi } from "vitest";

vi.mock("../assets/i18n/ru.json", () => {
  throw new Error("chunk missing");
});

it("keeps the previous catalog when a new one fails to load, while the preference keeps the new language", async () => {
  const { language, loadLanguage, setLanguage } = await import("./i18n");
  const { prefs, startPrefs } = await import("./prefs");
  startPrefs({ storage: null, matchMedia: null, root: document.documentElement });
  vi.spyOn(console, "error").mockImplementation(() => undefined);

  expect(await loadLanguage("uz")).toBe(true);
  expect(document.documentElement.getAttribute("lang")).toBe("uz");

  expect(await setLanguage("ru")).toBe(false);
  expect(language.get()?.lang).toBe("uz");
  expect(language.get()?.m.lang.uz).toBe("O‘zbekcha");
  expect(document.documentElement.getAttribute("lang")).toBe("uz");
  expect(prefs.get().lang).toBe("ru");
});
