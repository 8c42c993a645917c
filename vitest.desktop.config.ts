import { defineConfig } from "vitest/config";

// The real window under Xvfb, driven through WebKitWebDriver (./dev test wraps this in xvfb-run).
export default defineConfig({
  test: {
    include: ["tests/desktop/**/*.e2e.ts"],
    testTimeout: 90_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
