/* global console, process, performance, setTimeout, clearTimeout, fetch */
// The planner in its own engine: build/vantress in the real WebKitGTK window under Xvfb, against a
// bare WebKit window (bench/shell_bare_window.c) in the same run, in interleaved rounds.
//  - start-up: from spawning the program to the first frame showing Home's heading (empty
//    document) or Home with its first task card (larger documents), as the page reports it under
//    VANTRESS_REPORT_LOAD; the bare window's figure is spawn to the first frame after its load;
//  - memory: PSS of the process tree (UI, web and network processes) 1.5 s after that frame;
//  - interactions, driven through WebKitWebDriver but timed in the page from the input event to
//    the frame that shows its result: a status toggle (shown once its write is stored), a
//    keystroke in the Tasks search and in the search across everything (Ctrl+F), and Settings →
//    Tasks (the next frame after the handler), beside the same
//    click and keystroke on a bare page in the same window;
//  - one toggle stored: from the click to the end of the database write of the document.
// Documents are stored beforehand in a data directory (through a WebDriver session), and each
// launch starts from a fresh copy of it, so the WebDriver handshake is never inside a figure.
//
// Usage: node bench/window.mjs   (needs ./dev build; starts Xvfb when there is no display)
//   WINDOW_BENCH_ROUNDS=15        rounds (fewer for a quick run)
//   WINDOW_BENCH_SAMPLES=4        samples of each interaction per session
//   WINDOW_BENCH_STORE_SIZES=100,1000,10000,40000   sizes of the start-up and stored-toggle table
//                                  ("" leaves that table out)
//   WINDOW_BENCH_INTERACTION_SIZES=100,1000,10000   sizes of the interaction table (the first is
//                                  the small document the larger ones are compared with)
import { spawn, spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { freePort, median, percentile, processTree, pssKiB, root, withModules } from "./common.mjs";

if (!process.env.DISPLAY) {
  const child = spawnSync(
    "xvfb-run",
    ["-a", "-s", "-screen 0 1600x1000x24", process.execPath, ...process.argv.slice(1)],
    { stdio: "inherit" },
  );
  process.exit(child.status ?? 1);
}

const VANTRESS = join(root, "build/vantress");
const BARE = join(root, "build/bench/shell_bare_window");
const DRIVER = process.env.WEBKIT_WEBDRIVER ?? "WebKitWebDriver";
const W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const ROUNDS = Number.parseInt(process.env.WINDOW_BENCH_ROUNDS ?? "15", 10) || 15;
const SAMPLES = Number.parseInt(process.env.WINDOW_BENCH_SAMPLES ?? "4", 10) || 4;
const sizesFrom = (text) => text.split(",").filter(Boolean).map(Number);
const STORE_SIZES = sizesFrom(process.env.WINDOW_BENCH_STORE_SIZES ?? "100,1000,10000,40000");
const INTERACTION_SIZES = sizesFrom(process.env.WINDOW_BENCH_INTERACTION_SIZES ?? "100,1000,10000");
const STARTUP_SIZES = [0, 10000];

for (const binary of [VANTRESS, BARE]) {
  if (!existsSync(binary)) {
    console.error(`${relative(root, binary)} is missing: run ./dev build first`);
    process.exit(1);
  }
}

const wallClock = () => performance.timeOrigin + performance.now();
const scratch = mkdtempSync(join(tmpdir(), "vantress-window-bench-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));

// ---- WebDriver ---------------------------------------------------------------------------------

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? undefined : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${reply.value?.error}: ${reply.value?.message}`);
  return reply.value;
}

async function poll(what, probe, timeoutMs = 120_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await probe().catch(() => undefined);
    if (value !== undefined && value !== null && value !== false) return value;
    await new Promise((wake) => setTimeout(wake, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/** A WebDriver session on build/vantress --automation with `dataHome` as its data directory. */
async function openSession(dataHome, binary = VANTRESS) {
  const port = await freePort();
  const driver = spawn(DRIVER, [`--port=${port}`], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CACHE_HOME: join(dataHome, "..", "cache"),
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    },
    stdio: ["ignore", "ignore", "ignore"],
  });
  const exited = new Promise((done) => driver.once("exit", done));
  const base = `http://127.0.0.1:${port}`;
  await poll("WebKitWebDriver", () => request(base, "GET", "/status"), 30_000);
  const { sessionId } = await request(base, "POST", "/session", {
    capabilities: {
      alwaysMatch: {
        browserName: "Vantress",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      },
    },
  });
  const command = (method, path, body) => request(base, method, `/session/${sessionId}${path}`, body);
  const session = {
    command,
    execute: (script, ...args) => command("POST", "/execute/sync", { script, args }),
    executeAsync: (script, ...args) =>
      command("POST", "/execute/async", {
        script: `const done = arguments[arguments.length - 1];\n${script}`,
        args,
      }),
    click: (element) => command("POST", `/element/${element[W3C_ELEMENT]}/click`, {}),
    type: (element, text) => command("POST", `/element/${element[W3C_ELEMENT]}/value`, { text }),
    async close() {
      await request(base, "DELETE", `/session/${sessionId}`).catch(() => undefined);
      driver.kill("SIGTERM");
      await exited;
    },
  };
  await poll("the planner page", () =>
    session.execute(
      `return document.readyState === "complete" && location.href.startsWith("vantress://app/");`,
    ),
  );
  return session;
}

/** The element `script` returns once it returns one. */
const element = (session, what, script) => poll(what, () => session.execute(script));
const mainHeading = (session, text) =>
  poll(`the heading ${text}`, () =>
    session.execute(`return document.querySelector("main h1")?.textContent.trim() === arguments[0];`, text),
  );
const navButton = (session, name) =>
  element(
    session,
    `the ${name} button`,
    `return [...document.querySelectorAll('aside button')].find((button) => button.textContent.trim() === ${JSON.stringify(name)});`,
  );
const settle = (session) => session.executeAsync(`requestAnimationFrame(() => setTimeout(done, 30));`);

// ---- documents ---------------------------------------------------------------------------------

async function loadDocuments(sizes) {
  return withModules(async (load) => {
    const { makeDocument } = await load("/tests/fixtures/documents.ts");
    const { makeDefaultState } = await load("/core/state.ts");
    const today = new Date().toISOString().slice(0, 10);
    const named = { onboarding: { name: "Ada" }, tutorialSeen: true };
    return new Map(
      sizes.map((size) => [
        size,
        JSON.stringify(
          size === 0 ? { ...makeDefaultState(), ...named } : { ...makeDocument(size, { today }), ...named },
        ),
      ]),
    );
  });
}

/** A data directory whose planner database holds `text` as the local document. */
// Puts a document in place as one text, as an earlier version left it; the next start moves it
// into rows (the same script as tests/fixtures/storedText.ts).
const WRITE_STORED_TEXT = `(text) => new Promise((resolve, reject) => {
  const open = indexedDB.open("tavroa");
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const db = open.result;
    const stores = db.objectStoreNames.contains("rows") ? ["rows", "documents"] : ["documents"];
    const tx = db.transaction(stores, "readwrite");
    if (stores.length === 2) tx.objectStore("rows").delete(IDBKeyRange.bound(["local-mode", ""], ["local-mode", []]));
    tx.objectStore("documents").put(text, "state");
    tx.oncomplete = () => { db.close(); resolve(true); };
    tx.onabort = () => { db.close(); reject(tx.error); };
  };
})`;

async function seedDataDirectory(size, text) {
  const dataHome = join(scratch, `seed-${size}`, "data");
  const session = await openSession(dataHome);
  try {
    // Once the planner shows a view, it has made its database.
    await poll("the first view", () => session.execute(`return document.querySelector("main h1") !== null;`));
    const written = await session.executeAsync(
      `(${WRITE_STORED_TEXT})(arguments[0]).then(done, (error) => done(String(error)));`,
      text,
    );
    if (written !== true) throw new Error(`storing the ${size}-task document: ${written}`);
    // Read back as the planner reads it at start, so that what it stores on opening is there too.
    await session.command("POST", "/url", { url: "vantress://app/app" });
    await poll("Home with the document", () =>
      session.execute(
        `return document.querySelector("main h1") !== null && (${size === 0} || document.querySelector("main [data-task-id]") !== null);`,
      ),
    );
    await settle(session);
  } finally {
    await session.close();
  }
  return dataHome;
}

/** A fresh copy of a seeded data directory; removed by the caller. */
function copyOf(dataHome) {
  const copy = mkdtempSync(join(scratch, "run-"));
  cpSync(dataHome, join(copy, "data"), { recursive: true });
  return copy;
}

// ---- start-up and memory -----------------------------------------------------------------------

/**
 * Spawns `binary` and waits for the page's report of the frame `event` ("load", "heading",
 * "card"); returns milliseconds from spawn to that frame, and PSS in MiB 1.5 s later.
 */
function launch(binary, event, dataHome) {
  return new Promise((done, fail) => {
    const home = dataHome ? copyOf(dataHome) : mkdtempSync(join(scratch, "run-"));
    const started = wallClock();
    const child = spawn(binary, [], {
      env: {
        ...process.env,
        XDG_DATA_HOME: join(home, "data"),
        XDG_CACHE_HOME: join(home, "cache"),
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
        VANTRESS_REPORT_LOAD: "1",
      },
      // WebKit writes console messages to standard error.
      stdio: ["ignore", "ignore", "pipe"],
    });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`${binary} did not draw ${event} within 120 s`));
    }, 120_000);
    let output = "";
    let drawn;
    const pattern = new RegExp(`vantress-drawn ${event} ([\\d.]+)`);
    child.stderr.on("data", (chunk) => {
      output += chunk.toString();
      const match = pattern.exec(output);
      if (!match || drawn !== undefined) return;
      drawn = Number(match[1]) - started;
      clearTimeout(timer);
      setTimeout(() => {
        const mib = pssKiB(processTree(child.pid)) / 1024;
        child.once("exit", () => {
          rmSync(home, { recursive: true, force: true });
          done({ ms: drawn, mib });
        });
        child.kill("SIGTERM");
      }, 1500);
    });
    child.once("exit", (code) => {
      if (drawn === undefined) {
        clearTimeout(timer);
        fail(new Error(`${binary} exited with ${code} before drawing ${event}`));
      }
    });
  });
}

