// A real vantress-sync for end-to-end tests: a temporary database, the development mailbox, on
// the loopback address and key the test build of the planner is made with (see ./dev).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const SYNC_URL = "http://127.0.0.1:54321";
export const SYNC_KEY = "sb_publishable_vantress-local-development-key1";

const binary = resolve(import.meta.dirname, "../../build/vantress-sync");

export type SyncService = {
  /** Stops the service; its data stays for `restart`. */
  stop(): Promise<void>;
  /** Kills the service at once (SIGKILL), as a crash or power cut would; its data stays for `restart`. */
  kill(): Promise<void>;
  restart(): Promise<void>;
  /** The latest sign-in code sent to `email`. */
  latestCode(email: string): Promise<string>;
  /** The user's row as the service holds it, read with the user's own access token. */
  row(
    accessToken: string,
    userId: string,
  ): Promise<{ state: Record<string, unknown>; updated_at: string } | null>;
  dispose(): Promise<void>;
};

/** How long a start waits for another run of these tests to give the port back. */
const PORT_WAIT_MS = 300_000;

/**
 * Starts the binary and resolves once it says it listens. The planner under test is built for one
 * fixed address, so a run of the browser tests and one of the desktop tests (or another checkout's)
 * cannot both hold it: while the port is taken, this waits and tries again rather than letting the
 * test talk to somebody else's service.
 */
async function launch(args: string[], env: NodeJS.ProcessEnv): Promise<ChildProcess> {
  const deadline = Date.now() + PORT_WAIT_MS;
  for (;;) {
    const child = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    const outcome = await new Promise<"listening" | "exited">((done) => {
      child.stderr!.on("data", (chunk: Buffer) => {
        stderr += chunk.toString();
        if (stderr.includes("listening on")) done("listening");
      });
      child.once("exit", () => done("exited"));
    });
    if (outcome === "listening") {
      child.stderr!.resume();
      return child;
    }
    const taken = stderr.includes("cannot listen on");
    if (!taken || Date.now() > deadline) throw new Error(`vantress-sync did not start: ${stderr}`);
    await new Promise((wake) => setTimeout(wake, 1_000));
  }
}

/** What the service's configuration names for an OpenID Connect provider. */
export type ProviderSettings = {
  authorization_endpoint: string;
  token_endpoint: string;
  jwks_uri: string;
  issuer: string;
  client_id: string;
  client_secret: string;
};

export type SyncServiceOptions = {
  /** Signs in with Google at this provider, returning to addresses matching `returnTo`. */
  google?: { provider: ProviderSettings; returnTo: string[] };
};

/** Starts the service for pages served from `origins`. */
export async function startSyncService(
  origins: string[],
  options: SyncServiceOptions = {},
): Promise<SyncService> {
  const dir = mkdtempSync(join(tmpdir(), "vantress-sync-test-"));
  const init = spawnSync(binary, ["--init", dir, "--dev"], { encoding: "utf8" });
  if (init.status !== 0) throw new Error(`vantress-sync --init failed: ${init.stderr}`);
  const path = join(dir, "vantress-sync.json");
  const config = JSON.parse(readFileSync(path, "utf8")) as Record<string, unknown>;
  // Every page of a run signs in from this one address: the per-client limits that keep one
  // client from denying sign-in to others (the mail budget, codes asked and tried per five
  // minutes) would stop a long run of sign-ins.
  config.rate_limits = {
    ...(config.rate_limits as Record<string, unknown> | undefined),
    mails_per_hour: 10_000,
    mails_per_hour_per_client: 10_000,
    otp_per_period: 10_000,
    verify_per_period: 10_000,
    burst: 10_000,
  };
  if (options.google) {
    config.providers = { google: { enabled: true, ...options.google.provider } };
    config.redirect_allow_list = options.google.returnTo;
  }
  writeFileSync(path, JSON.stringify(config, null, 2), { mode: 0o600 });
  const env = {
    ...process.env,
    VANTRESS_SYNC_LISTEN: "127.0.0.1:54321",
    VANTRESS_SYNC_PUBLIC_URL: SYNC_URL,
    VANTRESS_SYNC_DATABASE: join(dir, "sync.db"),
    VANTRESS_SYNC_PUBLISHABLE_KEYS: SYNC_KEY,
    VANTRESS_SYNC_ALLOWED_ORIGINS: ["vantress://app", ...origins].join(","),
  };
  let child: ChildProcess | null = null;
  const start = async () => {
    child = await launch(["--config", join(dir, "vantress-sync.json")], env);
  };
  const end = async (signal: NodeJS.Signals) => {
    const running = child;
    child = null;
    if (!running || running.exitCode !== null) return;
    await new Promise<void>((done) => {
      running.once("exit", () => done());
      running.kill(signal);
    });
  };
  const stop = () => end("SIGTERM");
  await start();
  return {
    stop,
    kill: () => end("SIGKILL"),
    restart: start,
    latestCode: async (email) => {
      const deadline = Date.now() + 10_000;
      while (Date.now() < deadline) {
        const answer = await fetch(`${SYNC_URL}/dev/mailbox?email=${encodeURIComponent(email)}`);
        const { messages } = (await answer.json()) as { messages: { code: string }[] };
        if (messages.length > 0) return messages[messages.length - 1].code;
        await new Promise((wake) => setTimeout(wake, 100));
      }
      throw new Error(`no code was sent to ${email}`);
    },
    row: async (accessToken, userId) => {
      const answer = await fetch(
        `${SYNC_URL}/rest/v1/app_state?select=state,updated_at&user_id=eq.${userId}`,
        {
          headers: { apikey: SYNC_KEY, Authorization: `Bearer ${accessToken}` },
        },
      );
      if (!answer.ok) throw new Error(`reading the row failed with ${answer.status}`);
      const rows = (await answer.json()) as { state: Record<string, unknown>; updated_at: string }[];
      return rows[0] ?? null;
    },
    dispose: async () => {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export type FakeIdentityProvider = {
  settings: ProviderSettings;
  /** Whether the provider approves sign-ins (it does at first) or sends the user back refused. */
  setApproving(approving: boolean): Promise<void>;
  dispose(): Promise<void>;
};

/** The service's own test provider as a process (build/tests/fake_identity_provider). */
export async function startFakeIdentityProvider(): Promise<FakeIdentityProvider> {
  const child = spawn(resolve(import.meta.dirname, "../../build/tests/fake_identity_provider"), [], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout! })[Symbol.asyncIterator]();
  const nextLine = async () => {
    const { value, done } = await lines.next();
    if (done) throw new Error(`fake_identity_provider exited with ${child.exitCode}`);
    return value as string;
  };
  const settings = JSON.parse(await nextLine()) as ProviderSettings;
  return {
    settings,
    async setApproving(approving) {
      child.stdin!.write(approving ? "approve\n" : "refuse\n");
      await nextLine();
    },
    async dispose() {
      if (child.exitCode !== null) return;
      const exited = new Promise((done) => child.once("exit", done));
      child.stdin!.end();
      await exited;
    },
  };
}
