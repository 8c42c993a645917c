// The one owner of the documents kept on this device: the local-mode document, synced mode's
// device state per user (the last document the row was seen to hold, this device's document and
// whether it holds unsent changes), every backup, and the text kept aside because it could not be
// read. Roots and sync call it; views never do.
//
// A document is kept as rows (recordLayout): a change writes the rows of what it changed, so the
// cost of a write follows the change, not the document. Writes of one document go one at a time;
// while one is under way only the newest waiting document is kept, and an older document is never
// written after a newer one.
import { toDateKey } from "./calendar";
import { now } from "./clock";
import { asError, BACKUP_TEXTS, BACKUPS, DOCUMENTS, request, ROWS, transact } from "./database";
import { deleteDatabaseText, loadStoredText, platformStorage, STATE_KEY, type Backing } from "./migration";
import { normalizeState } from "./normalize";
import { adoptStoredKeys, assembleRows, rowChanges, shareRecords, type RowChanges } from "./recordLayout";
import { makeDefaultState } from "./state";
import type { AppState } from "./types";

import type { BackupInfo, BackupReason, StoreResult, UnreadableText } from "./storeTypes";

export { STATE_KEY, type KeyValueStorage } from "./migration";
export type { BackupInfo, BackupReason, StoreResult, UnreadableText } from "./storeTypes";

export const STORED: StoreResult = { ok: true };

export function refused(error: unknown): StoreResult {
  return { ok: false, error: asError(error) };
}

/** The text of a whole document: compact JSON, fields holding undefined left out (exports, backups). */
export function encodeState(doc: AppState): string {
  return JSON.stringify(doc);
}

/** The document a text holds, normalized; null when the text is not JSON. */
export function decodeState(text: string): AppState | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return normalizeState(parsed);
}

/** Whether a document holds anything of the user's: a name, or any task, chart, objective or thought. */
export function holdsContent(doc: AppState): boolean {
  return (
    doc.onboarding !== null ||
    doc.tasks.length > 0 ||
    doc.vantresses.length > 0 ||
    doc.objectives.length > 0 ||
    (doc.thoughts?.length ?? 0) > 0
  );
}

/** How many copies are kept: the daily ones and those taken before an event, separately. */
export const DAILY_BACKUPS_KEPT = 14;
export const EVENT_BACKUPS_KEPT = 10;
/**
 * The day's copy is taken once changes have paused this long after the first change of the day
 * (copying a large document holds the page, so not while the user is at work)...
 */
const DAILY_BACKUP_DELAY_MS = 1000;
/** ...and at the latest this long after that first change. */
const DAILY_BACKUP_LATEST_MS = 10_000;

/**
 * Synced mode's state on this device for one user. `base` is the document the row held when this
 * device last saw it, with the row's `updated_at` as `token` (both null before the first read);
 * `local` is the document shown; `pending` says that `local` holds changes the row has not got.
 */
export type SyncedState = {
  base: AppState | null;
  token: string | null;
  local: AppState;
  pending: boolean;
};

type SyncedMeta = { token: string | null; pending: boolean; hasBase: boolean };

const LOCAL_DOCUMENT = "local-mode";
const UNREADABLE = "unreadable";
/** Where an earlier version kept synced mode's copy as one text. */
const LEGACY_SYNCED = "synced";

const syncedMetaKey = (userId: string) => `synced:${userId}`;
const syncedBase = (userId: string) => `synced-base:${userId}`;
const syncedLocal = (userId: string) => `synced-local:${userId}`;

/** The key range of one document's rows: [document, row] for every row name. */
function rowRange(document: string): IDBKeyRange {
  return IDBKeyRange.bound([document, ""], [document, []]);
}

async function readRows(tx: IDBTransaction, document: string): Promise<Map<string, string>> {
  const store = tx.objectStore(ROWS);
  const range = rowRange(document);
  const [keys, values] = await Promise.all([request(store.getAllKeys(range)), request(store.getAll(range))]);
  const rows = new Map<string, string>();
  keys.forEach((key, i) => {
    const name = (key as [string, string])[1];
    if (typeof values[i] === "string") rows.set(name, values[i] as string);
  });
  return rows;
}