// ---- interactions ------------------------------------------------------------------------------

// Installed in the page: `startEvent` starts a sample when it reaches the window (capture phase).
// With `endEvent` "click" or "input", once that event has bubbled (React's handler and its commit
// done) the sample ends after the next frame. With "shown", it ends after the frame that follows
// the first change on screen once the document's write has been stored: the planner shows a
// change only when its write is done, so the frame after the click still shows the old status.
// Writes of the document to the database are timed from the same start to their commit.
const INSTALL_PROBE = `
  const probe = { durations: [], stored: [], start: 0, pending: false, written: false, startEvent: "", endEvent: "" };
  window.__probe = probe;
  const finish = () => {
    probe.pending = false;
    const started = probe.start;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => probe.durations.push(performance.now() - started);
      channel.port2.postMessage(0);
    });
  };
  for (const type of ["click", "keydown"])
    window.addEventListener(type, () => {
      if (probe.startEvent !== type) return;
      probe.start = performance.now();
      probe.pending = true;
      probe.written = false;
    }, true);
  for (const type of ["click", "input"])
    window.addEventListener(type, () => {
      if (probe.pending && probe.endEvent === type) finish();
    });
  // Animations only change style attributes; a new document changes text, elements or states.
  new MutationObserver(() => {
    if (probe.pending && probe.endEvent === "shown" && probe.written) finish();
  }).observe(document.body, {
    subtree: true, childList: true, characterData: true,
    attributes: true, attributeFilter: ["data-status", "aria-label", "aria-pressed", "aria-checked"],
  });
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (...args) {
    const started = probe.start;
    if (this.name === "rows" || (this.name === "documents" && args[1] === "state"))
      this.transaction.addEventListener("complete", () => {
        probe.stored.push(performance.now() - started);
        if (probe.pending) probe.written = true;
      });
    return put.apply(this, args);
  };`;

