// The state document and its companions in the planner's IndexedDB database.
import { toDateKey } from "./calendar";
import { now } from "./clock";
import { asError, BACKUP_TEXTS, BACKUPS, DOCUMENTS, request, transact } from "./database";
import {
  deleteDatabaseText,
  loadStoredText,
  platformStorage,
  STATE_KEY,
  writeDatabaseText,
  type Backing,
} from "./migration";
import { normalizeState } from "./normalize";
import { makeDefaultState } from "./state";
import type { AppState } from "./types";

export { STATE_KEY, type KeyValueStorage } from "./migration";

/** The outcome of a write: the store may refuse it (quota exhausted, storage unavailable). */
export type StoreResult = { ok: true } | { ok: false; error: Error };

const OK: StoreResult = { ok: true };

function refused(error: unknown): StoreResult {
  return { ok: false, error: asError(error) };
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

/** Whether a document holds anything worth a backup (feature switches alone are not). */
export function holdsContent(doc: AppState): boolean {
  return (
    doc.onboarding !== null ||
    doc.tasks.length > 0 ||
    doc.vantresses.length > 0 ||
    doc.objectives.length > 0 ||
    doc.thoughts.length > 0
  );
}

// Where this run keeps the local-mode document: the database, unless the last load found it
// unusable and stayed with local storage.
let backing: Backing = "database";

/**
 * The local-mode document, normalized. Never fails: no document, empty or unreadable text, or a
 * store that cannot be read all give the default document. Loading never writes the document;
 * at the first start with the database it moves the document there from local storage, and
 * text that cannot be read is kept aside once before anything can write over it.
 */
export async function loadLocalState(): Promise<AppState> {
  const stored = await loadStoredText(async (stale) => {
    const doc = decodeState(stale);
    return doc ? (await addBackup("replaced", doc)).ok : (await keepUnreadableText(stale)).ok;
  });
  backing = stored.backing;
  if (!stored.text) return makeDefaultState();
  const doc = decodeState(stored.text);
  if (doc) return doc;
  await keepUnreadableText(stored.text);
  return makeDefaultState();
}

/** Writes the whole document. A refused write is returned, never thrown. */
export async function saveLocalState(doc: AppState): Promise<StoreResult> {
  try {
    const text = encodeState(doc);
    if (backing === "local-storage") platformStorage().setItem(STATE_KEY, text);
    else await writeDatabaseText(text);
    return OK;
  } catch (error) {
    return refused(error);
  }
}

/** Removes the local-mode document; nothing else is touched. */
export async function clearLocalState(): Promise<StoreResult> {
  try {
    if (backing === "database") await deleteDatabaseText();
    // A copy left in local storage would otherwise come back at the next start.
    platformStorage().removeItem(STATE_KEY);
    return OK;
  } catch (error) {
    // Without local storage there is no copy there to remove.
    if (backing === "database" && !(globalThis as { localStorage?: unknown }).localStorage) return OK;
    return refused(error);
  }
}

const UNREADABLE = "unreadable";

/** Stored text that could not be read as a document, with when it was kept aside. */
export type UnreadableText = { text: string; keptAt: string };

/** Keeps `text` aside, unless text was kept aside before: the first one is never replaced. */
export async function keepUnreadableText(text: string): Promise<StoreResult> {
  try {
    await transact([DOCUMENTS], "readwrite", async (tx) => {
      const documents = tx.objectStore(DOCUMENTS);
      if ((await request(documents.getKey(UNREADABLE))) !== undefined) return;
      const record: UnreadableText = { text, keptAt: now().toISOString() };
      await request(documents.put(record, UNREADABLE));
    });
    return OK;
  } catch (error) {
    return refused(error);
  }
}

/** The text kept aside because it could not be read; null when there is none. */
export async function loadUnreadableText(): Promise<UnreadableText | null> {
  try {
    const record = await transact([DOCUMENTS], "readonly", (tx) =>
      request<UnreadableText | undefined>(tx.objectStore(DOCUMENTS).get(UNREADABLE)),
    );
    return record && typeof record.text === "string" ? record : null;
  } catch {
    return null;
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
    createdAt: now().toISOString(),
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

// The local day of the newest daily copy, once known: saves the look-up on every change.
let dailyTakenOn: string | null = null;

/**
 * Before the first change of a day: keeps a copy of `doc` (the document as stored before that
 * change) unless a daily copy was already taken today or the document holds nothing.
 */
export async function addDailyBackupIfDue(doc: AppState): Promise<StoreResult> {
  const today = toDateKey(now());
  if (dailyTakenOn === today) return OK;
  const newestDaily = (await listBackups()).find((backup) => backup.reason === "daily");
  if (newestDaily && toDateKey(new Date(newestDaily.createdAt)) === today) {
    dailyTakenOn = today;
    return OK;
  }
  if (!holdsContent(doc)) return OK;
  const result = await addBackup("daily", doc);
  if (result.ok) dailyTakenOn = today;
  return result;
}

/** Forgets what this run learnt about the database (tests start each case on a fresh one). */
export function forgetStoreState(): void {
  dailyTakenOn = null;
  backing = "database";
}
