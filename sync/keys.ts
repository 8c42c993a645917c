// Storage keys of the sync controller and the sign-in gate.

/** Local storage: "1" while sync is on for this device. */
export const SYNC_ENABLED_KEY = "tavroa_sync_enabled";
/** Local storage: "1" once the first-sync step has run to its end on this device; never removed. */
export const MIGRATED_KEY = "tavroa_migrated";
/** Session storage: "1" while a Google sign-in started for opting in is under way in this window. */
export const OAUTH_PENDING_KEY = "tavroa_oauth_optin_pending";

/** Reads a key, treating storage that cannot be read as holding nothing. */
export function readKey(storage: Pick<Storage, "getItem">, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes or removes a key; a store that refuses is ignored (the flag then simply stays as it was). */
export function writeKey(
  storage: Pick<Storage, "setItem" | "removeItem">,
  key: string,
  value: string | null,
): void {
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
  } catch {
    // Storage disabled or full: nothing better to do for a one-character flag.
  }
}
