import { createClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { claimsOf, makeClient, signIn, signToken } from "./client";
import { startSyncService, type SyncService } from "./startService";

let service: SyncService;

beforeAll(async () => {
  service = await startSyncService();
});
afterAll(async () => {
  await service?.stop();
});

const read = (client: ReturnType<typeof makeClient>, userId: string) =>
  client.from("app_state").select("state,updated_at").eq("user_id", userId);

describe("the app_state table through the official client", () => {
  it("reads no row as an empty list, null, or PGRST116 as each mode asks", async () => {
    const { client, session } = await signIn(service, "empty@example.org");
    const plain = await read(client, session.user.id);
    expect(plain).toMatchObject({ data: [], error: null, status: 200 });
    const maybe = await read(client, session.user.id).maybeSingle();
    expect(maybe).toMatchObject({ data: null, error: null, status: 200 });
    const single = await read(client, session.user.id).single();
    expect(single.status).toBe(406);
    expect(single.error).toMatchObject({ code: "PGRST116", details: "The result contains 0 rows" });
  });

  it("inserts (201), then updates (200), and returns the document and time exactly as sent", async () => {
    const { client, session } = await signIn(service, "writer@example.org");
    const first = { tasks: [{ id: "a1", title: 'Café ☕ "quoted"', done: false }], version: 3 };
    const inserted = await client
      .from("app_state")
      .upsert({ user_id: session.user.id, state: first, updated_at: "2025-03-04T09:15:02.318Z" });
    expect(inserted).toMatchObject({ error: null, status: 201, data: null });

    const second = { tasks: [], weekly: { theme: "Rest", intentions: ["a", "b"] }, n: 1.5 };
    const updated = await client
      .from("app_state")
      .upsert({ user_id: session.user.id, state: second, updated_at: "2025-03-04T09:16:00.000Z" });
    expect(updated).toMatchObject({ error: null, status: 200 });

    const row = await read(client, session.user.id).single();
    expect(row.data).toEqual({ state: second, updated_at: "2025-03-04T09:16:00.000Z" });
    const rows = await read(client, session.user.id);
    expect(rows.data).toHaveLength(1);
  });

  it("keeps the last of two writes in flight at once", async () => {
    const { client, session } = await signIn(service, "racer@example.org");
    const write = (n: number) =>
      client.from("app_state").upsert({ user_id: session.user.id, state: { n }, updated_at: `t${n}` });
    await write(1);
    await write(2);
    const { data } = await read(client, session.user.id).single();
    expect(data).toEqual({ state: { n: 2 }, updated_at: "t2" });
  });

  it("lets a user neither read nor write another user's row", async () => {
    const a = await signIn(service, "alice@example.org");
    const b = await signIn(service, "bob@example.org");
    await b.client
      .from("app_state")
      .upsert({ user_id: b.session.user.id, state: { mine: "b" }, updated_at: "x" });

    expect(await read(a.client, b.session.user.id)).toMatchObject({ data: [], status: 200 });
    const write = await a.client
      .from("app_state")
      .upsert({ user_id: b.session.user.id, state: { stolen: true }, updated_at: "y" });
    expect(write.status).toBe(403);
    expect(write.error).toMatchObject({
      code: "42501",
      message: 'new row violates row-level security policy for table "app_state"',
    });
    expect((await read(b.client, b.session.user.id).single()).data).toEqual({
      state: { mine: "b" },
      updated_at: "x",
    });
  });

  it("gives a signed-out caller nothing", async () => {
    const { session } = await signIn(service, "owner@example.org");
    const anonymous = makeClient(service);
    const select = await read(anonymous, session.user.id);
    expect(select.status).toBe(401);
    expect(select.error).toMatchObject({ code: "42501", message: "permission denied for table app_state" });
    const write = await anonymous
      .from("app_state")
      .upsert({ user_id: session.user.id, state: {}, updated_at: "z" });
    expect(write.status).toBe(401);
    expect(write.error?.code).toBe("42501");
  });

  it("answers an expired access token with 401 PGRST303 and the WWW-Authenticate header", async () => {
    const { session } = await signIn(service, "expired@example.org");
    const claims = { ...claimsOf(session.access_token), exp: Math.floor(Date.now() / 1000) - 60 };
    const expired = signToken(claims, service.jwtSecret);
    const client = createClient(service.url, service.anonKey, {
      accessToken: async () => expired,
      realtime: { transport: class {} as never },
    });
    const result = await read(client, session.user.id);
    expect(result.status).toBe(401);
    expect(result.error).toMatchObject({ code: "PGRST303", message: "JWT expired" });

    const raw = await fetch(`${service.url}/rest/v1/app_state?select=state`, {
      headers: { apikey: service.anonKey, Authorization: `Bearer ${expired}` },
    });
    expect(raw.headers.get("www-authenticate")).toBe(
      'Bearer error="invalid_token", error_description="JWT expired"',
    );
  });

  it.each([
    [
      "a non-uuid user id",
      { user_id: "'; DROP TABLE app_state;--", state: {}, updated_at: "t" },
      400,
      "22P02",
    ],
    ["an unknown column", { user_id: "SELF", state: {}, updated_at: "t", owner: "x" }, 400, "PGRST204"],
    ["a null document", { user_id: "SELF", state: null, updated_at: "t" }, 400, "23502"],
  ])("refuses %s and leaves the row alone", async (_, body, status, code) => {
    const { client, session } = await signIn(service, `bad-${code}@example.org`);
    await client.from("app_state").upsert({ user_id: session.user.id, state: { kept: 1 }, updated_at: "t0" });
    const row = JSON.parse(JSON.stringify(body).replace("SELF", session.user.id));
    const result = await client.from("app_state").upsert(row);
    expect(result.status).toBe(status);
    expect(result.error?.code).toBe(code);
    expect((await read(client, session.user.id).single()).data).toEqual({
      state: { kept: 1 },
      updated_at: "t0",
    });
  });
});
