import { defineConfig } from "vitest/config";

// End-to-end flows in Debian's Chromium against `build/vantress --serve`.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.e2e.ts"],
    globalSetup: ["tests/browser/serverSetup.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
