/* global console, process, Buffer, setTimeout, URL */
// vantress-sync against cpp-httplib answering a fixed in-memory body of the same size, in the
// same run: requests per second and p50/p99 latency for GET, upsert and compare-and-swap update
// of app_state with a 100 KiB and a 2.7 MB document at 1, 10, 50 and 100 concurrent clients on
// loopback, each with its ratio to the baseline; then the time for 10 concurrent refreshes
// against 10 concurrent small baseline requests. Each cell alternates one-second slices of the
// service and of the baseline, so a change in the machine's load falls on both alike. The whole
// table is measured for three set-ups in one run: SQLite (one process, the default), PostgreSQL
// with one service process, and PostgreSQL with two service processes on one database, each
// client keeping to one of them as behind a balancer. Prints a table; never fails a build.
//
// Usage: node bench/sync.mjs [seconds per cell] [sqlite,postgres,postgres×2] [cells] [clients]
// (default 2 s and all three; needs build/vantress-sync, build/bench/sync_baseline and, for
// PostgreSQL, Debian's postgresql server). `cells` keeps only the cells named, as
// operation/document with blanks left out, comma-separated: `GET/100KiB` measures only the GET of
// the 100 KiB document (and skips the refreshes); `clients` keeps only those counts (`1,10`).
// Each set-up's table is printed as soon as that set-up is measured.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { Agent, request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort } from "./common.mjs";
import { startPostgres } from "./postgres.mjs";

const root = new URL("..", import.meta.url).pathname;
const seconds = Number.parseFloat(process.argv[2] ?? "2") || 2;
const SETUPS = (process.argv[3] || "sqlite,postgres,postgres×2").split(",");
const squeeze = (text) => text.replace(/\s+/g, "").toLowerCase();
const CELLS = process.argv[4] ? process.argv[4].split(",").map(squeeze) : undefined;
const CLIENTS = process.argv[5] ? process.argv[5].split(",").map(Number) : [1, 10, 50, 100];
const wanted = (operation, label) => !CELLS || CELLS.includes(squeeze(`${operation}/${label}`));
// VANTRESS_SYNC_BINARY measures another build of the service (an earlier one, for a before/after).
const SERVICE = process.env.VANTRESS_SYNC_BINARY ?? join(root, "build/vantress-sync");
const BASELINE = join(root, "build/bench/sync_baseline");
for (const binary of [SERVICE, BASELINE]) {
  if (!existsSync(binary)) {
    console.error(`${binary} is missing: build it first (cmake --build build)`);
    process.exit(1);
  }
}

const sleep = (ms) => new Promise((wake) => setTimeout(wake, ms));

function call(agent, port, method, path, headers, body) {
  return new Promise((done, fail) => {
    const started = process.hrtime.bigint();
    const outgoing = request(
      {
        agent,
        host: "127.0.0.1",
        port,
        method,
        path,
        headers: { ...headers, ...(body ? { "Content-Length": body.length } : {}) },
      },
      (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () =>
          done({
            status: response.statusCode,
            body: Buffer.concat(chunks),
            ms: Number(process.hrtime.bigint() - started) / 1e6,
          }),
        );
      },
    );
    outgoing.on("error", fail);
    outgoing.end(body);
  });
}

async function waitFor(port) {
  for (let i = 0; i < 200; i++) {
    try {
      if ((await call(undefined, port, "GET", "/health", {})).status === 200) return;
    } catch {
      // not yet listening
    }
    await sleep(50);
  }
  throw new Error(`nothing answers on ${port}`);
}

async function start(binary, args, port) {
  const child = spawn(binary, args, { stdio: ["ignore", "ignore", "ignore"] });
  await waitFor(port);
  return child;
}

async function stop(child) {
  child.kill("SIGTERM");
  await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
}

// Runs `clients` loops of one request until `end` (ms since the epoch), adding to `tally`;
// answers other than 2xx are counted apart.
async function slice(clients, request, end, tally) {
  const agent = new Agent({ keepAlive: true, maxSockets: clients });
  const started = process.hrtime.bigint();
  await Promise.all(
    Array.from({ length: clients }, async (_, client) => {
      while (Date.now() < end) {
        try {
          const { port, method, path, headers, body } = request(client);
          const answer = await call(agent, port, method, path, headers, body);
          if (answer.status >= 300) tally.failures++;
          tally.latencies.push(answer.ms);
        } catch {
          // A kept-alive connection the server closed after its request limit; counted apart.
          tally.failures++;
        }
      }
    }),
  );
  tally.elapsed += Number(process.hrtime.bigint() - started) / 1e9;
  agent.destroy();
}

function summary({ latencies, elapsed, failures }) {
  latencies.sort((a, b) => a - b);
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  return { rps: latencies.length / elapsed, p50: at(0.5), p99: at(0.99), failures };
}

