/* global console, process, performance, setTimeout, clearTimeout, Buffer */
// The desktop program against a bare WebKit2GTK window, in the same run:
//  - start-up: time from process start to the page's load (the planner page for vantress, an
//    empty page from a custom scheme for the bare window), median of the runs;
//  - memory: total PSS of the process tree (UI, web and network processes) once loaded;
//  - serving: answers per second of `vantress --serve` to 50 keep-alive clients, for the small
//    planner page and the largest asset, against a plain cpp-httplib server handing out the same
//    bytes from memory (and an earlier build named by VANTRESS_BEFORE, when given).
// Each figure is printed with its ratio to the baseline.
//
// Usage: [VANTRESS_BEFORE=path/to/earlier/vantress] node bench/shell.mjs [runs]   (default 5; needs
// ./dev build; starts Xvfb when there is no display)
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { freePort, median, processTree, pssKiB, root } from "./common.mjs";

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

/**
 * 50 clients, each on its own keep-alive connection (reconnecting when the server ends one), send
 * GET `path` one after another for `seconds`; returns answers per second.
 */
function throughput(port, path, seconds, clients = 50) {
  return new Promise((done, fail) => {
    const deadline = performance.now() + seconds * 1000;
    let answered = 0;
    let resets = 0;
    let running = clients;
    const request = `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`;
    const finish = () => {
      if (--running === 0) {
        if (resets) console.error(`port ${port} ${path}: ${resets} connections reset`);
        done(answered / seconds);
      }
    };
    const client = () => {
      let buffer = Buffer.alloc(0);
      let bodyLeft = -1;
      const socket = connect(port, "127.0.0.1", () => socket.write(request));
      socket.setNoDelay(true);
      // A reset ends the connection like a close: the client connects again.
      socket.on("error", (error) => {
        if (error.code !== "ECONNRESET") fail(error);
        else resets++;
      });
      socket.once("close", () => {
        if (performance.now() < deadline) client();
        else finish();
      });
      socket.on("data", (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        while (true) {
          if (bodyLeft < 0) {
            const end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const head = buffer.subarray(0, end).toString("latin1");
            const length = /\r\ncontent-length:\s*(\d+)/i.exec(head);
            if (!length) return fail(new Error(`no length in ${head}`));
            bodyLeft = Number(length[1]);
            buffer = buffer.subarray(end + 4);
          }
          if (buffer.length < bodyLeft) return;
          buffer = buffer.subarray(bodyLeft);
          bodyLeft = -1;
          answered++;
          if (performance.now() >= deadline) {
            socket.destroy();
            return;
          }
          socket.write(request);
        }
      });
    };
    for (let index = 0; index < clients; index++) client();
  });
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

/** Starts a server program and waits for its first line of output. */
async function startServer(command, args) {
  const child = spawn(command, args, { stdio: ["ignore", "pipe", "ignore"] });
  await new Promise((ready, fail) => {
    child.stdout.once("data", ready);
    child.once("exit", (code) => fail(new Error(`${command} exited with ${code}`)));
  });
  return child;
}

// VANTRESS_BEFORE names an earlier build/vantress to measure beside this one.
const BEFORE = process.env.VANTRESS_BEFORE;

async function measureServing() {
  const pages = [
    { name: "small page /app", key: "/app", file: join(root, "build/web/app.html"), type: "text/html" },
  ];
  const asset = largestAsset();
  pages.push({
    name: `largest asset ${asset.key} (${(asset.size / 1024).toFixed(0)} KiB)`,
    key: asset.key,
    file: asset.file,
    type: "application/octet-stream",
  });
  const seconds = 3;
  const results = [];
  for (const page of pages) {
    const figures = {};
    const servers = [
      ["after", VANTRESS, (port) => ["--serve", `127.0.0.1:${port}`]],
      ...(BEFORE ? [["before", BEFORE, (port) => ["--serve", `127.0.0.1:${port}`]]] : []),
      ["baseline", join(root, "build/bench/serve_baseline"), (port) => [String(port), page.file, page.type]],
    ];
    for (const [label, binary, args] of servers) {
      const port = await freePort();
      const server = await startServer(binary, args(port));
      await throughput(port, page.key, 0.5);
      figures[label] = await throughput(port, page.key, seconds);
      server.kill("SIGTERM");
    }
    results.push({ page, figures });
  }
  return results;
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
  `\n--serve throughput: answers per second, 50 keep-alive clients over loopback for 3 s each; baseline is a plain cpp-httplib server answering the same bytes from memory (higher is better, ratio = server / baseline)\n`,
);
const columns = BEFORE ? ["after", "before", "baseline"] : ["after", "baseline"];
console.log(
  `| ${"page".padEnd(52)} | ${columns.map((name) => name.padStart(9)).join(" | ")} | ${columns
    .slice(0, -1)
    .map((name) => `${name} ratio`)
    .join(" | ")} |`,
);
console.log(
  `|${"-".repeat(54)}|${columns.map(() => "-".repeat(11)).join("|")}|${columns
    .slice(0, -1)
    .map((name) => "-".repeat(name.length + 8))
    .join("|")}|`,
);
for (const { page, figures } of serving) {
  const cells = columns.map((name) => figures[name].toFixed(0).padStart(9));
  const ratios = columns
    .slice(0, -1)
    .map((name) => (figures[name] / figures.baseline).toFixed(2).padStart(name.length + 6));
  console.log(`| ${page.name.padEnd(52)} | ${cells.join(" | ")} | ${ratios.join(" | ")} |`);
}