const arm = (session, startEvent, endEvent) =>
  session.execute(
    `Object.assign(window.__probe, { startEvent: arguments[0], endEvent: arguments[1] });`,
    startEvent,
    endEvent,
  );
async function takeDurations(session) {
  await poll("the last sample", () => session.execute(`return !window.__probe.pending;`));
  await settle(session);
  return session.execute(`return window.__probe.durations.splice(0);`);
}

const BARE_PAGE =
  'data:text/html,<!doctype html><title>bare</title><button type="button">Do nothing</button><input aria-label="Field">';

async function measureBarePage(session) {
  await session.command("POST", "/url", { url: BARE_PAGE });
  await session.execute(INSTALL_PROBE);
  await arm(session, "click", "click");
  const button = await element(session, "the button", `return document.querySelector("button");`);
  for (let i = 0; i < SAMPLES; i++) {
    await session.click(button);
    await settle(session);
  }
  const click = await takeDurations(session);
  await arm(session, "keydown", "input");
  const field = await element(session, "the field", `return document.querySelector("input");`);
  for (let i = 0; i < SAMPLES; i++) {
    await session.type(field, i % 2 === 0 ? "o" : "\uE003");
    await settle(session);
  }
  const key = await takeDurations(session);
  return { toggle: click, search: key, everything: key, switch: click };
}

