// The two build settings of the sync service, apart from its client so that a planner running in
// local mode can read them without loading the client's code.

export type SyncSettings = { url: string; anonKey: string };

/** The settings the interface was built with; empty text when the build has none. */
export function buildSyncSettings(): SyncSettings {
  return {
    url: import.meta.env.SUPABASE_URL ?? "",
    anonKey: import.meta.env.SUPABASE_ANON_KEY ?? "",
  };
}

/** Whether this build can sync at all: both settings were given when it was built. */
export function syncConfigured(settings: SyncSettings = buildSyncSettings()): boolean {
  return settings.url.trim() !== "" && settings.anonKey.trim() !== "";
}
