// The state document in the window's persistent local storage, under one key.
import { normalizeState } from "./normalize";
import { makeDefaultState } from "./state";
import type { AppState } from "./types";

export const STATE_KEY = "tavroa_state";

/** The part of the Web Storage interface the store uses. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The outcome of a write: the store may refuse it (quota exhausted, storage unavailable). */
export type StoreResult = { ok: true } | { ok: false; error: Error };

function platformStorage(): KeyValueStorage {
  // Reading `localStorage` itself throws where storage is disabled.
  const storage = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
  if (!storage) throw new Error("Local storage is not available");
  return storage;
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

/**
 * The stored document, normalized. Never fails: no key, empty or unreadable text, or storage
 * that cannot be read all give the default document. Loading never writes.
 */
export function loadLocalState(storage?: KeyValueStorage): AppState {
  let text: string | null;
  try {
    text = (storage ?? platformStorage()).getItem(STATE_KEY);
  } catch {
    return makeDefaultState();
  }
  if (!text) return makeDefaultState();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return makeDefaultState();
  }
  return normalizeState(parsed);
}

/**
 * Writes the whole document as compact JSON (fields holding undefined are left out). A refused
 * write is returned, not thrown, so the caller can report it and keep showing what it had.
 */
export function saveLocalState(doc: AppState, storage?: KeyValueStorage): StoreResult {
  try {
    (storage ?? platformStorage()).setItem(STATE_KEY, JSON.stringify(doc));
    return { ok: true };
  } catch (error) {
    return { ok: false, error: asError(error) };
  }
}

/** Removes the stored document; every other key stays. */
export function clearLocalState(storage?: KeyValueStorage): StoreResult {
  try {
    (storage ?? platformStorage()).removeItem(STATE_KEY);
    return { ok: true };
  } catch (error) {
    return { ok: false, error: asError(error) };
  }
}
