import { randomBytes } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makeClient, MemoryStorage } from "./client";
import { startFakeIdentityProvider, type FakeIdentityProvider } from "../browser/syncService";
import { startPostgres, type PostgresCluster } from "./postgres";
import { startSyncService, type SyncService } from "./startService";

// Two service processes on one PostgreSQL database, as behind a load balancer: the official
// client moves between them and sees one service.

let cluster: PostgresCluster;
let provider: FakeIdentityProvider;
let first: SyncService;
let second: SyncService;

const KEY = "sb_publishable_shared-by-both-processes-0123";

// Both processes of a pair as one service: one database, secret, key and public address (the
// first process's, standing in for the load balancer's).
async function startPair(settings: Record<string, unknown>): Promise<[SyncService, SyncService]> {
  const shared = {
    database: cluster.newDatabase(),
    jwt_secret: randomBytes(48).toString("base64url"),
    publishable_keys: [KEY],
    ...settings,
  };
  const one = await startSyncService({ settings: shared });
  const other = await startSyncService({ settings: { ...shared, public_url: one.url, site_url: one.url } });
  return [one, other];
}

beforeAll(async () => {
  cluster = startPostgres();
  provider = await startFakeIdentityProvider();
  [first, second] = await startPair({
    refresh_reuse_interval_seconds: 0,
    providers: { google: { enabled: true, ...provider.settings } },
  });
}, 60_000);

afterAll(async () => {
  await first?.stop();
  await second?.stop();
  await provider?.dispose();
  cluster?.stop();
});

describe("two sync services on one PostgreSQL database", () => {
  it("signs in on one, refreshes on the other, and writes and reads across both", async () => {
    const storage = new MemoryStorage();
    const onFirst = makeClient({ ...first, anonKey: KEY }, storage);
    const onSecond = makeClient({ ...second, anonKey: KEY }, storage);

    // The code is mailed by the first process and checked by the second.
    expect((await onFirst.auth.signInWithOtp({ email: "both@example.org" })).error).toBeNull();
    const code = await first.mailbox("both@example.org");
    const verified = await onSecond.auth.verifyOtp({
      email: "both@example.org",
      token: code ?? "",
      type: "email",
    });
    expect(verified.error).toBeNull();
    const id = verified.data.session!.user.id;
    const firstRefresh = verified.data.session!.refresh_token;

    const refreshed = await onFirst.auth.refreshSession();
    expect(refreshed.error).toBeNull();
    expect(refreshed.data.session?.refresh_token).not.toBe(firstRefresh);

    const inserted = await onSecond
      .from("app_state")
      .upsert(
        { user_id: id, state: { n: 1 }, updated_at: "t1" },
        { onConflict: "user_id", ignoreDuplicates: true },
      )
      .select("updated_at");
    expect(inserted.data).toEqual([{ updated_at: "t1" }]);
    const swapped = await onFirst
      .from("app_state")
      .update({ state: { n: 2 }, updated_at: "t2" })
      .eq("user_id", id)
      .eq("updated_at", "t1")
      .select("updated_at");
    expect(swapped.data).toEqual([{ updated_at: "t2" }]);
    const stale = await onSecond
      .from("app_state")
      .update({ state: { n: 3 }, updated_at: "t3" })
      .eq("user_id", id)
      .eq("updated_at", "t1")
      .select("updated_at");
    expect(stale).toMatchObject({ error: null, data: [] });
    const row = await onSecond.from("app_state").select("state,updated_at").eq("user_id", id).single();
    expect(row.data).toEqual({ state: { n: 2 }, updated_at: "t2" });
  });

  it("detects a refresh token used again on the other process and ends the session", async () => {
    const storage = new MemoryStorage();
    const onFirst = makeClient({ ...first, anonKey: KEY }, storage);
    await onFirst.auth.signInWithOtp({ email: "reuse@example.org" });
    const verified = await onFirst.auth.verifyOtp({
      email: "reuse@example.org",
      token: (await first.mailbox("reuse@example.org")) ?? "",
      type: "email",
    });
    const stolen = verified.data.session!.refresh_token;
    const refresh = (service: SyncService, token: string) =>
      fetch(`${service.url}/auth/v1/token?grant_type=refresh_token`, {
        method: "POST",
        headers: { apikey: KEY, "Content-Type": "application/json", "X-Supabase-Api-Version": "2024-01-01" },
        body: JSON.stringify({ refresh_token: token }),
      });
    const second1 = (await (await refresh(second, stolen)).json()) as { refresh_token: string };
    const third = (await (await refresh(first, second1.refresh_token)).json()) as { refresh_token: string };
    expect(third.refresh_token).toBeTruthy();

    const reused = await refresh(second, stolen);
    expect(reused.status).toBe(400);
    expect(await reused.json()).toMatchObject({ code: "refresh_token_already_used" });
    expect((await refresh(first, third.refresh_token)).status).toBe(400);
  });

  it("finishes a Google sign-in on the other process than the one that started it, once", async () => {
    const started = await fetch(
      `${first.url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(first.url)}`,
      {
        redirect: "manual",
      },
    );
    expect(started.status).toBe(302);
    const cookie = started.headers.get("set-cookie")!.split(";")[0];
    const approved = await fetch(started.headers.get("location")!, { redirect: "manual" });
    const callback = new URL(approved.headers.get("location")!);
    expect(callback.searchParams.get("state")).toBeTruthy();

    // The balancer sends the browser's return to the second process.
    const onSecond = `${second.url}${callback.pathname}${callback.search}`;
    const finished = await fetch(onSecond, { redirect: "manual", headers: { Cookie: cookie } });
    const landing = new URL(finished.headers.get("location")!);
    const fragment = new URLSearchParams(landing.hash.slice(1));
    expect(fragment.get("error_description")).toBeNull();
    const accessToken = fragment.get("access_token")!;
    const user = await fetch(`${first.url}/auth/v1/user`, {
      headers: { apikey: KEY, Authorization: `Bearer ${accessToken}` },
    });
    expect(await user.json()).toMatchObject({ email: "ada.lovelace@example.org" });

    // The state is spent for both processes.
    const replayed = await fetch(`${first.url}${callback.pathname}${callback.search}`, {
      redirect: "manual",
      headers: { Cookie: cookie },
    });
    expect(replayed.headers.get("location")).toContain("error_code=bad_oauth_state");
  });
});

describe("two sync services on one PostgreSQL database share the mail budget", () => {
  let one: SyncService;
  let other: SyncService;

  beforeAll(async () => {
    [one, other] = await startPair({
      client_address_header: "X-Forwarded-For",
      trusted_proxy_hops: 1,
      rate_limits: { email_interval_seconds: 0, mails_per_hour: 100, mails_per_hour_per_client: 3 },
    });
  }, 60_000);

  afterAll(async () => {
    await one?.stop();
    await other?.stop();
  });

  const askCode = (service: SyncService, email: string, client: string) =>
    fetch(`${service.url}/auth/v1/otp`, {
      method: "POST",
      headers: { apikey: KEY, "Content-Type": "application/json", "X-Forwarded-For": client },
      body: JSON.stringify({ email }),
    });

  it("counts a client's codes on either process against one budget", async () => {
    const statuses = [];
    for (const [index, service] of [one, other, one, other].entries())
      statuses.push((await askCode(service, `budget${index}@example.org`, "198.51.100.7")).status);
    expect(statuses).toEqual([200, 200, 200, 429]);
    // Another client still has its own.
    expect((await askCode(other, "budget9@example.org", "198.51.100.8")).status).toBe(200);
  });
});
