// Measures the UI's start-up in the real window and the script it loads first.
//
// 1. Time from the page's first script (the `__splash.start` stamp of index.html's
//    first inline script) to the "diraz:interactive" mark, over several launches,
//    each with a fresh data directory; prints every run and the median.
// 2. The script loaded before the first render, gzip-compressed: the entry module,
//    every chunk it imports statically, and the message catalog of the start-up
//    language (the largest of the three, so the figure holds for any language).
//    Fonts and style sheets are not counted.
//
// Usage: DIRAZ_BINARY=build-x/corvantel-diraz node tools/bench/ui-boot.mjs [launches]
// The UI build is read from DIRAZ_UI_DIST, by default the ui-dist folder beside the binary.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { gzipSync } from "node:zlib";
import { binary, launch, waitFor } from "../../e2e/harness.mjs";
import { median } from "../../e2e/bench/stats.mjs";

const launches = Number(process.argv[2] ?? 9);
const dist = process.env.DIRAZ_UI_DIST ?? join(dirname(binary), "ui-dist");

async function bootTimes() {
  const runs = [];
  for (let i = 0; i < launches; i++) {
    const app = await launch();
    try {
      const { session } = app;
      const ms = await waitFor(
        () =>
          session.executeScript(
            `const mark = performance.getEntriesByName("diraz:interactive")[0];
             return mark && window.__splash ? mark.startTime - window.__splash.start : null;`,
          ),
        "the interactive mark",
        20000,
      );
      runs.push(Math.round(ms * 10) / 10);
    } finally {
      await app.quit();
    }
  }
  return runs;
}

function firstScript() {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const entries = [...html.matchAll(/<script[^>]*type="module"[^>]*src="\/([^"]+)"/g)].map((m) => m[1]);
  const preloads = [...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="\/([^"]+)"/g)].map((m) => m[1]);
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(path)) return;
    seen.add(path);
    const code = readFileSync(join(dist, path), "utf8");
    // Static imports only: `import … from "./x.js"` and `import "./x.js"`; dynamic
    // `import("./x.js")` chunks load later, on first use.
    for (const m of code.matchAll(/(?:^|[;\n}])\s*import\s*(?:[\w*{}\s,$]+from\s*)?["']\.\/([^"']+\.js)["']/g)) {
      visit(join(dirname(path), m[1]));
    }
  };
  for (const path of [...entries, ...preloads]) visit(path);
  const catalogs = ["uz", "ru", "en"].map((lang) => {
    const html = readFileSync(join(dist, entries[0]), "utf8");
    const name = html.match(new RegExp(`assets/${lang}-[\\w-]+\\.js`))?.[0] ?? html.match(new RegExp(`${lang}-[\\w-]+\\.js`))?.[0];
    if (!name) return { lang, bytes: 0 };
    const file = name.startsWith("assets/") ? name : join("assets", name);
    return { lang, file, bytes: gzipSync(readFileSync(join(dist, file)), { level: 9 }).length };
  });
  const largestCatalog = catalogs.reduce((a, b) => (b.bytes > a.bytes ? b : a));
  const files = [...seen].map((path) => ({ path, gzip: gzipSync(readFileSync(join(dist, path)), { level: 9 }).length }));
  const total = files.reduce((sum, f) => sum + f.gzip, 0) + largestCatalog.bytes;
  return { files, catalog: largestCatalog, total };
}

const size = firstScript();
const runs = await bootTimes();
const result = {
  interactive_ms: { runs, median: median(runs), goal: 300 },
  first_script_gzip_bytes: {
    files: [...size.files.map((f) => `${f.path} ${f.gzip}`), `${size.catalog.file} ${size.catalog.bytes}`],
    total: size.total,
    goal: 250 * 1024,
    ratio_to_goal: Math.round((size.total / (250 * 1024)) * 1000) / 1000,
  },
};
result.interactive_ms.ratio_to_goal = Math.round((result.interactive_ms.median / 300) * 1000) / 1000;
console.log(JSON.stringify(result, null, 2));
process.exit(0);
