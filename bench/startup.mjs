/* global console, process, URL, fetch, Buffer, window, performance, localStorage -- the page functions run in Chromium */
// Start-up of the planner page: the brotli size of what it loads before it can run (its entry
// script, the scripts that entry preloads, and the stylesheet) and the time from navigation to
// the frame being interactive in Chromium, for an empty document and a 10,000-task document,
// each as a ratio to a blank page served from the same origin in the same run.
//
// Usage: node bench/startup.mjs [runs]   (default 7 runs per case, the median is reported)
// Serves through `build/vantress --serve` unless VANTRESS_BASE_URL names a running server.
import { brotliCompressSync, constants } from "node:zlib";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_ARGS, markInteractive, median, startServer, withModules } from "./common.mjs";

const runs = Number.parseInt(process.argv[2] ?? "7", 10) || 7;

/** The documents, built by the shared fixture module through Vite's loader (it is TypeScript). */
async function loadDocuments() {
  return withModules(async (load) => {
    const { makeDocument } = await load("/tests/fixtures/documents.ts");
    const { makeDefaultState } = await load("/core/state.ts");
    const named = { onboarding: { name: "Ada" }, tutorialSeen: true };
    return {
      empty: JSON.stringify({ ...makeDefaultState(), ...named }),
      large: JSON.stringify({ ...makeDocument(10000), ...named }),
    };
  });
}

const brotli = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

/** Scripts and stylesheets the planner page asks for before it can start, with raw and brotli sizes. */
async function startupAssets(baseUrl) {
  const html = await (await fetch(`${baseUrl}/app`)).text();
  const paths = new Set();
  for (const match of html.matchAll(/<script[^>]*\bsrc="([^"]+)"/g)) paths.add(match[1]);
  for (const match of html.matchAll(/<link[^>]*\brel="(?:modulepreload|stylesheet)"[^>]*\bhref="([^"]+)"/g))
    paths.add(match[1]);
  for (const match of html.matchAll(/<link[^>]*\bhref="([^"]+)"[^>]*\brel="(?:modulepreload|stylesheet)"/g))
    paths.add(match[1]);
  const assets = [];
  for (const path of paths) {
    const bytes = Buffer.from(await (await fetch(new URL(path, `${baseUrl}/app`))).arrayBuffer());
    assets.push({ path, raw: bytes.length, brotli: brotli(bytes) });
  }
  return assets;
}

async function timeOnce(browser, baseUrl, storageText) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "en-GB" });
  try {
    if (storageText !== undefined) {
      await context.addInitScript((text) => localStorage.setItem("tavroa_state", text), storageText);
      await context.addInitScript(markInteractive);
    }
    const page = await context.newPage();
    if (storageText === undefined) {
      await page.route(`${baseUrl}/__blank`, (route) =>
        route.fulfill({ contentType: "text/html", body: "<!doctype html><title>blank</title>" }),
      );
      await page.goto(`${baseUrl}/__blank`, { waitUntil: "load" });
      return await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd);
    }
    await page.goto(`${baseUrl}/app`);
    await page.waitForFunction(() => window.__frameInteractive !== undefined, undefined, {
      timeout: 120_000,
    });
    return await page.evaluate(() => window.__frameInteractive);
  } finally {
    await context.close();
  }
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

const documents = await loadDocuments();
const server = await startServer();
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
try {
  const assets = await startupAssets(server.baseUrl);
  console.log("Planner page start-up assets (brotli quality 11)");
  console.log("| asset | raw | brotli |\n|---|---:|---:|");
  for (const asset of assets) console.log(`| ${asset.path} | ${kb(asset.raw)} | ${kb(asset.brotli)} |`);
  const total = assets.reduce(
    (sum, asset) => ({ raw: sum.raw + asset.raw, brotli: sum.brotli + asset.brotli }),
    { raw: 0, brotli: 0 },
  );
  console.log(`| total | ${kb(total.raw)} | ${kb(total.brotli)} |\n`);

  const cases = [
    ["blank page (baseline)", undefined],
    ["planner, empty document", documents.empty],
    [`planner, 10,000 tasks (${kb(documents.large.length)} stored)`, documents.large],
  ];
  const times = cases.map(() => []);
  // Interleave the cases so drift on a shared machine touches all of them alike; one warm-up round.
  for (let round = -1; round < runs; round++) {
    for (let index = 0; index < cases.length; index++) {
      const ms = await timeOnce(browser, server.baseUrl, cases[index][1]);
      if (round >= 0) times[index].push(ms);
    }
  }
  const baseline = median(times[0]);
  console.log(`Navigation to interactive frame, Chromium, median of ${runs} runs`);
  console.log("| case | median | ratio to blank page |\n|---|---:|---:|");
  cases.forEach(([name], index) => {
    const value = median(times[index]);
    console.log(`| ${name} | ${value.toFixed(1)} ms | ${(value / baseline).toFixed(2)} |`);
  });
} finally {
  await browser.close();
  server.stop();
}
