import { cpSync, existsSync } from "node:fs";
import { resolve } from "node:path";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { svelte } from "@sveltejs/vite-plugin-svelte";

const here = import.meta.dirname;

// Files served under their own paths (practice media, brand images, the favicon)
// are copied as they are; everything else goes through the bundler.
const staticEntries = ["practice", "brand", "favicon.svg"];

function copyStatic(): Plugin {
  return {
    name: "diraz-copy-static",
    apply: "build",
    writeBundle(options) {
      const out = options.dir ?? process.env.DIRAZ_UI_OUT ?? resolve(here, "dist");
      for (const entry of staticEntries) {
        const from = resolve(here, "assets", entry);
        // A practice test's readable source (its .txt files) stays out of the build:
        // the application loads the compiled package.
        if (existsSync(from))
          cpSync(from, resolve(out, entry), { recursive: true, filter: (path) => !path.endsWith(".txt") });
      }
    },
  };
}

export default defineConfig({
  root: here,
  base: "/",
  publicDir: false,
  plugins: [svelte(), copyStatic()],
  // Component tests mount Svelte components, which needs Svelte's browser build.
  resolve: process.env.VITEST ? { conditions: ["browser"] } : {},
  build: {
    outDir: process.env.DIRAZ_UI_OUT ?? resolve(here, "dist"),
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ["**/*.test.ts"],
    exclude: ["node_modules/**", "dist/**"],
    environment: "node",
  },
});
