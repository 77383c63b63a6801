import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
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
        // A practice test's readable source (its .txt files and the chart's data) stays
        // out of the build: the application loads the compiled package.
        if (existsSync(from))
          cpSync(from, resolve(out, entry), {
            recursive: true,
            filter: (path) => !path.endsWith(".txt") && !path.endsWith(".json"),
          });
      }
    },
  };
}

// Every folder of assets/practice/ with a test.txt is a practice test of the
// catalogue: each is compiled with diraz-compile-test (its checks included) into
// its package and its companion (catalogue card and Listening transcript), and
// "virtual:practice-tests" lists them, in the folders' order, with the card inline
// and the package and the companion as modules loaded on first use.
const PRACTICE_MODULE = "virtual:practice-tests";

function compilePracticeTests(): string {
  const compiler = process.env.DIRAZ_COMPILE_TEST ?? resolve(here, "../build/diraz-compile-test");
  if (!existsSync(compiler))
    throw new Error(
      `${compiler} is missing: build it first (ninja -C build diraz-compile-test) or name it in DIRAZ_COMPILE_TEST`,
    );
  const out = process.env.DIRAZ_PRACTICE_OUT ?? resolve(here, "node_modules/.cache/diraz-practice");
  const sources = resolve(here, "assets/practice");
  const entries = readdirSync(sources, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && existsSync(join(sources, entry.name, "test.txt")))
    .map((entry) => entry.name)
    .sort();
  const tests = entries.map((name) => {
    const folder = join(out, name);
    mkdirSync(folder, { recursive: true });
    const packagePath = join(folder, "package.json");
    const companionPath = join(folder, "companion.json");
    try {
      // The media are checked when the application is built; the unit tests leave them out.
      const media = process.env.VITEST ? ["--no-media-check"] : [];
      execFileSync(compiler, [...media, "--companion", companionPath, join(sources, name), packagePath], {
        stdio: ["ignore", "ignore", "pipe"],
      });
    } catch (error) {
      const stderr = (error as { stderr?: Buffer }).stderr?.toString() ?? String(error);
      throw new Error(`assets/practice/${name} does not compile:\n${stderr}`);
    }
    const { card } = JSON.parse(readFileSync(companionPath, "utf8")) as { card: { id: string } };
    if (card.id !== name)
      throw new Error(`assets/practice/${name}: its test.txt says "id: ${card.id}"; name the folder after the id`);
    return (
      `{ card: ${JSON.stringify(card)}, ` +
      `load: () => import(${JSON.stringify(packagePath)}), ` +
      `companion: () => import(${JSON.stringify(companionPath)}) }`
    );
  });
  return `export const practiceTests = [\n${tests.join(",\n")}\n];\n`;
}

function practiceTests(): Plugin {
  return {
    name: "diraz-practice-tests",
    resolveId: (id) => (id === PRACTICE_MODULE ? `\0${PRACTICE_MODULE}` : undefined),
    load: (id) => (id === `\0${PRACTICE_MODULE}` ? compilePracticeTests() : undefined),
  };
}

export default defineConfig({
  root: here,
  base: "/",
  publicDir: false,
  plugins: [svelte(), copyStatic(), practiceTests()],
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
