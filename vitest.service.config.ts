import { defineConfig } from "vitest/config";

// The official sync client run against the real `build/vantress-sync`.
export default defineConfig({
  test: {
    include: ["tests/service/**/*.test.ts"],
    environment: "node",
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