// Service and baseline in alternating one-second slices for `seconds` each.
async function compare(clients, serviceRequest, baseRequest) {
  const measured = { latencies: [], elapsed: 0, failures: 0 };
  const base = { latencies: [], elapsed: 0, failures: 0 };
  const slices = Math.max(1, Math.round(seconds));
  const length = (seconds / slices) * 1000;
  for (let i = 0; i < slices; i++) {
    await slice(clients, serviceRequest, Date.now() + length, measured);
    await slice(clients, baseRequest, Date.now() + length, base);
  }
  return { measured: summary(measured), base: summary(base) };
}

function documentOf(bytes) {
  const tasks = [];
  let size = 20;
  for (let i = 0; size < bytes; i++) {
    const task = {
      id: `t${i}`,
      title: `Task number ${i} ${"·".repeat(i % 40)}`,
      status: "todo",
      createdAt: "2025-03-04T09:15:02.318Z",
      tags: ["work"],
    };
    size += JSON.stringify(task).length + 1;
    tasks.push(task);
  }
  return { tasks };
}

// --- each set-up: the service (one or two processes), with signed-in users ---
const postgres = SETUPS.some((setup) => setup.startsWith("postgres")) ? startPostgres() : undefined;

async function measure(setup) {
  const rows = [];
  const refreshes = [];
  const directory = mkdtempSync(join(tmpdir(), "vantress-sync-bench-"));
  const key = "sb_publishable_" + randomBytes(24).toString("base64url").slice(0, 31);
  const database = setup === "sqlite" ? join(directory, "bench.db") : postgres.newDatabase();
  const secret = randomBytes(48).toString("base64url");
  const ports = [];
  const services = [];
  for (let i = 0; i < (setup === "postgres×2" ? 2 : 1); i++) {
    const port = await freePort();
    const config = join(directory, `config${i}.json`);
    writeFileSync(
      config,
      JSON.stringify({
        listen: `127.0.0.1:${port}`,
        database,
        jwt_secret: secret,
        publishable_keys: [key],
        mail: { mode: "development_mailbox" },
        rate_limits: {
          email_interval_seconds: 0,
          otp_per_period: 1e6,
          verify_per_period: 1e6,
          token_per_period: 1e6,
          burst: 1e6,
          mails_per_hour: 1e6,
          mails_per_hour_per_client: 1e6,
        },
      }),
    );
    services.push(await start(SERVICE, ["--config", config], port));
    ports.push(port);
  }
  const port = ports[0];
  // A client keeps to one process, as a balancer with sticky connections would send it.
  const portOf = (client) => ports[client % ports.length];
  const json = { apikey: key, "Content-Type": "application/json", "X-Supabase-Api-Version": "2024-01-01" };

  async function signIn(email) {
    await call(undefined, port, "POST", "/auth/v1/otp", json, Buffer.from(JSON.stringify({ email })));
    const mailbox = JSON.parse((await call(undefined, port, "GET", `/dev/mailbox?email=${email}`, {})).body);
    const token = mailbox.messages.at(-1).code;
    const answer = await call(
      undefined,
      port,
      "POST",
      "/auth/v1/verify",
      json,
      Buffer.from(JSON.stringify({ email, token, type: "email" })),
    );
    return JSON.parse(answer.body);
  }

  const session = await signIn("bench@example.org");
  const auth = { apikey: key, Authorization: `Bearer ${session.access_token}` };
  const writers = [];
  // The swaps' users; none when no swap is measured.
  const swaps = !CELLS || CELLS.some((cell) => cell.startsWith("swap/"));
  for (let i = 0; i < (swaps ? 100 : 0); i++) {
    const writer = await signIn(`swap${i}@example.org`);
    writers.push({
      id: writer.user.id,
      headers: {
        apikey: key,
        Authorization: `Bearer ${writer.access_token}`,
        "Content-Type": "application/json",
        "Content-Profile": "public",
        Prefer: "resolution=merge-duplicates",
      },
    });
  }
  for (const [label, bytes] of [
    ["100 KiB", 100 * 1024],
    ["2.7 MB", 2_700_000],
  ]) {
    if (!["GET", "upsert", "swap"].some((operation) => wanted(operation, label))) continue;
    const body = Buffer.from(
      JSON.stringify({
        user_id: session.user.id,
        state: documentOf(bytes),
        updated_at: "2025-03-04T09:15:02.318Z",
      }),
    );
    const upsertHeaders = {
      ...auth,
      "Content-Type": "application/json",
      "Content-Profile": "public",
      Prefer: "resolution=merge-duplicates",
    };
    await call(undefined, port, "POST", "/rest/v1/app_state", upsertHeaders, body);
    const basePort = await freePort();
    const baseline = await start(BASELINE, [String(basePort), String(body.length)], basePort);
    const select = `/rest/v1/app_state?select=state%2Cupdated_at&user_id=eq.${session.user.id}`;
    // The planner's write: a swap on the token it last saw. Each client is a user of its own, so
    // its swaps follow one another and each one matches.
    const stateText = JSON.stringify(documentOf(bytes));
    let sequence = 0;
    const swap = (client) => {
      const writer = writers[client];
      const next = `2025-03-04T09:15:02.${String(++sequence).padStart(9, "0")}Z`;
      const seen = writer.token;
      writer.token = next;
      return {
        port: portOf(client),
        method: "PATCH",
        path: `/rest/v1/app_state?user_id=eq.${writer.id}&updated_at=eq.${encodeURIComponent(seen)}&select=updated_at`,
        headers: { ...writer.headers, Prefer: "return=representation" },
        body: Buffer.from(`{"state":${stateText},"updated_at":"${next}"}`),
      };
    };
    for (const writer of wanted("swap", label) ? writers : []) {
      writer.token = `start ${label}`;
      const first = Buffer.from(
        `{"user_id":"${writer.id}","state":${stateText},"updated_at":"${writer.token}"}`,
      );
      await call(undefined, port, "POST", "/rest/v1/app_state", writer.headers, first);
    }
    const fixed = (method, path, headers, payload) => (client) => ({
      port: portOf(client),
      method,
      path,
      headers,
      body: payload,
    });
    const toBaseline = (method, payload) => () => ({
      port: basePort,
      method,
      path: "/x",
      headers: { "Content-Type": "application/json" },
      body: payload,
    });
    for (const clients of CLIENTS) {
      for (const [operation, request, payload] of [
        ["GET", fixed("GET", select, { ...auth, "Accept-Profile": "public" }), undefined],
        ["upsert", fixed("POST", "/rest/v1/app_state", upsertHeaders, body), body],
        ["swap", swap, body],
      ].filter(([operation]) => wanted(operation, label))) {
        const method = operation === "GET" ? "GET" : "POST";
        const { measured, base } = await compare(clients, request, toBaseline(method, payload));
        rows.push({ setup, operation, label, clients, measured, base });
      }
    }
    await stop(baseline);
  }

  // 10 concurrent refreshes, each of its own session, against 10 concurrent small baseline GETs.
  if (!CELLS) await measureRefreshes();
  for (const service of services) await stop(service);
  rmSync(directory, { recursive: true, force: true });
  report(rows, refreshes);

  async function measureRefreshes() {
    const sessions = await Promise.all(
      Array.from({ length: 10 }, (_, i) => signIn(`refresh${i}@example.org`)),
    );
    const basePort = await freePort();
    const baseline = await start(BASELINE, [String(basePort), "2"], basePort);
    const timed = async (calls) => {
      const started = process.hrtime.bigint();
      const answers = await Promise.all(calls());
      return {
        ms: Number(process.hrtime.bigint() - started) / 1e6,
        ok: answers.every((a) => a.status < 300),
      };
    };
    const refresh = await timed(() =>
      sessions.map((s, client) =>
        call(
          undefined,
          portOf(client),
          "POST",
          "/auth/v1/token?grant_type=refresh_token",
          json,
          Buffer.from(JSON.stringify({ refresh_token: s.refresh_token })),
        ),
      ),
    );
    const small = await timed(() => sessions.map(() => call(undefined, basePort, "GET", "/x", {})));
    refreshes.push({ setup, refresh, small });
    await stop(baseline);
  }
}