function writeRows(tx: IDBTransaction, document: string, changes: RowChanges): void {
  const store = tx.objectStore(ROWS);
  for (const name of changes.remove) store.delete([document, name]);
  for (const [name, text] of changes.put) store.put(text, [document, name]);
}

function deleteRows(tx: IDBTransaction, document: string): void {
  tx.objectStore(ROWS).delete(rowRange(document));
}

/** One-at-a-time writes of the newest target; each caller learns the outcome of a write that covers its target. */
function serialWriter<T>(write: (target: T) => Promise<StoreResult>) {
  let waiting: { target: T; settle: Array<(result: StoreResult) => void> } | null = null;
  let running: Promise<void> | null = null;

  async function drain(): Promise<void> {
    while (waiting) {
      const { target, settle } = waiting;
      waiting = null;
      let result: StoreResult;
      try {
        result = await write(target);
      } catch (error) {
        result = refused(error);
      }
      for (const resolve of settle) resolve(result);
    }
    running = null;
  }

  return {
    enqueue(target: T): Promise<StoreResult> {
      return new Promise<StoreResult>((resolve) => {
        if (waiting) {
          waiting.target = target;
          waiting.settle.push(resolve);
        } else {
          waiting = { target, settle: [resolve] };
        }
        running ??= drain();
      });
    },
    idle(): Promise<void> {
      return running ?? Promise.resolve();
    },
  };
}

export type DocumentStore = ReturnType<typeof createDocumentStore>;

/**
 * The device's store. Each instance keeps what it learnt about the storage for its life: where
 * the local-mode document lives (the database, or local storage when the database cannot be used)
 * and the documents as last written, against which the next write is compared.
 */
