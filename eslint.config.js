import js from "@eslint/js";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["build/**", "node_modules/**", "bench/reports/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks, "jsx-a11y": jsxA11y },
    rules: {
      ...reactHooks.configs.recommended.rules,
      ...jsxA11y.flatConfigs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  // Layers: the pure core knows nothing of the views, the sync client or React, so its rules run in
  // Node tests; the views never reach the sync client, which only the entries (entries/) wire in.
  {
    files: ["core/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            { group: ["**/ui/**", "**/sync/**"], message: "core/ imports nothing from ui/ or sync/." },
            {
              group: [
                "react",
                "react/**",
                "react-dom",
                "react-dom/**",
                "motion",
                "motion/**",
                "@supabase/**",
              ],
              message: "core/ is plain TypeScript: no React, motion or sync library.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/sync/**", "@supabase/**"],
              message: "Views get sync through props from the root; only entries/ imports sync/.",
            },
          ],
        },
      ],
    },
  },
);
