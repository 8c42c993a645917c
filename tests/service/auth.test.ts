import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { claimsOf, makeClient, MemoryStorage, signIn, STORAGE_KEY } from "./client";
import { startSyncService, type SyncService } from "./startService";

let service: SyncService;

beforeAll(async () => {
  service = await startSyncService({ settings: { refresh_reuse_interval_seconds: 0 } });
});
afterAll(async () => {
  await service?.stop();
});

const refused = { message: "Token has expired or is invalid", code: "otp_expired", status: 403 };

describe("signing in with an e-mailed code", () => {
  it("stores the session under the project's key, with the user's id and address", async () => {
    const { storage, session } = await signIn(service, "  Ada@Example.ORG ");
    const stored = JSON.parse(storage.getItem(STORAGE_KEY) ?? "null");
    expect(stored).toMatchObject({
      access_token: session.access_token,
      refresh_token: session.refresh_token,
      token_type: "bearer",
      expires_in: 3600,
      user: { email: "ada@example.org", aud: "authenticated", role: "authenticated" },
    });
    expect(stored.expires_at).toBeGreaterThan(Date.now() / 1000 + 3500);
    expect(claimsOf(session.access_token)).toMatchObject({
      sub: session.user.id,
      aud: "authenticated",
      role: "authenticated",
      email: "ada@example.org",
      iss: `${service.url}/auth/v1`,
    });
    // The second sign-in of the same address is the same user.
    const again = await signIn(service, "ada@example.org");
    expect(again.session.user.id).toBe(session.user.id);
  });

  type Attempt = (email: string, code: string) => Promise<{ email: string; token: string }>;
  it.each<[string, Attempt]>([
    ["a wrong code", async (email, code) => ({ email, token: code === "000000" ? "111111" : "000000" })],
    [
      "a code already used",
      async (email, code) => {
        const first = await makeClient(service).auth.verifyOtp({ email, token: code, type: "email" });
        expect(first.error).toBeNull();
        return { email, token: code };
      },
    ],
    ["the right code for another address", async (email, code) => ({ email: `other-${email}`, token: code })],
  ])("refuses %s with the one answer that reveals nothing", async (_, attempt) => {
    const email = `user${Math.random().toString(36).slice(2)}@example.org`;
    const client = makeClient(service);
    await client.auth.signInWithOtp({ email });
    const tried = await attempt(email, (await service.mailbox(email)) ?? "");
    const { data, error } = await client.auth.verifyOtp({ ...tried, type: "email" });
    expect(data.session).toBeNull();
    expect(error).toMatchObject(refused);
  });

  it("kills a code after five wrong tries and replaces it with the next one sent", async () => {
    const email = "tries@example.org";
    const client = makeClient(service);
    await client.auth.signInWithOtp({ email });
    const first = (await service.mailbox(email)) ?? "";
    const wrong = first === "999999" ? "888888" : "999999";
    for (let attempt = 0; attempt < 5; attempt++) {
      expect((await client.auth.verifyOtp({ email, token: wrong, type: "email" })).error).toMatchObject(
        refused,
      );
    }
    expect((await client.auth.verifyOtp({ email, token: first, type: "email" })).error).toMatchObject(
      refused,
    );

    await client.auth.signInWithOtp({ email });
    await client.auth.signInWithOtp({ email });
    const codes = await fetch(`${service.url}/dev/mailbox?email=${email}`).then((r) => r.json());
    const [older, newest] = (codes.messages as { code: string }[]).slice(-2).map((m) => m.code);
    if (older !== newest) {
      expect((await client.auth.verifyOtp({ email, token: older, type: "email" })).error).toMatchObject(
        refused,
      );
    }
    expect((await client.auth.verifyOtp({ email, token: newest, type: "email" })).error).toBeNull();
  });

  it.each([
    ["", 400, "validation_failed", "An email address is required"],
    ["not-an-address", 400, "validation_failed", "Unable to validate email address: invalid format"],
    [
      "x'; DROP TABLE users;--@example.org",
      400,
      "validation_failed",
      "Unable to validate email address: invalid format",
    ],
  ])("refuses to send a code to %j", async (email, status, code, message) => {
    const { error } = await makeClient(service).auth.signInWithOtp({ email });
    expect(error).toMatchObject({ status, code, message });
  });

  it("refuses an expired code", async () => {
    const short = await startSyncService({ settings: { otp_lifetime_seconds: 1 } });
    try {
      const client = makeClient(short);
      await client.auth.signInWithOtp({ email: "late@example.org" });
      const code = (await short.mailbox("late@example.org")) ?? "";
      await new Promise((wake) => setTimeout(wake, 1500));
      const { error } = await client.auth.verifyOtp({
        email: "late@example.org",
        token: code,
        type: "email",
      });
      expect(error).toMatchObject(refused);
    } finally {
      await short.stop();
    }
  });

  it("makes an address wait between codes, with the service's message", async () => {
    const strict = await startSyncService({ settings: { rate_limits: { email_interval_seconds: 60 } } });
    try {
      const client = makeClient(strict);
      expect((await client.auth.signInWithOtp({ email: "wait@example.org" })).error).toBeNull();
      const { error } = await client.auth.signInWithOtp({ email: "wait@example.org" });
      expect(error).toMatchObject({ status: 429, code: "over_email_send_rate_limit" });
      expect(error?.message).toMatch(
        /^For security purposes, you can only request this after (59|60) seconds\.$/,
      );
    } finally {
      await strict.stop();
    }
  });
});

