import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { signIn, signToken, claimsOf } from "./client";
import { startSyncService, type SyncService } from "./startService";

// Hostile and malformed requests through the real socket: each gets its documented answer, with
// the CORS headers, and the database is unchanged.

const ORIGIN = "http://planner.test";
let service: SyncService;

beforeAll(async () => {
  service = await startSyncService({ origins: [ORIGIN] });
});
afterAll(async () => {
  await service?.stop();
});

function rowCount() {
  return execFileSync("sqlite3", [service.databasePath, "SELECT count(*) FROM app_state"]).toString().trim();
}

async function call(path: string, init: RequestInit & { key?: string | null } = {}) {
  const headers = new Headers(init.headers);
  if (init.key !== null) headers.set("apikey", init.key ?? service.anonKey);
  headers.set("Origin", ORIGIN);
  headers.set("X-Supabase-Api-Version", "2024-01-01");
  const response = await fetch(`${service.url}${path}`, { ...init, headers });
  const text = await response.text();
  expect(response.headers.get("access-control-allow-origin"), `${path} CORS`).toBe(ORIGIN);
  let body: unknown = text;
  try {
    body = JSON.parse(text);
  } catch {
    // not JSON
  }
  return { status: response.status, body, headers: response.headers };
}

describe("the gateway", () => {
  it.each([
    ["no key", null, "No API key found in request"],
    ["a wrong key", "sb_publishable_notthekeynotthekeynotthekeynott", "Invalid API key"],
  ])("refuses %s with 401 on auth and table routes", async (_, key, message) => {
    for (const path of ["/auth/v1/user", "/auth/v1/otp", "/rest/v1/app_state"]) {
      const answer = await call(path, { key, method: path.endsWith("otp") ? "POST" : "GET" });
      expect(answer.status).toBe(401);
      expect(answer.body).toMatchObject({ message });
    }
  });

  it.each([
    ["GET", "/auth/v1/user", "apikey,authorization,x-client-info,x-supabase-api-version"],
    ["POST", "/auth/v1/token", "apikey,authorization,content-type,x-client-info,x-supabase-api-version"],
    ["GET", "/rest/v1/app_state", "accept-profile,apikey,authorization,x-client-info"],
    ["POST", "/rest/v1/app_state", "apikey,authorization,content-profile,content-type,prefer,x-client-info"],
  ])("answers the preflight of %s %s without a key", async (method, path, requested) => {
    const response = await fetch(`${service.url}${path}`, {
      method: "OPTIONS",
      headers: {
        Origin: ORIGIN,
        "Access-Control-Request-Method": method,
        "Access-Control-Request-Headers": requested,
      },
    });
    expect(response.status).toBe(204);
    expect(response.headers.get("access-control-allow-origin")).toBe(ORIGIN);
    expect(response.headers.get("access-control-allow-headers")).toBe(requested);
    expect(response.headers.get("access-control-allow-methods")).toContain(method);
  });

  it("refuses an auth body over 1 MiB and a table body over 16 MiB with 413, storing nothing", async () => {
    const otp = await call("/auth/v1/otp", {
      method: "POST",
      body: JSON.stringify({ email: "x".repeat(1024 * 1024) }),
    });
    expect(otp.status).toBe(413);
    const { session } = await signIn(service, "huge@example.org");
    const body = JSON.stringify({
      user_id: session.user.id,
      state: { blob: "x".repeat(16 * 1024 * 1024) },
      updated_at: "t",
    });
    const answer = await call("/rest/v1/app_state", {
      method: "POST",
      body,
      headers: { Authorization: `Bearer ${session.access_token}`, "Content-Type": "application/json" },
    });
    expect(answer.status).toBe(413);
    expect(rowCount()).toBe("0");
  });

  it.each([
    ["POST", "/auth/v1/otp", "{not json", 400, "bad_json"],
    ["POST", "/auth/v1/otp", '{"email":42}', 400, "validation_failed"],
    [
      "POST",
      "/auth/v1/verify",
      '{"email":"a@x.org","token":123456,"type":"email"}',
      400,
      "validation_failed",
    ],
    ["POST", "/auth/v1/verify", '{"email":"a@x.org","token":"1","type":"sms"}', 400, "validation_failed"],
    ["POST", "/auth/v1/token?grant_type=refresh_token", '{"refresh_token":["x"]}', 400, "validation_failed"],
    ["POST", "/auth/v1/token?grant_type=password", '{"email":"a@x.org"}', 400, "validation_failed"],
    ["GET", "/auth/v1/nothing", "", 404, "not_found"],
    ["DELETE", "/auth/v1/user", "", 405, "method_not_allowed"],
  ])("answers %s %s %s with %i %s", async (method, path, body, status, code) => {
    const answer = await call(path, { method, body: body || undefined });
    expect(answer.status).toBe(status);
    expect(answer.body).toMatchObject({ code });
  });

  it.each([
    ["an unknown table", "GET", "/rest/v1/users?select=*", 404, "PGRST205"],
    ["an unknown column", "GET", "/rest/v1/app_state?select=password", 400, "42703"],
    ["a SQL-looking filter", "GET", "/rest/v1/app_state?user_id=eq.1%27%20OR%201%3D1--", 400, "22P02"],
    ["another schema", "GET", "/rest/v1/app_state", 406, "PGRST106"],
    ["a delete", "DELETE", "/rest/v1/app_state?user_id=eq.x", 405, "PGRST117"],
  ])("answers %s on the table with its PostgREST error", async (name, method, path, status, code) => {
    const { session } = await signIn(service, "probe@example.org");
    const headers: Record<string, string> = { Authorization: `Bearer ${session.access_token}` };
    if (name === "another schema") headers["Accept-Profile"] = "auth";
    const answer = await call(path, { method, headers });
    expect(answer.status).toBe(status);
    expect(answer.body).toMatchObject({ code });
  });

  it("refuses forged and broken tokens on /user and on the table", async () => {
    const { session } = await signIn(service, "forged@example.org");
    const claims = claimsOf(session.access_token);
    const forged = [
      signToken(claims, "another-secret-another-secret-another"),
      signToken(claims, service.jwtSecret, { alg: "none", typ: "JWT" }),
      signToken(claims, service.jwtSecret, { alg: "RS256", typ: "JWT" }),
      signToken({ ...claims, session_id: undefined }, service.jwtSecret),
      "not.a.token",
      "garbage",
    ];
    for (const token of forged) {
      const user = await call("/auth/v1/user", { headers: { Authorization: `Bearer ${token}` } });
      expect(user.status, token).toBe(403);
      expect(user.body).toMatchObject({ code: "bad_jwt" });
      const table = await call(`/rest/v1/app_state?user_id=eq.${session.user.id}`, {
        headers: { Authorization: `Bearer ${token}` },
      });
      expect(table.status, token).toBe(401);
      expect(table.body).toMatchObject({ code: "PGRST301" });
    }
    const missing = await call("/auth/v1/user");
    expect(missing).toMatchObject({ status: 401, body: { code: "no_authorization" } });
  });

  it("keeps tokens, codes and documents out of its log", async () => {
    const { client, session } = await signIn(service, "quiet@example.org");
    await client
      .from("app_state")
      .upsert({ user_id: session.user.id, state: { secret: "plan-XYZZY" }, updated_at: "t" });
    await client.auth.refreshSession();
    // The log is written out in batches, at least once a second.
    await expect.poll(() => service.log(), { timeout: 5000 }).toContain('"POST /rest/v1/app_state" 201');
    const requests = service
      .log()
      .split("\n")
      .filter((line) => line.includes('"'));
    expect(requests.some((line) => line.includes('"POST /rest/v1/app_state" 201'))).toBe(true);
    const log = requests.join("\n");
    for (const secret of [session.access_token, session.refresh_token, "plan-XYZZY", service.anonKey])
      expect(log).not.toContain(secret);
  });
});