const pad = (text, width) => String(text).padStart(width);
function report(rows, refreshes) {
  console.log(`vantress-sync vs cpp-httplib with a fixed body (${seconds} s per cell, loopback)`);
  console.log(
    [
      "set-up",
      "operation",
      "document",
      "clients",
      "req/s",
      "× base",
      "p50 ms",
      "× base",
      "p99 ms",
      "× base",
      "errors",
    ]
      .map((h, i) => pad(h, i < 3 ? 10 : 8))
      .join(" "),
  );
  for (const { setup, operation, label, clients, measured, base } of rows) {
    console.log(
      [
        pad(setup, 10),
        pad(operation, 10),
        pad(label, 10),
        pad(clients, 8),
        pad(measured.rps.toFixed(0), 8),
        pad((measured.rps / base.rps).toFixed(2), 8),
        pad(measured.p50.toFixed(2), 8),
        pad((measured.p50 / base.p50).toFixed(2), 8),
        pad(measured.p99.toFixed(2), 8),
        pad((measured.p99 / base.p99).toFixed(2), 8),
        pad(measured.failures, 8),
      ].join(" "),
    );
  }
  for (const { setup, refresh, small } of refreshes) {
    console.log(
      `${setup}: 10 concurrent refreshes: ${refresh.ms.toFixed(1)} ms${refresh.ok ? "" : " (some failed)"}; ` +
        `10 concurrent small baseline requests: ${small.ms.toFixed(1)} ms (× ${(refresh.ms / small.ms).toFixed(2)})`,
    );
  }
}

try {
  for (const setup of SETUPS) await measure(setup);
} finally {
  postgres?.stop();
}
