/* global console, process, URL */
// Runs every benchmark in turn and prints their tables. None of them fails a build; each compares
// against a baseline measured in the same run. Usage: npm run bench (after ./dev build)
import { spawnSync } from "node:child_process";

const benches = [
  ["core rules against JSON work", "bench/core.bench.mjs"],
  ["desktop window start-up, memory and serving", "bench/shell.mjs"],
  ["the planner in the real WebKitGTK window", "bench/window.mjs"],
  ["planner start-up in Chromium", "bench/startup.mjs"],
  ["start-up script per dependency", "bench/bundle.mjs"],
  ["Tasks view interaction latency", "bench/tasks.mjs"],
  ["sync write round trip", "bench/syncRoundTrip.mjs", ["--expose-gc"]],
];

const root = new URL("..", import.meta.url).pathname;
let failures = 0;
for (const [title, script, flags = []] of benches) {
  console.log(`\n== ${title} (${script})`);
  const result = spawnSync(process.execPath, [...flags, script], { cwd: root, stdio: "inherit" });
  if (result.status !== 0) {
    failures += 1;
    console.log(`(${script} exited with ${result.status})`);
  }
}
process.exitCode = failures > 0 ? 1 : 0;