/** One session on a copy of `dataHome`: Settings → Tasks, toggles and keystrokes; and the bare page. */
async function measureInteractions(binary, dataHome, withBarePage) {
  const home = copyOf(dataHome);
  const session = await openSession(join(home, "data"), binary);
  let step = "opening Home";
  try {
    await poll("Home with its cards", () =>
      session.execute(`return document.querySelector("main [data-task-id]") !== null;`),
    );
    await session.execute(INSTALL_PROBE);
    const switches = [];
    step = "Settings → Tasks";
    for (let i = 0; i < SAMPLES; i++) {
      await arm(session, "", "");
      await session.click(await navButton(session, "Settings"));
      await mainHeading(session, "Settings");
      await settle(session);
      await arm(session, "click", "click");
      await session.click(await navButton(session, "Tasks"));
      await mainHeading(session, "Tasks");
      switches.push(...(await takeDurations(session)));
    }
    await settle(session);

    // The first status circle on screen, each time afresh (a task moving on may leave its section).
    step = "the status toggle";
    await arm(session, "click", "shown");
    await session.execute(`window.__probe.stored.splice(0);`);
    for (let i = 0; i < SAMPLES; i++) {
      const circle = await element(
        session,
        "a status circle",
        // The first one wholly on screen (not in a section still sliding open or scrolled away).
        // Its centre must hit it: a card still sliding or fading out may lie over it for a moment.
        `return [...document.querySelectorAll('main button[aria-label^="Status of "]')].find((circle) => {
           const box = circle.getBoundingClientRect();
           if (box.width === 0 || box.top < 0 || box.bottom > innerHeight) return false;
           return circle.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
         });`,
      );
      // A user clicks a circle that stands still: after the last change cards may still be
      // fading out (the one that left, before those below it move up; in a long list, its row)
      // or sliding.
      await session.executeAsync(
        `const circle = arguments[0];
         const started = performance.now();
         let last, still = 0;
         const look = () => {
           const top = circle.getBoundingClientRect().top;
           const fading = [...document.querySelectorAll("main [data-task-id], main [data-leaving]")].some(
             (card) => getComputedStyle(card).opacity !== "1",
           );
           still = top === last && !fading ? still + 1 : 0;
           last = top;
           if (still >= 3 || performance.now() - started > 2000) done();
           else requestAnimationFrame(look);
         };
         look();`,
        circle,
      );
      await session.click(circle);
      // The next click only once this one is on screen, so that each write is its own.
      await poll("the toggle shown", () => session.execute(`return !window.__probe.pending;`));
      await settle(session);
    }
    const toggles = await takeDurations(session);
    const stored = await session.execute(`return window.__probe.stored.splice(0);`);

    step = "the search keystroke";
    await arm(session, "keydown", "input");
    const field = await element(
      session,
      "the search field",
      `return document.querySelector('input[aria-label="Search tasks"]');`,
    );
    for (let i = 0; i < SAMPLES; i++) {
      await session.type(field, i % 2 === 0 ? "o" : "\uE003");
      await settle(session);
    }
    const keys = await takeDurations(session);

    // The search across everything: Ctrl+F opens it, then the same keystrokes in its field.
    step = "the search across everything";
    await session.type(field, "\uE009f\uE000");
    const everywhere = await element(
      session,
      "the search dialog's field",
      `return document.querySelector('input[aria-label="Search everything"]');`,
    );
    await settle(session);
    await arm(session, "keydown", "input");
    for (let i = 0; i < SAMPLES; i++) {
      await session.type(everywhere, i % 2 === 0 ? "o" : "\uE003");
      await settle(session);
    }
    const everything = await takeDurations(session);
    const bare = withBarePage ? await measureBarePage(session) : undefined;
    return { figures: { toggle: toggles, search: keys, everything, switch: switches, stored }, bare };
  } catch (error) {
    throw new Error(`${step}: ${error.message}`);
  } finally {
    await session.close();
    rmSync(home, { recursive: true, force: true });
  }
}

