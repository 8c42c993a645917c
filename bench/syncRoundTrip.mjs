/* global console, process, fetch, performance, window, localStorage, indexedDB, setTimeout */
// Sync timings, each against a baseline measured in the same run:
// - a change to the remote row holding it, at 100 and 10,000 tasks, p50/p95 over 100 changes: the
//   replicator's whole path (change applied, device state kept, then the compare-and-swap with
//   the session check), the client's swap alone, and the baseline, one bare fetch PATCH of the
//   same body, made before the clock starts, with the same filters to the same service (these two
//   on a second account's row, so that the replicator's row moves only by its own writes);
// - synced start to an interactive frame in Chromium with the 10,000-task document in the row,
//   with this device's copy of it and without, against a blank page from the same origin.
//
// Usage: node --expose-gc bench/syncRoundTrip.mjs [changes] [starts]   (defaults 100 and 7)
// Needs build/vantress-sync, and for the start-up part build/vantress built against the
// development service (./dev build); that part runs the service on its fixed address.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import {
  CHROMIUM,
  CHROMIUM_ARGS,
  freePort,
  markInteractive,
  root,
  startServer,
  withModules,
} from "./common.mjs";

const writes = Number.parseInt(process.argv[2] ?? "100", 10) || 100;
const starts = Number.parseInt(process.argv[3] ?? "7", 10) || 7;
const KEY = "sb_publishable_vantress-bench-key-0123456789ab";
// What ./dev builds the planner against.
const DEV_PORT = 54321;
const DEV_KEY = "sb_publishable_vantress-local-development-key1";

/** Starts vantress-sync with a temporary database; resolves once it says it listens. */
async function startService({ port, key, origins = [] }) {
  const dir = mkdtempSync(join(tmpdir(), "vantress-sync-bench-"));
  const binary = join(root, "build/vantress-sync");
  const init = spawnSync(binary, ["--init", dir, "--dev"], { encoding: "utf8" });
  if (init.status !== 0) throw new Error(`vantress-sync --init failed: ${init.stderr}`);
  port ??= await freePort();
  const url = `http://127.0.0.1:${port}`;
  const child = spawn(binary, ["--config", join(dir, "vantress-sync.json")], {
    env: {
      ...process.env,
      VANTRESS_SYNC_LISTEN: `127.0.0.1:${port}`,
      VANTRESS_SYNC_PUBLIC_URL: url,
      VANTRESS_SYNC_DATABASE: join(dir, "sync.db"),
      VANTRESS_SYNC_PUBLISHABLE_KEYS: key,
      VANTRESS_SYNC_ALLOWED_ORIGINS: ["vantress://app", ...origins].join(","),
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  const listening = await new Promise((done) => {
    child.stderr.on("data", (chunk) => {
      stderr += chunk.toString();
      if (stderr.includes("listening on")) done(true);
    });
    child.once("exit", () => done(false));
  });
  if (!listening) throw new Error(`vantress-sync did not start: ${stderr}`);
  return { url, stop: () => (child.kill("SIGTERM"), rmSync(dir, { recursive: true, force: true })) };
}

/** Signs `email` in with the e-mail code and returns the session as the service answers it. */
async function signIn(url, key, email) {
  const headers = { apikey: key, "Content-Type": "application/json" };
  const sent = await fetch(`${url}/auth/v1/otp`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, create_user: true }),
  });
  if (!sent.ok) throw new Error(`sending the code failed with ${sent.status}`);
  const mailbox = await (await fetch(`${url}/dev/mailbox?email=${encodeURIComponent(email)}`)).json();
  const verified = await fetch(`${url}/auth/v1/verify`, {
    method: "POST",
    headers,
    body: JSON.stringify({ email, token: mailbox.messages.at(-1).code, type: "email" }),
  });
  if (!verified.ok) throw new Error(`verifying the code failed with ${verified.status}`);
  return verified.json();
}

/** The bare upsert: what the client's write sends, without the client. */
async function bareUpsert(url, key, token, body) {
  const answer = await fetch(`${url}/rest/v1/app_state`, {
    method: "POST",
    headers: {
      apikey: key,
      Authorization: `Bearer ${token}`,
      "Content-Profile": "public",
      "Content-Type": "application/json",
      Prefer: "resolution=merge-duplicates",
    },
    body,
  });
  await answer.arrayBuffer();
  if (!answer.ok) throw new Error(`bare POST failed with ${answer.status}`);
}

