// The planner's one client of the sync service (the hosted auth and table interfaces, or a
// self-hosted vantress-sync speaking the same subset). The two settings are fixed at build time.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { buildSyncSettings, syncConfigured, type SyncSettings } from "./syncSettings";

export { buildSyncSettings, syncConfigured, type SyncSettings };

export type SyncClient = SupabaseClient;

export type SyncClientOverrides = {
  /** Replaces the platform fetch (tests). */
  fetch?: typeof fetch;
  /** Replaces the session storage (tests in Node, which has no local storage). */
  storage?: {
    getItem(key: string): string | null;
    setItem(key: string, value: string): void;
    removeItem(key: string): void;
  };
  /** A WebSocket class for the realtime part, which Node 20 needs although nothing uses it. */
  realtimeTransport?: unknown;
};

/**
 * Creates a client with the options the planner relies on: the session kept in local storage
 * under "sb-<project reference>-auth-token", refreshed automatically, taken from the address
 * after a redirect sign-in (implicit flow), and tables in the "public" schema.
 */
export function createSyncClient(settings: SyncSettings, overrides: SyncClientOverrides = {}): SyncClient {
  if (!syncConfigured(settings)) {
    throw new Error(
      "The sync service is not configured: SUPABASE_URL and SUPABASE_ANON_KEY must both be set",
    );
  }
  return createClient(settings.url, settings.anonKey, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: true,
      flowType: "implicit",
      ...(overrides.storage ? { storage: overrides.storage } : {}),
    },
    db: { schema: "public" },
    ...(overrides.fetch ? { global: { fetch: overrides.fetch } } : {}),
    ...(overrides.realtimeTransport ? { realtime: { transport: overrides.realtimeTransport as never } } : {}),
  });
}

let instance: SyncClient | undefined;

/** The client of this run, created on first use. Throws when the build has no sync settings. */
export function syncClient(): SyncClient {
  instance ??= createSyncClient(buildSyncSettings());
  return instance;
}
