/* global console, process, setTimeout, window, performance, requestAnimationFrame, MessageChannel, localStorage */
// Interaction latency of the Tasks view in Chromium for documents of 100, 1,000 and 10,000 tasks:
//   toggle  — a click on a task's status circle to the next frame after the update;
//   search  — a keystroke in the Tasks search field to the next frame with the filtered list;
//   switch  — a click on "Tasks" in the sidebar (from Settings) to the view's first frame.
// Each figure is taken in the page from the input event to the frame after it, so the browser
// automation's own round trips are not counted. Medians and 95th percentiles are printed with
// each size as a ratio to the 100-task figure, beside a bare-engine baseline measured the same
// way in the same run (a page whose button and field do nothing), and the cost of storing each
// document whole (JSON.stringify + localStorage.setItem), which the planner pays on every change.
//
// Usage: node bench/tasks.mjs [samples]   (default 30 per measure and size)
// Serves through `build/vantress --serve` unless VANTRESS_BASE_URL names a running server.
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_ARGS, percentile, startServer, withModules } from "./common.mjs";

const samples = Number.parseInt(process.argv[2] ?? "30", 10) || 30;
// TASKS_BENCH_SIZES="100,1000" measures fewer sizes (the first one is the reference).
const SIZES = (process.env.TASKS_BENCH_SIZES ?? "100,1000,10000").split(",").map(Number);

/** Documents dated around today (UTC, the pages' zone), so every By time section has tasks. */
async function loadDocuments() {
  return withModules(async (load) => {
    const { makeDocument } = await load("/tests/fixtures/documents.ts");
    const today = new Date().toISOString().slice(0, 10);
    return new Map(SIZES.map((size) => [size, JSON.stringify(makeDocument(size, { today }))]));
  });
}

/**
 * Installed in every page: `startEvent` starts a sample when it reaches the window in the capture
 * phase; when `endEvent` has finished bubbling (after React's handler and its commit), the sample
 * ends at the next frame: a message posted from requestAnimationFrame runs after that frame.
 */
function installProbe() {
  const probe = { durations: [], start: 0, pending: false, startEvent: "", endEvent: "" };
  window.__probe = probe;
  window.__armProbe = (startEvent, endEvent) => {
    probe.startEvent = startEvent;
    probe.endEvent = endEvent;
  };
  for (const type of ["click", "keydown"]) {
    window.addEventListener(
      type,
      () => {
        if (probe.startEvent !== type) return;
        probe.start = performance.now();
        probe.pending = true;
      },
      true,
    );
  }
  for (const type of ["click", "input"]) {
    window.addEventListener(type, () => {
      if (!probe.pending || probe.endEvent !== type) return;
      probe.pending = false;
      const started = probe.start;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => probe.durations.push(performance.now() - started);
        channel.port2.postMessage(0);
      });
    });
  }
}

async function takeDurations(page) {
  await page.waitForFunction(() => !window.__probe.pending);
  // The last sample's frame may still be pending.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
  return page.evaluate(() => window.__probe.durations.splice(0));
}

const settle = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 30))));

