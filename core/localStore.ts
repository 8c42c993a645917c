// The state document and its companions in the planner's IndexedDB database.
import { asError, BACKUP_TEXTS, BACKUPS, DOCUMENTS, request, transact } from "./database";
import { normalizeState } from "./normalize";
import { makeDefaultState } from "./state";
import type { AppState } from "./types";

export const STATE_KEY = "tavroa_state";

/** The outcome of a write: the store may refuse it (quota exhausted, storage unavailable). */
export type StoreResult = { ok: true } | { ok: false; error: Error };

const OK: StoreResult = { ok: true };

function refused(error: unknown): StoreResult {
  return { ok: false, error: asError(error) };
}

/** The part of the Web Storage interface the store uses. */
export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function platformStorage(): KeyValueStorage {
  // Reading `localStorage` itself throws where storage is disabled.
  const storage = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
  if (!storage) throw new Error("Local storage is not available");
  return storage;
}

/** The stored text of a document: compact JSON, fields holding undefined left out. */
export function encodeState(doc: AppState): string {
  return JSON.stringify(doc);
}

/** The document a stored text holds, normalized; null when the text is not JSON. */
export function decodeState(text: string): AppState | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return normalizeState(parsed);
}

/**
 * The local-mode document, normalized. Never fails: no document, empty or unreadable text, or a
 * store that cannot be read all give the default document. Loading never writes the document.
 */
export async function loadLocalState(): Promise<AppState> {
  let text: string | null;
  try {
    text = platformStorage().getItem(STATE_KEY);
  } catch {
    return makeDefaultState();
  }
  if (!text) return makeDefaultState();
  return decodeState(text) ?? makeDefaultState();
}

/** Writes the whole document. A refused write is returned, never thrown. */
export async function saveLocalState(doc: AppState): Promise<StoreResult> {
  try {
    platformStorage().setItem(STATE_KEY, encodeState(doc));
    return OK;
  } catch (error) {
    return refused(error);
  }
}

/** Removes the local-mode document; nothing else is touched. */
export async function clearLocalState(): Promise<StoreResult> {
  try {
    platformStorage().removeItem(STATE_KEY);
    return OK;
  } catch (error) {
    return refused(error);
  }
}

/** Synced mode's own local copy (a separate record; never the local-mode document). */
export type SyncedCopy = {
  userId: string;
  state: AppState;
  /** The text the remote row's `updated_at` had, or will have once the pending write lands. */
  lastUpdated: string | null;
  /** True from before a remote write starts until it succeeds. */
  unconfirmed: boolean;
};

type SyncedRecord = { userId: string; text: string; lastUpdated: string | null; unconfirmed: boolean };

const SYNCED = "synced";

/** The copy kept for `userId`; null when there is none, it belongs to another user or cannot be read. */
export async function loadSyncedCopy(userId: string): Promise<SyncedCopy | null> {
  try {
    const record = await transact([DOCUMENTS], "readonly", (tx) =>
      request<SyncedRecord | undefined>(tx.objectStore(DOCUMENTS).get(SYNCED)),
    );
    if (!record || record.userId !== userId || typeof record.text !== "string") return null;
    const state = decodeState(record.text);
    if (!state) return null;
    return {
      userId,
      state,
      lastUpdated: typeof record.lastUpdated === "string" ? record.lastUpdated : null,
      unconfirmed: record.unconfirmed === true,
    };
  } catch {
    return null;
  }
}

export async function saveSyncedCopy(copy: SyncedCopy): Promise<StoreResult> {
  const record: SyncedRecord = {
    userId: copy.userId,
    text: encodeState(copy.state),
    lastUpdated: copy.lastUpdated,
    unconfirmed: copy.unconfirmed,
  };
  try {
    await transact([DOCUMENTS], "readwrite", (tx) => request(tx.objectStore(DOCUMENTS).put(record, SYNCED)));
    return OK;
  } catch (error) {
    return refused(error);
  }
}

export async function clearSyncedCopy(): Promise<StoreResult> {
  try {
    await transact([DOCUMENTS], "readwrite", (tx) => request(tx.objectStore(DOCUMENTS).delete(SYNCED)));
    return OK;
  } catch (error) {
    return refused(error);
  }
}

/** Why a backup was taken. "replaced": a synced document with unconfirmed changes gave way to a newer remote one. */
export type BackupReason = "daily" | "reset" | "import" | "onboarding" | "restore" | "replaced";
export type BackupInfo = { id: number; reason: BackupReason; createdAt: string; taskCount: number };

/** How many copies are kept: the daily ones and those taken before an event, separately. */
export const DAILY_BACKUPS_KEPT = 14;
export const EVENT_BACKUPS_KEPT = 10;

/** Keeps a copy of `doc`, then drops the oldest copies of its kind beyond what is kept. */
export async function addBackup(reason: BackupReason, doc: AppState): Promise<StoreResult> {
  const text = encodeState(doc);
  const info: Omit<BackupInfo, "id"> = {
    reason,
    createdAt: new Date().toISOString(),
    taskCount: doc.tasks.length,
  };
  try {
    await transact([BACKUPS, BACKUP_TEXTS], "readwrite", async (tx) => {
      const backups = tx.objectStore(BACKUPS);
      const texts = tx.objectStore(BACKUP_TEXTS);
      const id = (await request(backups.add(info))) as number;
      await request(texts.put(text, id));
      const all = await request<BackupInfo[]>(backups.getAll());
      const daily = reason === "daily";
      const sameKind = all.filter((backup) => (backup.reason === "daily") === daily);
      const excess = sameKind.length - (daily ? DAILY_BACKUPS_KEPT : EVENT_BACKUPS_KEPT);
      // Ids grow with time, and getAll returns them in key order: the first ones are the oldest.
      for (const old of sameKind.slice(0, Math.max(0, excess))) {
        backups.delete(old.id);
        texts.delete(old.id);
      }
    });
    return OK;
  } catch (error) {
    return refused(error);
  }
}

/** The kept copies, newest first; empty when the store cannot be read. */
export async function listBackups(): Promise<BackupInfo[]> {
  try {
    const all = await transact([BACKUPS], "readonly", (tx) =>
      request<BackupInfo[]>(tx.objectStore(BACKUPS).getAll()),
    );
    return all.reverse();
  } catch {
    return [];
  }
}

/** The document of one copy; null when it is gone or cannot be read. */
export async function loadBackup(id: number): Promise<AppState | null> {
  try {
    const text = await transact([BACKUP_TEXTS], "readonly", (tx) =>
      request<string | undefined>(tx.objectStore(BACKUP_TEXTS).get(id)),
    );
    return typeof text === "string" ? decodeState(text) : null;
  } catch {
    return null;
  }
}
