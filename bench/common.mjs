/* global process, URL, fetch, setTimeout, window, document, performance, MutationObserver -- markInteractive runs in the page */
// What the Chromium benchmarks share: the browser, a free loopback port, the asset server
// (`build/vantress --serve`, or VANTRESS_BASE_URL), and TypeScript fixtures loaded through Vite;
// the page script that marks the planner's frame interactive; and what every benchmark uses:
// medians, percentiles, and the PSS of a process tree.
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { createServer as createNetServer } from "node:net";
import { createServer } from "vite";

export const root = new URL("..", import.meta.url).pathname;
export const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
// Flags that keep Debian's Chromium quiet on a machine without outside network.
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export function freePort() {
  return new Promise((done, fail) => {
    const server = createNetServer();
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

export async function startServer() {
  if (process.env.VANTRESS_BASE_URL)
    return { baseUrl: process.env.VANTRESS_BASE_URL.replace(/\/$/, ""), stop: () => {} };
  const binary = `${root}build/vantress`;
  if (!existsSync(binary))
    throw new Error("build/vantress is missing: build it first, or set VANTRESS_BASE_URL");
  const port = await freePort();
  const child = spawn(binary, ["--serve", `127.0.0.1:${port}`], { stdio: ["ignore", "ignore", "inherit"] });
  const baseUrl = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 300; attempt++) {
    try {
      if ((await fetch(`${baseUrl}/`)).ok) return { baseUrl, stop: () => child.kill("SIGTERM") };
    } catch {
      // not listening yet
    }
    await new Promise((wake) => setTimeout(wake, 100));
  }
  child.kill("SIGTERM");
  throw new Error("the asset server did not answer");
}

/** Calls `use(load)` with a loader for the project's TypeScript modules ("/core/state.ts"). */
export async function withModules(use) {
  const vite = await createServer({
    configFile: false,
    root,
    logLevel: "silent",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    return await use((path) => vite.ssrLoadModule(path));
  } finally {
    await vite.close();
  }
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/** The nearest-rank percentile `p` (0–100) of `values`. */
export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  const index = Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1));
  return sorted[index];
}

/** `pid` and every process below it. */
export function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(entry), parent);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [pid];
  for (let index = 0; index < tree.length; index++) {
    for (const [child, parent] of parents) if (parent === tree[index]) tree.push(child);
  }
  return tree;
}

/** Total proportional set size of `pids`, in KiB. */
export function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (match) total += Number(match[1]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Installed in the planner page before it runs: marks the moment the frame is interactive, once
// the sidebar's navigation is in the document and the main thread has come back to run a task.
export function markInteractive() {
  const ready = () => {
    if (!document.querySelector('nav[aria-label="Views"]')) return false;
    setTimeout(() => {
      window.__frameInteractive = performance.now();
    }, 0);
    return true;
  };
  new MutationObserver((_records, observer) => {
    if (ready()) observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}
