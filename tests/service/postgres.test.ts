import { randomBytes } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makeClient, MemoryStorage } from "./client";
import { startPostgres, type PostgresCluster } from "./postgres";
import { startSyncService, type SyncService } from "./startService";

// Two service processes on one PostgreSQL database, as behind a load balancer: the official
// client moves between them and sees one service.

let cluster: PostgresCluster;
let first: SyncService;
let second: SyncService;

beforeAll(async () => {
  cluster = startPostgres();
  const database = cluster.newDatabase();
  const shared = {
    database,
    jwt_secret: randomBytes(48).toString("base64url"),
    publishable_keys: ["sb_publishable_shared-by-both-processes-0123"],
    refresh_reuse_interval_seconds: 0,
  };
  first = await startSyncService({ settings: shared });
  second = await startSyncService({ settings: shared });
}, 60_000);

afterAll(async () => {
  await first?.stop();
  await second?.stop();
  cluster?.stop();
});

const KEY = "sb_publishable_shared-by-both-processes-0123";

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
});