async function measureBaseline(browser) {
  const context = await browser.newContext({ timezoneId: "UTC", viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.setContent('<button type="button">Do nothing</button><input aria-label="Field">');
  await page.evaluate(installProbe);
  await page.evaluate(() => window.__armProbe("click", "click"));
  for (let i = 0; i < samples; i++) {
    await page.getByRole("button", { name: "Do nothing" }).click();
    await settle(page);
  }
  const click = await takeDurations(page);
  await page.evaluate(() => window.__armProbe("keydown", "input"));
  await page.getByRole("textbox", { name: "Field" }).focus();
  for (let i = 0; i < samples; i++) {
    await page.keyboard.press(i % 2 === 0 ? "o" : "Backspace");
    await settle(page);
  }
  const key = await takeDurations(page);
  await context.close();
  return { toggle: click, search: key, switch: click };
}

async function openPlanner(browser, baseUrl, documentText) {
  const context = await browser.newContext({
    timezoneId: "UTC",
    viewport: { width: 1280, height: 800 },
    locale: "en-GB",
  });
  const page = await context.newPage();
  await page.goto(`${baseUrl}/privacy`);
  await page.evaluate((text) => localStorage.setItem("tavroa_state", text), documentText);
  await page.goto(`${baseUrl}/app`);
  // Loading a large document onto Home is not what is measured here.
  await page.getByRole("navigation", { name: "Views" }).waitFor({ timeout: 600_000 });
  await page.evaluate(installProbe);
  return { context, page };
}

async function measureSize(browser, baseUrl, documentText) {
  const { context, page } = await openPlanner(browser, baseUrl, documentText);
  const nav = page.getByRole("navigation", { name: "Views" });
  const tasksHeading = page.getByRole("heading", { name: "Tasks", level: 1 });

  // View switch: Settings → Tasks is measured, the way back is not. (Settings is a light view,
  // so each sample costs only the Tasks view itself.)
  const settingsHeading = page.getByRole("heading", { name: "Settings", level: 1 });
  await page.getByRole("button", { name: "Settings" }).click();
  await settingsHeading.waitFor({ timeout: 600_000 });
  const switchSamples = Math.max(10, Math.round(samples / 2));
  const switches = [];
  for (let i = 0; i < switchSamples + 1; i++) {
    await page.evaluate(() => window.__armProbe("click", "click"));
    await nav.getByRole("button", { name: "Tasks" }).click();
    await tasksHeading.waitFor();
    const [duration] = await takeDurations(page);
    if (i > 0) switches.push(duration);
    await page.evaluate(() => window.__armProbe("", ""));
    await page.getByRole("button", { name: "Settings" }).click();
    await settingsHeading.waitFor();
    await settle(page);
  }
  await nav.getByRole("button", { name: "Tasks" }).click();
  await tasksHeading.waitFor();
  await settle(page);
  await page.evaluate(() => window.__armProbe("click", "click"));

  // Toggle: the first status circle on screen, each time afresh (a task in progress moves on to
  // done and leaves its section).
  const circles = page.locator("main").getByRole("button", { name: /^Status of / });
  for (let i = 0; i < samples + 2; i++) {
    await circles.first().click();
    await settle(page);
  }
  const toggles = (await takeDurations(page)).slice(2);

  // Search: alternately narrow by one letter and widen again.
  await page.evaluate(() => window.__armProbe("keydown", "input"));
  await page.getByRole("textbox", { name: "Search tasks" }).focus();
  for (let i = 0; i < samples + 2; i++) {
    await page.keyboard.press(i % 2 === 0 ? "o" : "Backspace");
    await settle(page);
  }
  const keys = (await takeDurations(page)).slice(2);

  // What storing the whole document at once costs, which every toggle pays before it is shown.
  const store = await page.evaluate((count) => {
    const doc = JSON.parse(localStorage.getItem("tavroa_state") ?? "null");
    // The page is closed next; its stored document makes room (two copies exceed the quota).
    localStorage.removeItem("tavroa_state");
    const durations = [];
    for (let i = 0; i < count; i++) {
      const started = performance.now();
      localStorage.setItem("bench_scratch", JSON.stringify(doc));
      durations.push(performance.now() - started);
      // Removed each time, so that no write can be skipped as unchanged.
      localStorage.removeItem("bench_scratch");
    }
    return durations;
  }, samples);

  await context.close();
  return { toggle: toggles, search: keys, switch: switches, store };
}

function summary(values) {
  return { median: percentile(values, 50), p95: percentile(values, 95) };
}

const ms = (value) => `${value.toFixed(1)} ms`;
const ratio = (value, base) => `×${(value / base).toFixed(2)}`;

const { baseUrl, stop } = await startServer();
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
try {
  const documents = await loadDocuments();
  const baseline = await measureBaseline(browser);
  const results = new Map();
  for (const size of SIZES) results.set(size, await measureSize(browser, baseUrl, documents.get(size)));

  const measures = [
    ["toggle", "status circle click → next frame"],
    ["search", "search keystroke → next frame"],
    ["switch", "Settings → Tasks click → first frame"],
  ];
  const storeFirst = summary(results.get(SIZES[0]).store);
  const storeRows = SIZES.map((size) => {
    const figure = summary(results.get(size).store);
    return `| JSON.stringify + localStorage.setItem of the document (baseline) | ${size.toLocaleString("en-GB")} tasks | ${ms(figure.median)} | ${ms(figure.p95)} | ${ratio(figure.median, storeFirst.median)} | ${ratio(figure.p95, storeFirst.p95)} |`;
  });
  console.log(
    `Tasks view in Chromium, ${samples} samples per measure (view switch: ${Math.max(10, Math.round(samples / 2))})`,
  );
  console.log("");
  console.log("| Measure | Case | Median | p95 | Median ÷ 100 tasks | p95 ÷ 100 tasks |");
  console.log("|---|---|---|---|---|---|");
  for (const [key, label] of measures) {
    const base = summary(baseline[key]);
    console.log(`| ${label} | bare engine | ${ms(base.median)} | ${ms(base.p95)} | | |`);
    const first = summary(results.get(SIZES[0])[key]);
    for (const size of SIZES) {
      const figure = summary(results.get(size)[key]);
      console.log(
        `| ${label} | ${size.toLocaleString("en-GB")} tasks | ${ms(figure.median)} | ${ms(figure.p95)} | ${ratio(figure.median, first.median)} | ${ratio(figure.p95, first.p95)} |`,
      );
    }
  }
  for (const row of storeRows) console.log(row);
} finally {
  await browser.close();
  stop();
}