// ---- the run -----------------------------------------------------------------------------------

// VANTRESS_BEFORE names an earlier build of the program, measured beside this one in every round.
const builds = [
  ...(process.env.VANTRESS_BEFORE ? [["before", process.env.VANTRESS_BEFORE]] : []),
  ["after", VANTRESS],
];
const allSizes = [...new Set([...STARTUP_SIZES, ...INTERACTION_SIZES, ...STORE_SIZES])].sort((a, b) => a - b);
const documents = await loadDocuments(allSizes);
const seeded = new Map();
for (const size of allSizes) seeded.set(size, await seedDataDirectory(size, documents.get(size)));

const results = new Map(
  builds.map(([label]) => [
    label,
    {
      startup: new Map(allSizes.map((size) => [size, []])),
      interactions: new Map(
        INTERACTION_SIZES.map((size) => [
          size,
          { toggle: [], search: [], everything: [], switch: [], stored: [] },
        ]),
      ),
      stored: new Map(STORE_SIZES.map((size) => [size, []])),
    },
  ]),
);
const bareStartup = [];
const bareInteractions = { toggle: [], search: [], everything: [], switch: [] };
const collect = (into, from) => {
  for (const key of Object.keys(into)) into[key].push(...(from[key] ?? []));
};

// One warm-up round, then ROUNDS rounds, each case once per round so drift touches all alike.
for (let round = -1; round < ROUNDS; round++) {
  const keep = round >= 0;
  const bare = await launch(BARE, "load");
  if (keep) bareStartup.push(bare);
  for (const [label, binary] of builds) {
    const into = results.get(label);
    for (const size of allSizes) {
      if (!STARTUP_SIZES.includes(size) && !STORE_SIZES.includes(size)) continue;
      const result = await launch(binary, size === 0 ? "heading" : "card", seeded.get(size));
      if (keep) into.startup.get(size).push(result);
    }
    for (const [index, size] of INTERACTION_SIZES.entries()) {
      const withBarePage = index === 0 && label === "after";
      const measured = await measureInteractions(binary, seeded.get(size), withBarePage).catch((error) => {
        // One failed session (a click refused on a busy machine) costs its samples, not the run.
        console.error(`${label}, ${size} tasks, round ${round + 1}: ${error.message}`);
        return undefined;
      });
      if (!keep || !measured) continue;
      const { figures, bare: barePage } = measured;
      collect(into.interactions.get(size), figures);
      if (barePage) collect(bareInteractions, barePage);
      if (into.stored.has(size)) into.stored.get(size).push(...figures.stored);
    }
    for (const size of STORE_SIZES) {
      // Larger documents only for the stored toggle, every third round (a session is slow to open).
      if (INTERACTION_SIZES.includes(size) || round % 3 !== 0) continue;
      const measured = await measureInteractions(binary, seeded.get(size), false).catch((error) => {
        console.error(`${label}, ${size} tasks, round ${round + 1}: ${error.message}`);
        return undefined;
      });
      if (keep && measured) into.stored.get(size).push(...measured.figures.stored);
    }
  }
  console.error(`round ${round + 1} of ${ROUNDS} done`);
}

// ---- tables ------------------------------------------------------------------------------------

const ms = (value) => `${value.toFixed(0)} ms`;
const mib = (value) => `${value.toFixed(1)} MiB`;
const tasks = (size) => `${size.toLocaleString("en-GB")} tasks`;
const bareStart = median(bareStartup.map((run) => run.ms));
const bareMemory = median(bareStartup.map((run) => run.mib));
const labels = builds.map(([label]) => label);

