// ESLint over the real-window tests, benchmarks and soak (e2e/) and the script of the
// centre's teacher's page. `npm run check` runs it from the repository's root so that
// both folders are in reach; its patterns are relative to that root. The soak's
// TypeScript is also type-checked with the UI (ui/tsconfig.json includes it).
import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["e2e/node_modules/", "e2e/.artifacts/"] },
  js.configs.recommended,
  {
    files: ["e2e/**/*.{js,mjs}"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    files: ["e2e/**/*.ts"],
    extends: [...tseslint.configs.recommended],
    rules: { "@typescript-eslint/no-explicit-any": "error" },
  },
  {
    files: ["reference-centre/teacher/*.js"],
    languageOptions: { globals: { ...globals.browser }, sourceType: "script" },
  },
  {
    files: ["**/*.{js,mjs}"],
    rules: {
      "no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none" }],
    },
  },
);
