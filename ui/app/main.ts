// The application script: boots the UI behind the splash.

import "../shell/theme.css";
import "../shell/fonts.css";
import "../shell/shell.css";
import { mount } from "svelte";
import { keepAssessing } from "../centre/assessing";
import { restoreCentreLink } from "../centre/link";
import { loadLibrary, saveLibraryNow } from "../library/library";
import App from "./App.svelte";
import { keepBootInfo } from "../shell/boot";
import { bridge, type BootInfo } from "../shell/bridge";
import { handleCloseRequests } from "../shell/closing";
import { loadLanguage, locale, type Lang } from "../shell/i18n";
import { installKeyRules } from "../shell/keys";
import { startPrefs } from "../shell/prefs";
import { prepareHeavyScreens } from "./routes";
import { endSplash } from "../shell/splash";
import { showToast } from "../shell/toasts";

const RECOVERED_TOAST_MS = 10_000;

declare global {
  interface Window {
    dirazBridge?: ReturnType<typeof bridge>;
  }
}

// The first render needs a catalog: when the preferred language's cannot be loaded,
// the others are tried in turn.
async function loadFirstCatalog(preferred: Lang): Promise<void> {
  for (const lang of [preferred, "uz", "en", "ru"] as const) {
    if (await loadLanguage(lang)) return;
  }
}

async function start(): Promise<void> {
  const prefs = startPrefs();
  // The centre's name and the AI assessment flag are wanted from the first screen on.
  void restoreCentreLink();
  const b = bridge();
  window.dirazBridge = b;
  installKeyRules();

  const [info] = await Promise.all([
    b.boot().catch((): BootInfo | null => null),
    loadFirstCatalog(prefs.lang),
    loadLibrary(),
  ]);
  keepBootInfo(info);
  // Writing left waiting or being assessed in an earlier run goes on once a centre link is there.
  keepAssessing();

  const root = document.getElementById("root");
  if (root) mount(App, { target: root });

  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      performance.mark("diraz:interactive");
      endSplash();
    }),
  );

  // The host loads the page again, with "recovered" in its query, after the page's
  // process ended unexpectedly: the student is told what happened.
  if (new URLSearchParams(window.location.search).has("recovered")) {
    const text = locale.get()?.m.keeping.recovered;
    if (text) showToast(text, { ms: RECOVERED_TOAST_MS });
  }

  handleCloseRequests({ saveNow: saveLibraryNow });
  window.addEventListener("pagehide", () => {
    saveLibraryNow().catch(() => undefined);
  });
  prepareHeavyScreens();
}

void start();
