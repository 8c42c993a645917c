import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import packageJson from "../../package.json";
import { freePort } from "../fixtures/freePort";
import { claimsOf, makeClient, signIn } from "./client";
import { startSyncService, SYNC_BINARY, type SyncService } from "./startService";

const packageVersion = packageJson.version;

const directory = mkdtempSync(join(tmpdir(), "vantress-sync-life-"));
afterAll(() => rmSync(directory, { recursive: true, force: true }));

describe("running the service", () => {
  it("keeps every acknowledged write through a SIGKILL mid-run", async () => {
    const databasePath = join(directory, "crash.db");
    const first = await startSyncService({ databasePath });
    const { client, storage, session } = await signIn(first, "crash@example.org");
    let acknowledged = 0;
    const writer = (async () => {
      for (let n = 1; ; n++) {
        const { error } = await client
          .from("app_state")
          .upsert({ user_id: session.user.id, state: { n, pad: "x".repeat(20_000) }, updated_at: String(n) });
        if (error) return;
        acknowledged = n;
      }
    })();
    while (acknowledged < 20) await new Promise((wake) => setTimeout(wake, 5));
    await first.kill();
    await writer;

    expect(execFileSync("sqlite3", [databasePath, "PRAGMA integrity_check"]).toString().trim()).toBe("ok");
    const second = await startSyncService({
      databasePath,
      settings: { jwt_secret: first.jwtSecret, publishable_keys: [first.anonKey] },
    });
    try {
      const restored = makeClient({ ...second, anonKey: first.anonKey }, storage);
      const { data, error } = await restored
        .from("app_state")
        .select("state,updated_at")
        .eq("user_id", session.user.id)
        .single();
      expect(error).toBeNull();
      expect(Number(data?.updated_at)).toBeGreaterThanOrEqual(acknowledged);
      expect(data?.state.n).toBe(Number(data?.updated_at));
    } finally {
      await second.stop();
    }
  });

  it("stops cleanly on SIGTERM", async () => {
    const service = await startSyncService();
    expect(await service.stop()).toBe(0);
    expect(service.log()).toMatch(/stopped\n$/);
  });

  it("--init writes a private configuration with fresh secrets that then starts", async () => {
    const target = join(directory, "init");
    const init = spawnSync(SYNC_BINARY, ["--init", target, "--dev"], { encoding: "utf8" });
    expect(init.status).toBe(0);
    expect(init.stdout).toMatch(/^SUPABASE_URL=http:\/\/127\.0\.0\.1:54321$/m);
    const key = /^SUPABASE_ANON_KEY=(sb_publishable_[A-Za-z0-9_-]{31})$/m.exec(init.stdout)?.[1];
    expect(key).toBeDefined();
    const config = JSON.parse(readFileSync(join(target, "vantress-sync.json"), "utf8"));
    expect(config.publishable_keys).toEqual([key]);
    expect(Buffer.from(config.jwt_secret, "base64url").length).toBeGreaterThanOrEqual(32);
    expect(config.allowed_origins).toContain("vantress://app");
    expect(spawnSync(SYNC_BINARY, ["--init", target, "--dev"]).status).toBe(1); // never overwrites
  });

  it("runs from any folder as --init wrote it, on the address its listen setting names", async () => {
    const target = join(directory, "moved");
    const database = join(directory, "data", "sync.db");
    mkdirSync(join(directory, "data"));
    expect(spawnSync(SYNC_BINARY, ["--init", target, "--dev", "--database", database]).status).toBe(0);
    const configPath = join(target, "vantress-sync.json");
    const config = JSON.parse(readFileSync(configPath, "utf8"));
    expect(config.database).toBe(database);
    expect(config.public_url).toBeUndefined();
    const port = await freePort();
    writeFileSync(configPath, JSON.stringify({ ...config, listen: `127.0.0.1:${port}` }), { mode: 0o600 });

    const child = spawn(SYNC_BINARY, ["--config", configPath], {
      cwd: "/",
      stdio: ["ignore", "ignore", "pipe"],
    });
    let log = "";
    child.stderr.on("data", (chunk: Buffer) => (log += chunk.toString()));
    try {
      await expect.poll(() => log, { timeout: 20_000 }).toContain("listening");
      expect(log).toContain(`listening on http://127.0.0.1:${port} (database ${database})`);
      const url = `http://127.0.0.1:${port}`;
      const service = {
        url,
        anonKey: config.publishable_keys[0],
        async mailbox(email: string) {
          const answer = await fetch(`${url}/dev/mailbox?email=${encodeURIComponent(email)}`);
          return ((await answer.json()) as { messages: { code: string }[] }).messages.at(-1)?.code;
        },
      } as SyncService;
      const { session } = await signIn(service, "moved@example.org");
      expect(claimsOf(session.access_token).iss).toBe(`${url}/auth/v1`);
      expect(existsSync(database)).toBe(true);
    } finally {
      child.kill("SIGTERM");
      await new Promise((done) => child.once("exit", done));
    }
  });

  it("--version names the release", () => {
    const answer = spawnSync(SYNC_BINARY, ["--version"], { encoding: "utf8" });
    expect(answer.status).toBe(0);
    expect(answer.stdout).toBe(`vantress-sync ${packageVersion}\n`);
  });

  it.each([
    ["a short secret", { jwt_secret: "short" }, /at least 32 bytes/],
    ["the mailbox on a public address", { listen: "0.0.0.0:54999" }, /loopback/],
  ])("refuses to start with %s", async (_, settings, message) => {
    await expect(startSyncService({ settings })).rejects.toThrow(message);
  });
});