/** One row: for each build, "median / p95" and the median's ratio to the baseline. */
function row(name, pick, unit, base) {
  const cells = labels.map((label) => {
    const values = pick(results.get(label));
    if (!values.length) return "– | –";
    const ratio = base === undefined ? "–" : `${(median(values) / Math.max(base, 1)).toFixed(2)}×`;
    return `${unit(median(values))} / ${unit(percentile(values, 95))} | ${ratio}`;
  });
  console.log(`| ${name} | ${cells.join(" | ")} | ${base === undefined ? "–" : unit(base)} |`);
}
const header = (first) => {
  console.log(
    `| ${first} | ${labels.map((label) => `${label}: median / p95 | ${label} ÷ baseline`).join(" | ")} | baseline (median) |`,
  );
  console.log(`|---|${labels.map(() => "---:|---:|").join("")}---:|`);
};

console.log(
  `\nThe planner in the real WebKitGTK window (Xvfb, compositing off), ${ROUNDS} interleaved rounds; baseline: a bare WebKit window (start, memory) or a bare page in the same window (interactions), in the same run\n`,
);
header("Figure");
for (const size of STARTUP_SIZES)
  row(
    size === 0
      ? "Start → Home heading drawn, 0 tasks"
      : `Start → Home with its first card drawn, ${tasks(size)}`,
    (result) => result.startup.get(size).map((run) => run.ms),
    ms,
    bareStart,
  );
for (const [key, label] of [
  ["toggle", "Status toggle, click → frame showing it"],
  ["search", "Tasks search keystroke, event → next frame"],
  ["everything", "Search-everything keystroke (Ctrl+F), event → next frame"],
  ["switch", "Settings → Tasks, click → next frame"],
]) {
  for (const size of INTERACTION_SIZES)
    row(
      `${label}, ${tasks(size)}`,
      (result) => result.interactions.get(size)[key],
      ms,
      median(bareInteractions[key]),
    );
}
for (const size of STARTUP_SIZES)
  row(
    `PSS of the process tree after start, ${tasks(size)}`,
    (result) => result.startup.get(size).map((run) => run.mib),
    mib,
    bareMemory,
  );

if (STORE_SIZES.length) {
  console.log(
    `\nLocal store in the window: start to Home drawn, and one toggle stored (click → the database write committed)\n`,
  );
  header("Figure");
  for (const size of STORE_SIZES) {
    row(
      `Start → Home with its first card drawn, ${tasks(size)}`,
      (result) => result.startup.get(size).map((run) => run.ms),
      ms,
      bareStart,
    );
    row(`Toggle stored, ${tasks(size)}`, (result) => result.stored.get(size), ms, undefined);
  }
}

// The store's aims, as ratios to the smallest document in the same run.
const smallest = INTERACTION_SIZES[0];
const largest = INTERACTION_SIZES.at(-1);
const p95 = (values) => percentile(values, 95);
/** For each build: `statistic` of the values `pick` gives for `size`, divided by that for `base`. */
function ratios(pick, statistic, size, base) {
  return labels.map((label) => {
    const large = pick(results.get(label), size);
    const small = pick(results.get(label), base);
    return large?.length && small?.length ? `${(statistic(large) / statistic(small)).toFixed(2)}×` : "–";
  });
}
if (smallest !== largest) {
  console.log(`\nRatios to ${tasks(smallest)} in this run\n`);
  console.log(`| Figure | ${labels.join(" | ")} |`);
  console.log(`|---|${labels.map(() => "---:|").join("")}`);
  const toggles = (result, size) => result.interactions.get(size)?.toggle;
  const stored = (result, size) => result.stored.get(size);
  const line = (name, cells) => console.log(`| ${name} | ${cells.join(" | ")} |`);
  line(`Status toggle p95, ${tasks(largest)} ÷ ${tasks(smallest)}`, ratios(toggles, p95, largest, smallest));
  line(
    `Status toggle median, ${tasks(largest)} ÷ ${tasks(smallest)}`,
    ratios(toggles, median, largest, smallest),
  );
  for (const size of STORE_SIZES.filter((size) => size > smallest))
    line(`Toggle stored median, ${tasks(size)} ÷ ${tasks(smallest)}`, ratios(stored, median, size, smallest));
}
