/* global console, process, fetch, setTimeout, performance */
// Time from a write of the whole document to the remote row holding it, through the planner's
// own client path (`writeRemoteState`: session check, then the upsert), at 100 and 10,000 tasks,
// against a same-run baseline: one bare fetch POST of the same body to the same service.
//
// Usage: node bench/syncRoundTrip.mjs [writes]   (default 100 per case; p50 and p95 reported)
// Needs build/vantress-sync (./dev build); starts it on a free loopback port with a temporary
// database and the development mailbox.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, root, withModules } from "./common.mjs";

const writes = Number.parseInt(process.argv[2] ?? "100", 10) || 100;
const KEY = "sb_publishable_vantress-bench-key-0123456789ab";

async function startService() {
  const dir = mkdtempSync(join(tmpdir(), "vantress-sync-bench-"));
  const binary = join(root, "build/vantress-sync");
  const init = spawnSync(binary, ["--init", dir, "--dev"], { encoding: "utf8" });
  if (init.status !== 0) throw new Error(`vantress-sync --init failed: ${init.stderr}`);
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const child = spawn(binary, ["--config", join(dir, "vantress-sync.json")], {
    env: {
      ...process.env,
      VANTRESS_SYNC_LISTEN: `127.0.0.1:${port}`,
      VANTRESS_SYNC_PUBLIC_URL: url,
      VANTRESS_SYNC_DATABASE: join(dir, "sync.db"),
      VANTRESS_SYNC_PUBLISHABLE_KEYS: KEY,
    },
    stdio: "ignore",
  });
  for (let tries = 0; ; tries++) {
    try {
      await fetch(`${url}/dev/mailbox?email=x`);
      break;
    } catch {
      if (tries > 200) throw new Error("vantress-sync did not start");
      await new Promise((wake) => setTimeout(wake, 100));
    }
  }
  return { url, stop: () => (child.kill("SIGTERM"), rmSync(dir, { recursive: true, force: true })) };
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

async function main() {
  const service = await startService();
  try {
    await withModules(async (load) => {
      const { createSyncClient } = await load("/sync/syncClient.ts");
      const { writeRemoteState } = await load("/sync/remoteState.ts");
      const { makeDocument } = await load("/tests/fixtures/documents.ts");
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
      const email = "bench@example.org";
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

      const rows = [];
      for (const tasks of [100, 10_000]) {
        const doc = { ...makeDocument(tasks), onboarding: { name: "Ada" } };
        const client_ms = [];
        const bare_ms = [];
        for (let i = 0; i < writes; i++) {
          const stamp = new Date(Date.UTC(2025, 2, 5, 9, 0, 0, i)).toISOString();
          let started = performance.now();
          await writeRemoteState(user.id, doc, stamp, client);
          client_ms.push(performance.now() - started);
          started = performance.now();
          const answer = await fetch(`${service.url}/rest/v1/app_state`, {
            method: "POST",
            headers: {
              apikey: KEY,
              Authorization: `Bearer ${token}`,
              "Content-Profile": "public",
              "Content-Type": "application/json",
              Prefer: "resolution=merge-duplicates",
            },
            body: JSON.stringify({ user_id: user.id, state: doc, updated_at: stamp }),
          });
          await answer.arrayBuffer();
          if (!answer.ok) throw new Error(`bare POST failed with ${answer.status}`);
          bare_ms.push(performance.now() - started);
        }
        const bytes = JSON.stringify(doc).length;
        rows.push({ tasks, bytes, client_ms, bare_ms });
      }
      console.log(
        `| tasks | body | client p50 | client p95 | bare fetch p50 | bare fetch p95 | ratio p50 | ratio p95 |`,
      );
      console.log(`|---:|---:|---:|---:|---:|---:|---:|---:|`);
      for (const { tasks, bytes, client_ms, bare_ms } of rows) {
        const [c50, c95, b50, b95] = [
          percentile(client_ms, 50),
          percentile(client_ms, 95),
          percentile(bare_ms, 50),
          percentile(bare_ms, 95),
        ];
        console.log(
          `| ${tasks} | ${(bytes / 1024).toFixed(0)} KiB | ${c50.toFixed(1)} ms | ${c95.toFixed(1)} ms | ${b50.toFixed(1)} ms | ${b95.toFixed(1)} ms | ${(c50 / b50).toFixed(2)} | ${(c95 / b95).toFixed(2)} |`,
        );
      }
    });
  } finally {
    service.stop();
  }
}

await main();
