import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { createHmac } from "node:crypto";
import type { SyncService } from "./startService";

// The official client as the planner creates it, with an in-memory store in place of
// localStorage so a test can look at the stored session.

export class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

// Node 20 has no WebSocket; realtime is never used, so any class will do.
class NoSocket {}

export const STORAGE_KEY = "sb-127-auth-token";

export function makeClient(service: SyncService, storage = new MemoryStorage()): SupabaseClient {
  return createClient(service.url, service.anonKey, {
    auth: { storage, persistSession: true, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: NoSocket as never },
  });
}

export async function signIn(service: SyncService, email: string) {
  const storage = new MemoryStorage();
  const client = makeClient(service, storage);
  const sent = await client.auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
  if (sent.error) throw sent.error;
  const token = await service.mailbox(email.trim().toLowerCase());
  const verified = await client.auth.verifyOtp({ email, token: token ?? "", type: "email" });
  if (verified.error || !verified.data.session) throw verified.error ?? new Error("no session");
  return { client, storage, session: verified.data.session as Session };
}

/** An HS256 token signed with the service's secret, for expired and forged cases. */
export function signToken(
  claims: Record<string, unknown>,
  secret: string,
  header: Record<string, unknown> = { alg: "HS256", typ: "JWT" },
) {
  const encode = (value: unknown) => Buffer.from(JSON.stringify(value)).toString("base64url");
  const input = `${encode(header)}.${encode(claims)}`;
  return `${input}.${createHmac("sha256", secret).update(input).digest("base64url")}`;
}

export function claimsOf(accessToken: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(accessToken.split(".")[1], "base64url").toString()) as Record<
    string,
    unknown
  >;
}