describe("refreshing the session", () => {
  it("rotates the refresh token and keeps the user", async () => {
    const { client, storage, session } = await signIn(service, "refresh@example.org");
    const { data, error } = await client.auth.refreshSession();
    expect(error).toBeNull();
    expect(data.session?.refresh_token).not.toBe(session.refresh_token);
    expect(data.session?.user.id).toBe(session.user.id);
    expect(JSON.parse(storage.getItem(STORAGE_KEY) ?? "{}").refresh_token).toBe(data.session?.refresh_token);
  });

  it("refuses an unknown refresh token and drops nothing else", async () => {
    const { error } = await makeClient(service).auth.refreshSession({
      refresh_token: "unknown-refresh-token",
    });
    expect(error).toMatchObject({
      status: 400,
      code: "refresh_token_not_found",
      message: "Invalid Refresh Token: Refresh Token Not Found",
    });
  });

  it("gives a client that lost its last answer the same successor again", async () => {
    const { session } = await signIn(service, "retry@example.org");
    const first = await makeClient(service).auth.refreshSession({ refresh_token: session.refresh_token });
    const second = await makeClient(service).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(second.error).toBeNull();
    expect(second.data.session?.refresh_token).toBe(first.data.session?.refresh_token);
  });

  it("lets two tabs refresh the same token at once", async () => {
    const { session } = await signIn(service, "tabs@example.org");
    const results = await Promise.all(
      [0, 1].map(() => makeClient(service).auth.refreshSession({ refresh_token: session.refresh_token })),
    );
    expect(results.map((result) => result.error)).toEqual([null, null]);
    expect(results[0].data.session?.refresh_token).toBe(results[1].data.session?.refresh_token);
  });

  it("ends the whole session when an old token comes back", async () => {
    const { session } = await signIn(service, "stolen@example.org");
    const b = await makeClient(service).auth.refreshSession({ refresh_token: session.refresh_token });
    const c = await makeClient(service).auth.refreshSession({ refresh_token: b.data.session!.refresh_token });
    expect(c.error).toBeNull();
    const reused = await makeClient(service).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(reused.error).toMatchObject({
      status: 400,
      code: "refresh_token_already_used",
      message: "Invalid Refresh Token: Already Used",
    });
    const current = await makeClient(service).auth.refreshSession({
      refresh_token: c.data.session!.refresh_token,
    });
    expect(current.error).toMatchObject({ status: 400, code: "refresh_token_not_found" });
    // The client reports a session the service no longer knows as missing.
    const user = await makeClient(service).auth.getUser(c.data.session!.access_token);
    expect(user.error?.name).toBe("AuthSessionMissingError");
  });
});

describe("signing out", () => {
  it("removes the stored session and kills its tokens", async () => {
    const { client, storage, session } = await signIn(service, "leave@example.org");
    const { error } = await client.auth.signOut();
    expect(error).toBeNull();
    expect(storage.getItem(STORAGE_KEY)).toBeNull();
    const refresh = await makeClient(service).auth.refreshSession({ refresh_token: session.refresh_token });
    expect(refresh.error).toMatchObject({ status: 400, code: "refresh_token_not_found" });
    const user = await fetch(`${service.url}/auth/v1/user`, {
      headers: {
        apikey: service.anonKey,
        Authorization: `Bearer ${session.access_token}`,
        "X-Supabase-Api-Version": "2024-01-01",
      },
    });
    expect(user.status).toBe(403);
    expect(await user.json()).toEqual({
      code: "session_not_found",
      message: "Session from session_id claim in JWT does not exist",
    });
    expect((await makeClient(service).auth.getUser(session.access_token)).error?.name).toBe(
      "AuthSessionMissingError",
    );
  });

  it.each([
    ["global", [false, false]],
    ["local", [false, true]],
    ["others", [true, false]],
  ] as const)("with scope %s ends the right sessions", async (scope, [thisAlive, otherAlive]) => {
    const email = `scope-${scope}@example.org`;
    const here = await signIn(service, email);
    const there = await signIn(service, email);
    expect((await here.client.auth.signOut({ scope })).error).toBeNull();
    const alive = async (accessToken: string) => !(await makeClient(service).auth.getUser(accessToken)).error;
    expect([await alive(here.session.access_token), await alive(there.session.access_token)]).toEqual([
      thisAlive,
      otherAlive,
    ]);
  });

  it("answers /user with the signed-in user", async () => {
    const { session } = await signIn(service, "who@example.org");
    const { data, error } = await makeClient(service).auth.getUser(session.access_token);
    expect(error).toBeNull();
    expect(data.user).toMatchObject({ id: session.user.id, email: "who@example.org" });
    expect(data.user?.app_metadata).toEqual({ provider: "email", providers: ["email"] });
  });
});

it("keeps a session across a restart of the client", async () => {
  const { storage, session } = await signIn(service, "restart@example.org");
  const { data } = await makeClient(service, storage).auth.getSession();
  expect(data.session?.user.id).toBe(session.user.id);
  expect(new MemoryStorage().getItem(STORAGE_KEY)).toBeNull();
});