export function createDocumentStore() {
  let backing: Backing = "database";
  // The local-mode document as stored (or as loaded), and what a write should bring it to.
  let localWritten: AppState | null = null;
  let dailyTakenOn: string | null = null;
  const syncedWritten = new Map<string, { base: AppState | null; local: AppState | null }>();

  async function keepUnreadableText(text: string): Promise<StoreResult> {
    try {
      await transact([DOCUMENTS], "readwrite", async (tx) => {
        const documents = tx.objectStore(DOCUMENTS);
        if ((await request(documents.getKey(UNREADABLE))) !== undefined) return;
        const record: UnreadableText = { text, keptAt: now().toISOString() };
        await request(documents.put(record, UNREADABLE));
      });
      return STORED;
    } catch (error) {
      return refused(error);
    }
  }

  // The daily copy taken after the change that made it due (see addDailyBackupSoon); copies asked
  // for later wait for it, so that copies keep the order of the changes that asked for them.
  let dailyWork: Promise<unknown> = Promise.resolve();
  let dailyWaiting = false;
  // Ends the wait before a daily copy at once (a copy asked for meanwhile, the window closing).
  let hurryDaily = () => {};
  // Moves the waiting daily copy to a moment after the latest change, within its deadline.
  let postponeDaily = () => {};

  async function addBackup(reason: BackupReason, doc: AppState): Promise<StoreResult> {
    hurryDaily();
    await dailyWork;
    return writeBackup(reason, doc);
  }

  async function writeBackup(reason: BackupReason, doc: AppState): Promise<StoreResult> {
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
      return STORED;
    } catch (error) {
      return refused(error);
    }
  }

  async function listBackups(): Promise<BackupInfo[]> {
    try {
      const all = await transact([BACKUPS], "readonly", (tx) =>
        request<BackupInfo[]>(tx.objectStore(BACKUPS).getAll()),
      );
      return all.reverse();
    } catch {
      return [];
    }
  }

  /**
   * Before the first change of a day: keeps a copy of `doc` (the document as stored before that
   * change) unless a daily copy was already taken today or the document holds nothing.
   */
  async function addDailyBackupIfDue(doc: AppState): Promise<StoreResult> {
    const today = toDateKey(now());
    if (dailyTakenOn === today) return STORED;
    const newestDaily = (await listBackups()).find((backup) => backup.reason === "daily");
    if (newestDaily && toDateKey(new Date(newestDaily.createdAt)) === today) {
      dailyTakenOn = today;
      return STORED;
    }
    if (!holdsContent(doc)) return STORED;
    const result = await writeBackup("daily", doc);
    if (result.ok) dailyTakenOn = today;
    return result;
  }

  /**
   * `addDailyBackupIfDue(doc)` once changes pause: copying a large document takes longer than the
   * change that made the copy due, and that change is shown without waiting for it. The window's
   * close waits for it (`whenStored`), as do copies asked for later.
   */
  function addDailyBackupSoon(doc: AppState): void {
    if (dailyTakenOn === toDateKey(now())) return;
    // One copy waits at a time: the first change's document is the one the day's copy keeps.
    if (dailyWaiting) {
      postponeDaily();
      return;
    }
    dailyWaiting = true;
    dailyWork = holdUntilStored(
      dailyWork
        .then(
          () =>
            new Promise<void>((wake) => {
              hurryDaily = wake;
              const deadline = performance.now() + DAILY_BACKUP_LATEST_MS;
              let timer = setTimeout(wake, DAILY_BACKUP_DELAY_MS);
              postponeDaily = () => {
                clearTimeout(timer);
                timer = setTimeout(wake, Math.min(DAILY_BACKUP_DELAY_MS, deadline - performance.now()));
              };
            }),
        )
        .then(() => addDailyBackupIfDue(doc))
        .finally(() => {
          dailyWaiting = false;
          hurryDaily = postponeDaily = () => {};
        }),
    );
  }

  /** Writes `doc` as the rows of `document`, moving on from `previous` (null: every row, replacing what is there). */
  async function putDocument(document: string, previous: AppState | null, doc: AppState): Promise<void> {
    const changes = rowChanges(previous, doc);
    await transact([ROWS, DOCUMENTS], "readwrite", (tx) => {
      if (!previous) {
        deleteRows(tx, document);
        // The single text of an earlier version is replaced by the rows.
        if (document === LOCAL_DOCUMENT) tx.objectStore(DOCUMENTS).delete("state");
      }
      writeRows(tx, document, changes);
    });
  }

  /**
   * The local-mode document: rows first, else the single text of earlier versions (moved into
   * rows). `stored` says whether anything was stored; `unreadable` holds text that could not be read.
   */
  async function loadLocalRaw(): Promise<{ doc: AppState | null; stored: boolean; unreadable?: string }> {
    let rows: Map<string, string>;
    try {
      rows = await transact([ROWS], "readonly", (tx) => readRows(tx, LOCAL_DOCUMENT));
    } catch (error) {
      console.warn("The planner's database cannot be read; using local storage:", asError(error));
      backing = "local-storage";
      return fromText(readLegacyText());
    }
    if (rows.size > 0) {
      const raw = assembleRows(rows);
      if (raw === null)
        return { doc: null, stored: true, unreadable: JSON.stringify(Object.fromEntries(rows)) };
      const doc = normalizeState(raw);
      adoptStoredKeys(doc, raw);
      await settleLegacyCopy(raw);
      return { doc, stored: true };
    }
    // Nothing in rows yet: the document of an earlier version, as one text in the database or in
    // local storage, is read (and moved from local storage) as it was, then moved into rows.
    const stored = await loadStoredText(async (stale) => {
      const doc = decodeState(stale);
      return doc ? (await addBackup("replaced", doc)).ok : (await keepUnreadableText(stale)).ok;
    });
    backing = stored.backing;
    const read = fromText(stored.text);
    if (read.doc && read.raw !== null && typeof read.raw === "object" && backing === "database") {
      read.stored = await moveTextIntoRows(stored.text!, read.raw);
    }
    return read;
  }

  /**
   * A copy in local storage beside the rows was left by an earlier version run after the move:
   * it is kept as a backup when it differs, then removed.
   */
  async function settleLegacyCopy(current: unknown): Promise<void> {
    const legacy = readLegacyText();
    if (legacy === null) return;
    if (legacy && JSON.stringify(current) !== legacy) {
      const doc = decodeState(legacy);
      const kept = doc ? await addBackup("replaced", doc) : await keepUnreadableText(legacy);
      if (!kept.ok) return;
    }
    try {
      platformStorage().removeItem(STATE_KEY);
    } catch {
      // Tried again at the next start.
    }
  }

  function fromText(text: string | null): {
    doc: AppState | null;
    stored: boolean;
    unreadable?: string;
    raw?: unknown;
  } {
    if (!text) return { doc: makeDefaultState(), stored: false };
    try {
      const raw: unknown = JSON.parse(text);
      return { doc: normalizeState(raw), stored: true, raw };
    } catch {
      return { doc: null, stored: true, unreadable: text };
    }
  }

  /**
   * Writes the rows of a single-text document as it was stored (not normalized), checks that
   * they read back as the same JSON, and only then removes the text. If anything fails the text
   * stays, and the move is tried again at the next start.
   */
  async function moveTextIntoRows(text: string, raw: object): Promise<boolean> {
    try {
      const stored = raw as AppState;
      await putDocument(LOCAL_DOCUMENT, null, stored);
      const rows = await transact([ROWS], "readonly", (tx) => readRows(tx, LOCAL_DOCUMENT));
      if (JSON.stringify(assembleRows(rows)) !== JSON.stringify(JSON.parse(text))) {
        throw new Error("The document's rows do not read back as its text");
      }
      await deleteDatabaseText();
      return true;
    } catch (error) {
      console.warn("The document could not be moved into rows; kept as one text:", asError(error));
      await transact([ROWS], "readwrite", (tx) => deleteRows(tx, LOCAL_DOCUMENT)).catch(() => undefined);
      return false;
    }
  }

  function readLegacyText(): string | null {
    try {
      return platformStorage().getItem(STATE_KEY);
    } catch {
      return null;
    }
  }

  const localWriter = serialWriter<{ doc: AppState } | { clear: true }>(async (target) => {
    try {
      if ("clear" in target) {
        if (backing === "database") {
          await transact([ROWS, DOCUMENTS], "readwrite", (tx) => {
            deleteRows(tx, LOCAL_DOCUMENT);
            tx.objectStore(DOCUMENTS).delete("state");
          });
        }
        try {
          // A copy left in local storage would otherwise come back at the next start.
          platformStorage().removeItem(STATE_KEY);
        } catch (error) {
          if (backing === "local-storage") throw error;
        }
        localWritten = null;
        return STORED;
      }
      if (backing === "local-storage") platformStorage().setItem(STATE_KEY, encodeState(target.doc));
      else await putDocument(LOCAL_DOCUMENT, localWritten, target.doc);
      localWritten = target.doc;
      return STORED;
    } catch (error) {
      return refused(error);
    }
  });

  const syncedWriters = new Map<string, ReturnType<typeof serialWriter<SyncedState>>>();

  function syncedWriter(userId: string) {
    let writer = syncedWriters.get(userId);
    if (!writer) {
      writer = serialWriter<SyncedState>(async (state) => {
        const written = syncedWritten.get(userId) ?? { base: null, local: null };
        const meta: SyncedMeta = { token: state.token, pending: state.pending, hasBase: state.base !== null };
        try {
          const base =
            state.base && state.base !== written.base ? rowChanges(written.base, state.base) : null;
          const local = state.local !== written.local ? rowChanges(written.local, state.local) : null;
          await transact([ROWS, DOCUMENTS], "readwrite", (tx) => {
            if (base) {
              if (!written.base) deleteRows(tx, syncedBase(userId));
              writeRows(tx, syncedBase(userId), base);
            } else if (!state.base) deleteRows(tx, syncedBase(userId));
            if (local) {
              if (!written.local) deleteRows(tx, syncedLocal(userId));
              writeRows(tx, syncedLocal(userId), local);
            }
            tx.objectStore(DOCUMENTS).put(meta, syncedMetaKey(userId));
          });
          syncedWritten.set(userId, { base: state.base, local: state.local });
          return STORED;
        } catch (error) {
          return refused(error);
        }
      });
      syncedWriters.set(userId, writer);
    }
    return writer;
  }

  /**
   * An earlier version's copy for this user becomes the device state: confirmed, it is both
   * base and local; unconfirmed, the base is unknown and every record of it counts as this
   * device's own until the row is read.
   */
  async function moveLegacySynced(userId: string, legacy: unknown): Promise<SyncedState | null> {
    if (!legacy || typeof legacy !== "object") return null;
    const record = legacy as {
      userId?: unknown;
      text?: unknown;
      lastUpdated?: unknown;
      unconfirmed?: unknown;
    };
    if (record.userId !== userId || typeof record.text !== "string") return null;
    const doc = decodeState(record.text);
    if (!doc) return null;
    const unconfirmed = record.unconfirmed === true;
    const state: SyncedState = {
      base: unconfirmed ? null : doc,
      token: typeof record.lastUpdated === "string" && !unconfirmed ? record.lastUpdated : null,
      local: doc,
      pending: unconfirmed,
    };
    const result = await syncedWriter(userId).enqueue(state);
    if (result.ok) {
      await transact([DOCUMENTS], "readwrite", (tx) => tx.objectStore(DOCUMENTS).delete(LEGACY_SYNCED)).catch(
        () => undefined,
      );
    }
    return state;
  }

  const store = {
    /**
     * The local-mode document, normalized. Never fails: nothing stored, empty or unreadable text,
     * or a store that cannot be read all give the default document. Loading never writes the
     * document's content anew; text that cannot be read is kept aside once before anything can
     * write over it.
     */
    async loadLocal(): Promise<AppState> {
      const { doc, stored, unreadable } = await loadLocalRaw();
      // The rows hold what was loaded (as stored, before normalizing): a later write compares
      // against it. Nothing stored, or nothing readable: the first write writes every row.
      localWritten = doc && stored ? doc : null;
      if (doc) return doc;
      if (unreadable !== undefined) await keepUnreadableText(unreadable);
      return makeDefaultState();
    },

    /** Stores `doc` as the local-mode document. A refused write is returned, never thrown. */
    writeLocal(doc: AppState): Promise<StoreResult> {
      return localWriter.enqueue({ doc });
    },

    /** Removes the local-mode document; nothing else is touched. */
    clearLocal(): Promise<StoreResult> {
      return localWriter.enqueue({ clear: true });
    },

    /** Synced mode's state for `userId`; null when this device keeps none for that user. */
    async loadSynced(userId: string): Promise<SyncedState | null> {
      try {
        const found = await transact([ROWS, DOCUMENTS], "readonly", async (tx) => {
          const meta = await request<SyncedMeta | undefined>(
            tx.objectStore(DOCUMENTS).get(syncedMetaKey(userId)),
          );
          if (!meta) return { legacy: await request<unknown>(tx.objectStore(DOCUMENTS).get(LEGACY_SYNCED)) };
          const [base, local] = await Promise.all([
            meta.hasBase ? readRows(tx, syncedBase(userId)) : Promise.resolve(null),
            readRows(tx, syncedLocal(userId)),
          ]);
          return { meta, base, local };
        });
        if ("legacy" in found) return await moveLegacySynced(userId, found.legacy);
        const local = assembleRows(found.local);
        if (local === null) return null;
        const baseRaw = found.base ? assembleRows(found.base) : null;
        const state: SyncedState = {
          base: baseRaw === null ? null : normalizeState(baseRaw),
          token: typeof found.meta.token === "string" ? found.meta.token : null,
          local: normalizeState(local),
          pending: found.meta.pending === true,
        };
        if (state.base) adoptStoredKeys(state.base, baseRaw);
        // Without unsent changes the two hold the same: one document serves both. With them,
        // the records they share are the same objects, so later writes compare them by identity.
        if (state.base && !state.pending) state.local = state.base;
        else {
          adoptStoredKeys(state.local, local);
          if (state.base) state.local = shareRecords(state.base, state.local);
        }
        // The rows hold these documents' records as stored: later writes compare against them.
        syncedWritten.set(userId, { base: state.base, local: state.local });
        return state;
      } catch {
        return null;
      }
    },

    /** Stores synced mode's state for `userId`, writing only the rows that changed. */
    writeSynced(userId: string, state: SyncedState): Promise<StoreResult> {
      return syncedWriter(userId).enqueue(state);
    },

    /** Removes synced mode's state for `userId`. */
    async clearSynced(userId: string): Promise<StoreResult> {
      await syncedWriter(userId).idle();
      try {
        await transact([ROWS, DOCUMENTS], "readwrite", (tx) => {
          deleteRows(tx, syncedBase(userId));
          deleteRows(tx, syncedLocal(userId));
          tx.objectStore(DOCUMENTS).delete(syncedMetaKey(userId));
          tx.objectStore(DOCUMENTS).delete(LEGACY_SYNCED);
        });
        syncedWritten.delete(userId);
        return STORED;
      } catch (error) {
        return refused(error);
      }
    },

    addBackup,
    addDailyBackupIfDue,
    addDailyBackupSoon,
    listBackups,

    /** The document of one copy; null when it is gone or cannot be read. */
    async loadBackup(id: number): Promise<AppState | null> {
      try {
        const text = await transact([BACKUP_TEXTS], "readonly", (tx) =>
          request<string | undefined>(tx.objectStore(BACKUP_TEXTS).get(id)),
        );
        return typeof text === "string" ? decodeState(text) : null;
      } catch {
        return null;
      }
    },

    keepUnreadableText,

    /** The text kept aside because it could not be read; null when there is none. */
    async loadUnreadableText(): Promise<UnreadableText | null> {
      try {
        const record = await transact([DOCUMENTS], "readonly", (tx) =>
          request<UnreadableText | undefined>(tx.objectStore(DOCUMENTS).get(UNREADABLE)),
        );
        return record && typeof record.text === "string" ? record : null;
      } catch {
        return null;
      }
    },

    /** Takes a daily copy that waits for its moment now. */
    hurry(): void {
      hurryDaily();
    },

    /** Resolves once no write of this store is under way. */
    async idle(): Promise<void> {
      await localWriter.idle();
      await Promise.all([...syncedWriters.values()].map((writer) => writer.idle()));
    },
  };
  openStores.add(store);
  return store;
}

const openStores = new Set<{ idle(): Promise<void>; hurry(): void }>();
const changesOnTheirWay = new Set<Promise<unknown>>();

/**
 * Counts `work`, a change on its way to a store (through backups and other steps before its
 * write), among what `whenStored` waits for; resolves as `work` does.
 */
export function holdUntilStored<T>(work: Promise<T>): Promise<T> {
  changesOnTheirWay.add(work);
  const forget = () => void changesOnTheirWay.delete(work);
  work.then(forget, forget);
  return work;
}

/**
 * Resolves once no change of this page is on its way to a store and no store has a write under
 * way: the window's close waits for it, so a change taken on screen is on the device.
 */
export async function whenStored(): Promise<void> {
  for (const store of openStores) store.hurry();
  while (changesOnTheirWay.size > 0) await Promise.allSettled([...changesOnTheirWay]);
  await Promise.all([...openStores].map((store) => store.idle()));
}
