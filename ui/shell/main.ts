// The application script: boots the UI behind the splash.

import { bridge, type BootInfo } from "./bridge";
import { endSplash } from "./splash";

declare global {
  interface Window {
    dirazBridge?: ReturnType<typeof bridge>;
  }
}

async function start(): Promise<void> {
  const b = bridge();
  window.dirazBridge = b;
  const [info] = await Promise.all([b.boot().catch((): BootInfo | null => null), b.loadLibrary().catch(() => null)]);
  const root = document.getElementById("root");
  if (root) {
    const heading = document.createElement("h1");
    heading.textContent = "Corvantel DIRAZ";
    const version = document.createElement("p");
    version.id = "boot-version";
    version.textContent = info ? `${info.version} · ${info.os}` : "";
    root.replaceChildren(heading, version);
  }
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      performance.mark("diraz:interactive");
      endSplash();
    }),
  );
}

void start();
