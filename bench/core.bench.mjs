/* global console, URL */
// Runs bench/core.ts through Vite's module loader (TypeScript without a separate build) and
// prints the table. Usage: node bench/core.bench.mjs
import { createServer } from "vite";

const server = await createServer({
  configFile: false,
  root: new URL("..", import.meta.url).pathname,
  logLevel: "silent",
  appType: "custom",
  server: { middlewareMode: true, hmr: false, ws: false },
  optimizeDeps: { noDiscovery: true, include: [] },
});
try {
  const { runCoreBenchmark, formatCoreBenchmark } = await server.ssrLoadModule("/bench/core.ts");
  console.log(
    "Core document rules, each column as a ratio to JSON.parse + JSON.stringify of the same document",
  );
  console.log(formatCoreBenchmark(runCoreBenchmark()));
} finally {
  await server.close();
}
