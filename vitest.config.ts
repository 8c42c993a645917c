import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// Unit tests (*.test.ts) run in Node; component tests (*.test.tsx) in jsdom.
export default defineConfig({
  plugins: [react()],
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "node",
          include: ["core/**/*.test.ts", "sync/**/*.test.ts", "ui/**/*.test.ts", "tools/**/*.test.ts"],
        },
      },
      {
        extends: true,
        test: {
          name: "components",
          environment: "jsdom",
          include: ["ui/**/*.test.tsx", "sync/**/*.test.tsx"],
          setupFiles: ["tests/fixtures/componentSetup.ts"],
          // Rendering whole views in jsdom takes seconds on a busy shared machine; this bounds a
          // hung test, it is not a speed check.
          testTimeout: 20_000,
        },
      },
    ],
  },
});
