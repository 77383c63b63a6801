import js from "@eslint/js";
import boundaries from "eslint-plugin-boundaries";
import svelte from "eslint-plugin-svelte";
import globals from "globals";
import tseslint from "typescript-eslint";

// The UI's folders from the top layer down; folders on one line share a layer.
const layers = [["app"], ["screens"], ["exam", "results"], ["centre"], ["library"], ["content"], ["shell"]];

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "**/*.bench.ts"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...svelte.configs["flat/recommended"],
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        projectService: true,
        extraFileExtensions: [".svelte"],
        tsconfigRootDir: import.meta.dirname,
      },
    },
    rules: {
      "@typescript-eslint/no-floating-promises": "error",
      "@typescript-eslint/no-explicit-any": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  // The layer order, top to bottom. An import may stay in its own layer or point
  // down, never up: only the assembly imports a screen, and the services in shell/
  // import nothing above them. A file in a folder outside this table is an error,
  // so a new folder has to take its place in the order.
  {
    files: ["**/*.ts", "**/*.svelte"],
    ignores: ["vite.config.ts"],
    plugins: { boundaries },
    settings: {
      "import/resolver": { node: { extensions: [".ts", ".svelte", ".js", ".json"] } },
      "boundaries/elements": [...layers.flat(), "assets"].map((folder) => ({ type: folder, pattern: folder })),
    },
    rules: {
      "boundaries/no-unknown-files": "error",
      "boundaries/dependencies": [
        "error",
        {
          default: "disallow",
          policies: layers.flatMap((layer, rank) =>
            layer.map((folder) => ({
              from: { element: { type: folder } },
              allow: { to: { element: { types: [...layers.slice(rank).flat(), "assets"] } } },
            })),
          ),
        },
      ],
    },
  },
  {
    files: ["**/*.svelte", "**/*.svelte.ts"],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ["**/*.js", "**/*.mjs"],
    ...tseslint.configs.disableTypeChecked,
  },
);
