// Loads TypeScript modules of the UI (plain logic, no DOM) into Node without a
// build step: each file is transpiled with the UI's own TypeScript compiler to
// CommonJS and evaluated with a small require that resolves relative imports of
// further .ts files and of .json files.

import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
export const uiRoot = path.join(repoRoot, "ui");

const requireFromUi = createRequire(path.join(uiRoot, "package.json"));
const ts = requireFromUi("typescript");

const cache = new Map();

function resolveModule(fromFile, specifier) {
  if (!specifier.startsWith(".")) throw new Error(`Only relative imports can be loaded: ${specifier}`);
  const base = path.resolve(path.dirname(fromFile), specifier);
  for (const candidate of [base, `${base}.ts`, path.join(base, "index.ts")]) {
    if (fs.existsSync(candidate) && fs.statSync(candidate).isFile()) return candidate;
  }
  throw new Error(`Cannot resolve ${specifier} from ${fromFile}`);
}

/** Returns the exports of a TypeScript or JSON module, by absolute path. */
export function loadModule(file) {
  const absolute = path.resolve(file);
  if (cache.has(absolute)) return cache.get(absolute).exports;
  const module = { exports: {} };
  cache.set(absolute, module);
  const source = fs.readFileSync(absolute, "utf8");
  if (absolute.endsWith(".json")) {
    module.exports = JSON.parse(source);
    return module.exports;
  }
  const { outputText } = ts.transpileModule(source, {
    fileName: absolute,
    compilerOptions: {
      module: ts.ModuleKind.CommonJS,
      target: ts.ScriptTarget.ES2022,
      esModuleInterop: true,
      resolveJsonModule: true,
    },
  });
  const localRequire = (specifier) => loadModule(resolveModule(absolute, specifier));
  const wrapper = vm.runInThisContext(`(function (exports, require, module) {\n${outputText}\n})`, {
    filename: absolute,
  });
  wrapper(module.exports, localRequire, module);
  return module.exports;
}
