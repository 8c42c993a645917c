// The local-mode document between the screen and the store: changes apply at once to the latest
// document, go to the store one write at a time, and reach the screen only once written.
import {
  addBackup,
  addDailyBackupIfDue,
  clearLocalState,
  holdsContent,
  loadLocalState,
  saveLocalState,
  type BackupReason,
  type StoreResult,
} from "../core/localStore";
import { makeDefaultState } from "../core/state";
import type { AppState, Change } from "../core/types";
import { createWriteQueue } from "../core/writeQueue";

/** What the store should hold next: a whole document, or nothing (after a reset). */
type Target = { doc: AppState; store: "save" | "clear" };

export type LocalSession = {
  /** Loads the document once; later calls give the same answer. */
  load(): Promise<AppState>;
  /**
   * Applies `change` to the latest document and writes the result. With `backup`, the document
   * it replaces is kept as a backup first (when it holds anything); if that fails, so does the write.
   */
  update(change: Change, backup?: BackupReason): Promise<StoreResult>;
  /** Removes the stored document, backed up first; the defaults are shown but not stored until the next change. */
  reset(): Promise<StoreResult>;
  /** Calls `listener` with the document the store holds after each completed write. */
  subscribe(listener: (doc: AppState) => void): () => void;
};

export function createLocalSession(): LocalSession {
  // The latest document: changes issued one after another in the same event each see the result
  // of the one before, whether or not the writes have landed.
  let latest: Target | null = null;
  // What the store holds, as far as completed writes tell.
  let stored: Target | null = null;
  let loading: Promise<AppState> | null = null;
  const listeners = new Set<(doc: AppState) => void>();
  // Copies to take before the next write, in the order they were asked for. They belong to the
  // queue rather than to one document, since a newer document may replace the waiting one.
  let backups: Array<{ reason: BackupReason; doc: AppState }> = [];

  async function takeBackups(): Promise<StoreResult> {
    while (backups.length > 0) {
      const result = await addBackup(backups[0].reason, backups[0].doc);
      if (!result.ok) return result;
      backups.shift();
    }
    return { ok: true };
  }

  async function store(target: Target): Promise<StoreResult> {
    const backedUp = await takeBackups();
    if (!backedUp.ok) return backedUp;
    // A failed daily copy does not stop the change: the event copies still stand.
    if (stored && target.store === "save") await addDailyBackupIfDue(stored.doc);
    return target.store === "clear" ? clearLocalState() : saveLocalState(target.doc);
  }

  const queue = createWriteQueue<Target>(async (target) => {
    const result = await store(target);
    if (result.ok) stored = target;
    else if (latest === target) {
      // A refused newest document takes the changes since the last completed write with it (an
      // older one's changes are also in the newer document written next).
      latest = stored;
      backups = [];
    }
    if (stored) for (const listener of listeners) listener(stored.doc);
    return result;
  });

  function write(target: Target, backup?: BackupReason): Promise<StoreResult> {
    if (backup && latest && holdsContent(latest.doc)) backups.push({ reason: backup, doc: latest.doc });
    latest = target;
    return queue.enqueue(target);
  }

  return {
    load() {
      loading ??= loadLocalState().then((doc) => {
        latest = stored = { doc, store: "save" };
        return doc;
      });
      return loading;
    },
    update(change, backup) {
      if (!latest) return Promise.resolve({ ok: false, error: new Error("The document is not loaded yet") });
      return write({ doc: change(latest.doc), store: "save" }, backup);
    },
    reset() {
      return write({ doc: makeDefaultState(), store: "clear" }, "reset");
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
