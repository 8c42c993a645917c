/* global console, process, performance, setTimeout, clearTimeout, URL */
// The desktop program against a bare WebKit2GTK window, in the same run:
//  - start-up: time from process start to the page's load (the planner page for vantress, an
//    empty page from a custom scheme for the bare window), median of the runs;
//  - memory: total PSS of the process tree (UI, web and network processes) once loaded;
//  - serving: time to serve the largest asset through `vantress --serve`, against a plain Node
//    server handing out the same bytes from memory.
// Each figure is printed with its ratio to the baseline.
//
// Usage: node bench/shell.mjs [runs]   (default 5; needs ./dev build; starts Xvfb when there is
// no display)
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { freePort } from "./common.mjs";

const root = new URL("..", import.meta.url).pathname;
const runs = Number.parseInt(process.argv[2] ?? "5", 10) || 5;
const VANTRESS = join(root, "build/vantress");
const BARE = join(root, "build/bench/shell_bare_window");

if (!process.env.DISPLAY) {
  // Re-run under a virtual display.
  const child = spawnSync(
    "xvfb-run",
    ["-a", "-s", "-screen 0 1600x1000x24", process.execPath, ...process.argv.slice(1)],
    {
      stdio: "inherit",
    },
  );
  process.exit(child.status ?? 1);
}
for (const binary of [VANTRESS, BARE]) {
  if (!existsSync(binary)) {
    console.error(`${relative(root, binary)} is missing: run ./dev build first`);
    process.exit(1);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function processTree(pid) {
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

function pssKiB(pids) {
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

/** Starts `binary`, waits for its "load-finished" line; returns milliseconds and PSS in MiB. */
function measureLaunch(binary) {
  return new Promise((done, fail) => {
    const home = mkdtempSync(join(tmpdir(), "vantress-bench-"));
    const started = performance.now();
    const child = spawn(binary, [], {
      env: {
        ...process.env,
        XDG_DATA_HOME: join(home, "data"),
        XDG_CACHE_HOME: join(home, "cache"),
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
        VANTRESS_REPORT_LOAD: "1",
      },
      stdio: ["ignore", "pipe", "ignore"],
    });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`${binary} did not load within 60 s`));
    }, 60_000);
    let output = "";
    child.stdout.on("data", (chunk) => {
      output += chunk.toString();
      if (!output.includes("load-finished")) return;
      const elapsed = performance.now() - started;
      child.stdout.removeAllListeners("data");
      clearTimeout(timer);
      // Let the page settle (scripts run after load) before reading memory.
      setTimeout(() => {
        const memory = pssKiB(processTree(child.pid)) / 1024;
        child.once("exit", () => {
          rmSync(home, { recursive: true, force: true });
          done({ ms: elapsed, mib: memory });
        });
        child.kill("SIGTERM");
      }, 1500);
    });
    child.once("exit", (code) => {
      if (!output.includes("load-finished")) {
        clearTimeout(timer);
        fail(new Error(`${binary} exited with ${code} before loading`));
      }
    });
  });
}

/** One GET on a fresh connection ("Connection: close"), read to the end; milliseconds. */
function timedGet(port, path) {
  return new Promise((done, fail) => {
    const started = performance.now();
    let received = 0;
    const socket = connect(port, "127.0.0.1", () => {
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
    });
    socket.on("data", (chunk) => (received += chunk.length));
    socket.once("error", fail);
    socket.once("end", () =>
      received > 0 ? done(performance.now() - started) : fail(new Error(`no reply for ${path}`)),
    );
  });
}

async function timeGets(port, path, count) {
  const times = [];
  for (let index = 0; index < count; index++) times.push(await timedGet(port, path));
  return median(times);
}

function largestAsset() {
  const web = join(root, "build/web");
  let best = { path: "", size: -1 };
  const walk = (directory) => {
    for (const entry of readdirSync(directory, { withFileTypes: true })) {
      const full = join(directory, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (statSync(full).size > best.size) best = { path: full, size: statSync(full).size };
    }
  };
  walk(web);
  return { key: "/" + relative(web, best.path), file: best.path, size: best.size };
}

async function measureServing() {
  const asset = largestAsset();
  const bytes = readFileSync(asset.file);
  const port = await freePort();
  const server = spawn(VANTRESS, ["--serve", `127.0.0.1:${port}`], { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((ready) => server.stdout.once("data", ready));
  const baseline = createServer((request, response) => {
    response.writeHead(200, { "content-type": "application/octet-stream", "content-length": bytes.length });
    response.end(bytes);
  });
  await new Promise((ready) => baseline.listen(0, "127.0.0.1", ready));
  const count = 40;
  await timeGets(port, asset.key, 5);
  await timeGets(baseline.address().port, "/", 5);
  const served = await timeGets(port, asset.key, count);
  const plain = await timeGets(baseline.address().port, "/", count);
  server.kill("SIGTERM");
  baseline.close();
  return { asset, served, plain };
}

const launches = { vantress: [], bare: [] };
for (let run = 0; run < runs; run++) {
  // Alternate so both see the same machine load.
  launches.bare.push(await measureLaunch(BARE));
  launches.vantress.push(await measureLaunch(VANTRESS));
}
const serving = await measureServing();

const row = (name, value, base, unit, digits) =>
  `| ${name.padEnd(52)} | ${value.toFixed(digits).padStart(8)} ${unit.padEnd(3)} | ${base.toFixed(digits).padStart(8)} ${unit.padEnd(3)} | ${(value / base).toFixed(2).padStart(5)} |`;
const startVantress = median(launches.vantress.map((launch) => launch.ms));
const startBare = median(launches.bare.map((launch) => launch.ms));
const memoryVantress = median(launches.vantress.map((launch) => launch.mib));
const memoryBare = median(launches.bare.map((launch) => launch.mib));
console.log(`\nDesktop program vs bare WebKit2GTK window, median of ${runs} runs (Xvfb, compositing off)\n`);
console.log(`| ${"measure".padEnd(52)} | ${"vantress".padStart(12)} | ${"baseline".padStart(12)} | ratio |`);
console.log(`|${"-".repeat(54)}|${"-".repeat(14)}|${"-".repeat(14)}|-------|`);
console.log(row("start to page load", startVantress, startBare, "ms", 0));
console.log(row("PSS of the process tree after load", memoryVantress, memoryBare, "MiB", 1));
console.log(
  row(
    `serve ${serving.asset.key} (${(serving.asset.size / 1024).toFixed(0)} KiB)`,
    serving.served,
    serving.plain,
    "ms",
    2,
  ),
);
console.log(
  `\nServing: median of 40 GETs over loopback, each on a new connection read to its end; baseline is a Node server sending the same bytes from memory.`,
);