/** The bare compare-and-swap: what the client's swap sends, as one fetch. */
async function bareSwap(url, key, token, userId, expected, body) {
  const filter = `user_id=eq.${userId}&updated_at=eq.${encodeURIComponent(expected)}`;
  const answer = await fetch(`${url}/rest/v1/app_state?${filter}&select=updated_at`, {
    method: "PATCH",
    headers: {
      apikey: key,
      Authorization: `Bearer ${token}`,
      "Content-Profile": "public",
      "Content-Type": "application/json",
      Prefer: "return=representation",
    },
    body,
  });
  const rows = await answer.json();
  if (!answer.ok || rows.length !== 1) throw new Error(`bare PATCH failed with ${answer.status}`);
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

const fixed = (ms) => `${ms.toFixed(1)} ms`;

/** A change to the row holding it, three ways, at each document size. */
async function roundTrips(load) {
  const service = await startService({ key: KEY });
  try {
    const { createSyncClient } = await load("/sync/syncClient.ts");
    const { insertRow, readRow, remoteTable, swapRow } = await load("/sync/remoteState.ts");
    const { makeDocument } = await load("/tests/fixtures/documents.ts");
    /** A client of its own, signed in as `email`. */
    const signedIn = async (email) => {
      const storage = new Map();
      const client = createSyncClient(
        { url: service.url, anonKey: KEY },
        {
          storage: {
            getItem: (key) => storage.get(key) ?? null,
            setItem: (key, value) => storage.set(key, value),
            removeItem: (key) => storage.delete(key),
          },
          realtimeTransport: class {},
        },
      );
      const sent = await client.auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
      if (sent.error) throw sent.error;
      const mailbox = await (await fetch(`${service.url}/dev/mailbox?email=${email}`)).json();
      const verified = await client.auth.verifyOtp({
        email,
        token: mailbox.messages.at(-1).code,
        type: "email",
      });
      if (verified.error) throw verified.error;
      const { access_token: token, user } = verified.data.session;
      return { client, token, user };
    };
    // The replicator writes the first account's row; the client's swap and the bare fetch are
    // timed on a second account's row, so the replicator never has to read a row moved by them.
    const { client, user } = await signedIn("bench@example.org");
    const other = await signedIn("bench-other@example.org");

    // The device's state lives in memory here: the browser's IndexedDB is timed by the store's own
    // benchmark, and this one is about the way to the service.
    const { Replicator } = await load("/sync/replicator.ts");
    const synced = new Map();
    const ok = { ok: true };
    const store = {
      loadLocal: async () => null,
      loadSynced: async (id) => synced.get(id) ?? null,
      writeSynced: async (id, state) => (synced.set(id, state), ok),
      clearSynced: async (id) => (synced.delete(id), ok),
      addBackup: async () => ok,
      addDailyBackupIfDue: async () => ok,
      idle: async () => {},
    };

    const rows = [];
    for (const tasks of [100, 10_000]) {
      const doc = { ...makeDocument(tasks), onboarding: { name: "Ada" } };
      const flipped = { ...doc, thoughtsEnabled: !doc.thoughtsEnabled };
      const bytes = JSON.stringify(doc).length;
      const times = { change: [], client: [], bare: [] };
      try {
        // The size's document goes into both rows: created the first time, swapped in after.
        for (const { client: owner, user: holder } of [{ client, user }, other]) {
          const existing = await readRow(holder.id, owner);
          const placed = existing
            ? await swapRow(holder.id, doc, existing.token, new Date().toISOString(), owner)
            : await insertRow(holder.id, doc, new Date().toISOString(), owner);
          if (!placed) throw new Error("another writer changed the row");
        }
      } catch (error) {
        // The service refuses bodies over its size limit: report it instead of a time.
        rows.push({ tasks, bytes, times, refused: `${error.status ?? ""} ${error.message}`.trim() });
        continue;
      }

      let landed = null;
      synced.clear();
      const table = remoteTable(() => client);
      const replicator = new Replicator(user.id, {
        store,
        remote: {
          ...table,
          swap: async (...args) => {
            const swapped = await table.swap(...args);
            if (swapped) landed?.();
            return swapped;
          },
        },
        log: (message, error) => console.error(message, error),
      });
      await replicator.start();
      // Changes are taken once the first read of the row has shown the document.
      while (replicator.current() === null) await new Promise((wake) => setTimeout(wake, 5));
      for (let i = 0; i < writes; i++) {
        // The planner's whole path: the change applied, the device state stored, then the swap.
        // Run with --expose-gc, each timing starts after a full collection, so that none of them
        // pays for the garbage of the others.
        globalThis.gc?.();
        let started = performance.now();
        const done = new Promise((resolve) => (landed = resolve));
        const stored = await replicator.update((current) => ({
          ...current,
          thoughtsEnabled: !current.thoughtsEnabled,
        }));
        if (!stored.ok) throw stored.error;
        await done;
        times.change.push(performance.now() - started);
        await replicator.settled();

        // The client's swap alone, then the same request as one bare fetch, on the other row.
        const row = await readRow(other.user.id, other.client);
        const next = new Date(Date.parse(row.token) + 1).toISOString();
        globalThis.gc?.();
        started = performance.now();
        // Each write changes the row, as the replicator's do (SQLite skips pages that an update
        // leaves as they were, which would flatter a rewrite of the same document): the client
        // writes one document and the bare fetch the other.
        if (!(await swapRow(other.user.id, doc, row.token, next, other.client)))
          throw new Error("swap refused");
        times.client.push(performance.now() - started);

        const after = new Date(Date.parse(next) + 1).toISOString();
        const body = JSON.stringify({ state: flipped, updated_at: after });
        globalThis.gc?.();
        started = performance.now();
        await bareSwap(service.url, KEY, other.token, other.user.id, next, body);
        times.bare.push(performance.now() - started);
      }
      replicator.close();
      rows.push({ tasks, bytes, times, refused: null });
    }

    console.log(`A change to the remote row holding it, ${writes} changes per size, loopback`);
    console.log(
      "| tasks | body | change → row p50 | p95 | client swap p50 | p95 | bare fetch p50 | p95 | change/bare p50 | p95 |",
    );
    console.log("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
    for (const { tasks, bytes, times, refused } of rows) {
      const size = `${(bytes / 1024).toFixed(0)} KiB`;
      if (refused) {
        console.log(`| ${tasks} | ${size} | refused: ${refused} | | | | | | | |`);
        continue;
      }
      const [c50, c95, w50, w95, b50, b95] = [times.change, times.client, times.bare].flatMap((values) => [
        percentile(values, 50),
        percentile(values, 95),
      ]);
      console.log(
        `| ${tasks} | ${size} | ${fixed(c50)} | ${fixed(c95)} | ${fixed(w50)} | ${fixed(w95)} | ${fixed(b50)} | ${fixed(b95)} | ${(c50 / b50).toFixed(2)} | ${(c95 / b95).toFixed(2)} |`,
      );
    }
  } finally {
    service.stop();
  }
}

/** Synced start in Chromium with the device's copy and without, against a blank page. */
async function syncedStarts(load) {
  const { makeDocument } = await load("/tests/fixtures/documents.ts");
  const server = await startServer();
  let service;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    service = await startService({ port: DEV_PORT, key: DEV_KEY, origins: [server.baseUrl] });
    const session = await signIn(service.url, DEV_KEY, "start@example.org");
    const doc = { ...makeDocument(10_000), onboarding: { name: "Ada" }, tutorialSeen: true };
    await bareUpsert(
      service.url,
      DEV_KEY,
      session.access_token,
      JSON.stringify({ user_id: session.user.id, state: doc, updated_at: new Date().toISOString() }),
    );
    const keys = {
      "sb-127-auth-token": JSON.stringify(session),
      tavroa_sync_enabled: "1",
      tavroa_migrated: "1",
    };
    const newContext = async () => {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: "en-GB" });
      await context.addInitScript((entries) => {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, keys);
      await context.addInitScript(markInteractive);
      return context;
    };
    const interactive = async (page) => {
      await page.goto(`${server.baseUrl}/app`);
      await page.waitForFunction(() => window.__frameInteractive !== undefined, undefined, {
        timeout: 120_000,
      });
      return page.evaluate(() => window.__frameInteractive);
    };

    const blank = async () => {
      const context = await browser.newContext();
      try {
        const page = await context.newPage();
        await page.route(`${server.baseUrl}/__blank`, (route) =>
          route.fulfill({ contentType: "text/html", body: "<!doctype html><title>blank</title>" }),
        );
        await page.goto(`${server.baseUrl}/__blank`, { waitUntil: "load" });
        return await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd);
      } finally {
        await context.close();
      }
    };
    // Without a copy: a fresh device (empty IndexedDB) with the stored session each time.
    const withoutCopy = async () => {
      const context = await newContext();
      try {
        return await interactive(await context.newPage());
      } finally {
        await context.close();
      }
    };
    // With a copy: the same device again, once the first start has kept the document.
    const warm = await newContext();
    const warmPage = await warm.newPage();
    await interactive(warmPage);
    // The first start keeps the document on the device once it has read it.
    await warmPage.waitForFunction(
      () =>
        new Promise((resolve) => {
          const open = indexedDB.open("tavroa");
          open.onerror = () => resolve(false);
          open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains("documents")) return resolve(db.close());
            const keys = db.transaction("documents").objectStore("documents").getAllKeys();
            keys.onsuccess = () =>
              resolve((db.close(), keys.result.some((key) => String(key).startsWith("synced:"))));
            keys.onerror = () => resolve((db.close(), false));
          };
        }),
      undefined,
      { polling: 200, timeout: 60_000 },
    );
    const withCopy = () => interactive(warmPage);

    const cases = [
      ["blank page (baseline)", blank],
      ["synced start, no copy on this device", withoutCopy],
      ["synced start, copy on this device", withCopy],
    ];
    const times = cases.map(() => []);
    for (let round = -1; round < starts; round++) {
      for (let index = 0; index < cases.length; index++) {
        const ms = await cases[index][1]();
        if (round >= 0) times[index].push(ms);
      }
    }
    await warm.close();
    const baseline = percentile(times[0], 50);
    console.log(
      `\nSynced start to interactive frame, 10,000 tasks in the row (${(JSON.stringify(doc).length / 1024).toFixed(0)} KiB), Chromium, median of ${starts}`,
    );
    console.log("| case | median | ratio to blank page |\n|---|---:|---:|");
    cases.forEach(([name], index) => {
      const value = percentile(times[index], 50);
      console.log(`| ${name} | ${fixed(value)} | ${(value / baseline).toFixed(2)} |`);
    });
  } finally {
    await browser.close();
    service?.stop();
    server.stop();
  }
}

await withModules(async (load) => {
  await roundTrips(load);
  await syncedStarts(load);
});
