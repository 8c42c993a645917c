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
  const client = createClient(settings.url, settings.anonKey, {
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
  tableAccess.set(client, { settings, fetch: overrides.fetch ?? ((input, init) => fetch(input, init)) });
  return client;
}

const tableAccess = new WeakMap<SyncClient, { settings: SyncSettings; fetch: typeof fetch }>();

/** What a table request gives back, as the client's own queries do: rows or an error, and the status. */
export type TableAnswer = {
  data: unknown;
  error: { message?: unknown; code?: unknown } | null;
  status: number;
};

/**
 * Sends `body`, a JSON text made by the caller, to `table` as the client's own queries would
 * (the publishable key, the session's access token, the "public" schema). The client turns every
 * body into text itself, value by value; a caller that already holds the text of a large document
 * sends it as it is. A network failure (also one while the answer arrives) is an error with
 * status 0, as with the client.
 */
export async function sendTableText(
  client: SyncClient,
  method: "PATCH" | "POST",
  table: string,
  query: URLSearchParams,
  body: string,
  prefer: string,
): Promise<TableAnswer> {
  const access = tableAccess.get(client);
  if (!access) throw new Error("This sync client was not made by createSyncClient");
  const { data: session } = await client.auth.getSession();
  const { url, anonKey } = access.settings;
  let answer: Response;
  let text: string;
  try {
    answer = await access.fetch(`${url.replace(/\/+$/, "")}/rest/v1/${table}?${query}`, {
      method,
      headers: {
        apikey: anonKey,
        Authorization: `Bearer ${session.session?.access_token ?? anonKey}`,
        "Content-Profile": "public",
        "Content-Type": "application/json",
        Prefer: prefer,
      },
      body,
    });
    text = await answer.text();
  } catch (failure) {
    const { name, message } = (failure ?? {}) as { name?: unknown; message?: unknown };
    return {
      data: null,
      error: { message: `${String(name ?? "FetchError")}: ${String(message)}` },
      status: 0,
    };
  }
  let parsed: unknown = null;
  try {
    parsed = text ? JSON.parse(text) : null;
  } catch {
    parsed = null;
  }
  if (answer.ok) return { data: parsed, error: null, status: answer.status };
  const error = parsed !== null && typeof parsed === "object" ? (parsed as TableAnswer["error"]) : {};
  return { data: null, error: error ?? {}, status: answer.status };
}

let instance: SyncClient | undefined;

/** The client of this run, created on first use. Throws when the build has no sync settings. */
export function syncClient(): SyncClient {
  instance ??= createSyncClient(buildSyncSettings());
  return instance;
}
