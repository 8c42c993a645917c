import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { freePort } from "../fixtures/freePort";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

// Starts the real `build/vantress-sync` on a free loopback port with a temporary configuration
// and database and the development mailbox, for tests of the service and of the planner's sync.

export const SYNC_BINARY =
  process.env.VANTRESS_SYNC_BINARY ?? resolve(import.meta.dirname, "../../build/vantress-sync");

export type SyncServiceOptions = {
  /** Browser origins allowed by CORS besides the desktop program's own. */
  origins?: string[];
  /** Settings merged over the test defaults (same names as the configuration file). */
  settings?: Record<string, unknown>;
  /** Reuse a database file (for restarts); by default a new one in the temp folder. */
  databasePath?: string;
};

export type SyncService = {
  url: string;
  anonKey: string;
  jwtSecret: string;
  databasePath: string;
  configPath: string;
  /** The latest code mailed to the address, or undefined. */
  mailbox(email: string): Promise<string | undefined>;
  /** Everything the service printed on standard error so far. */
  log(): string;
  /** SIGTERM and wait for a clean exit (returns the exit code). */
  stop(): Promise<number | null>;
  /** SIGKILL, as a crash would. */
  kill(): Promise<void>;
};

function exited(child: ChildProcess): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((done) => child.once("exit", (code) => done(code)));
}

export async function startSyncService(options: SyncServiceOptions = {}): Promise<SyncService> {
  if (!existsSync(SYNC_BINARY)) throw new Error(`${SYNC_BINARY} is missing: build it first`);
  const directory = mkdtempSync(join(tmpdir(), "vantress-sync-"));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const anonKey = "sb_publishable_" + randomBytes(24).toString("base64url").slice(0, 31);
  const jwtSecret = randomBytes(48).toString("base64url");
  const databasePath = options.databasePath ?? join(directory, "sync.db");
  const settings = {
    listen: `127.0.0.1:${port}`,
    public_url: url,
    site_url: url,
    database: databasePath,
    jwt_secret: jwtSecret,
    publishable_keys: [anonKey],
    allowed_origins: ["vantress://app", ...(options.origins ?? [])],
    mail: { mode: "development_mailbox" },
    // Generous limits so a test run never trips them unless it means to.
    rate_limits: {
      email_interval_seconds: 0,
      otp_per_period: 10_000,
      verify_per_period: 10_000,
      token_per_period: 10_000,
      authorize_per_period: 10_000,
      burst: 10_000,
      mails_per_hour: 10_000,
      mails_per_hour_per_client: 10_000,
    },
    ...options.settings,
  };
  const configPath = join(directory, "vantress-sync.json");
  writeFileSync(configPath, JSON.stringify(settings, null, 2), { mode: 0o600 });

  const child = spawn(SYNC_BINARY, ["--config", configPath], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));

  const deadline = Date.now() + 20_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`vantress-sync exited: ${stderr}`);
    try {
      if ((await fetch(`${url}/health`)).ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error(`vantress-sync did not start: ${stderr}`);
    }
    await new Promise((wake) => setTimeout(wake, 50));
  }

  const cleanUp = () => {
    if (!options.databasePath) rmSync(directory, { recursive: true, force: true });
  };

  return {
    url,
    anonKey,
    jwtSecret,
    databasePath,
    configPath,
    async mailbox(email) {
      const response = await fetch(`${url}/dev/mailbox?email=${encodeURIComponent(email)}`);
      const body = (await response.json()) as { messages: { code: string }[] };
      return body.messages.at(-1)?.code;
    },
    log: () => stderr,
    async stop() {
      child.kill("SIGTERM");
      const code = await exited(child);
      cleanUp();
      return code;
    },
    async kill() {
      child.kill("SIGKILL");
      await exited(child);
    },
  };
}
