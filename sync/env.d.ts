/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Base URL of the sync service; empty in a build without sync. */
  readonly SUPABASE_URL?: string;
  /** The service's publishable client key; empty in a build without sync. */
  readonly SUPABASE_ANON_KEY?: string;
}
