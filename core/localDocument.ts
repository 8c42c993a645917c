// The local-mode document between the screen and the device's store: changes apply at once to
// the latest document, go to the store one write at a time, and reach the screen only once stored.
import {
  holdsContent,
  holdUntilStored,
  type BackupReason,
  type DocumentStore,
  type StoreResult,
} from "./documentStore";
import { BackupRefusedError } from "./storeTypes";
import { makeDefaultState } from "./state";
import type { AppState, Change } from "./types";

export type LocalDocument = {
  /** Loads the document once; later calls give the same answer. */
  load(): Promise<AppState>;
  /** Applies `change` to the latest document and stores the result. */
  update(change: Change): Promise<StoreResult>;
  /**
   * Replaces the document by `doc` (an import, a restore, a finished onboarding), keeping the
   * latest document as a backup first when it holds anything; if that fails, nothing is changed.
   */
  replace(doc: AppState, reason: BackupReason): Promise<StoreResult>;
  /** Removes the stored document, backed up first; the defaults are shown but not stored until the next change. */
  reset(): Promise<StoreResult>;
  /** Calls `listener` with the document the store holds after each completed write. */
  subscribe(listener: (doc: AppState) => void): () => void;
  /** The latest document, stored or on its way. */
  latest(): AppState | null;
};

type Target = { doc: AppState; clear: boolean };

export function createLocalDocument(store: DocumentStore): LocalDocument {
  // Changes issued one after another in the same event each see the result of the one before,
  // whether or not the writes have landed.
  let latest: Target | null = null;
  // What the store holds, as far as completed writes tell.
  let stored: Target | null = null;
  let loading: Promise<AppState> | null = null;
  const listeners = new Set<(doc: AppState) => void>();
  // Writes in the order they were asked for, each with the copies to take before it.
  let chain: Promise<unknown> = Promise.resolve();

  function write(target: Target, backup?: BackupReason): Promise<StoreResult> {
    const before = latest;
    latest = target;
    const backupOf = backup && before && holdsContent(before.doc) ? before.doc : null;
    const done = holdUntilStored(
      chain.then(async (): Promise<StoreResult> => {
        if (backupOf) {
          const kept = await store.addBackup(backup!, backupOf);
          if (!kept.ok) return { ok: false, error: new BackupRefusedError(kept.error) };
        }
        // The day's copy of the document before its first change; a failed one does not stop the
        // change: the event copies still stand.
        if (stored && !target.clear) store.addDailyBackupSoon(stored.doc);
        return target.clear ? store.clearLocal() : store.writeLocal(target.doc);
      }),
    );
    chain = done;
    return done.then((result) => {
      if (result.ok) stored = target;
      else if (latest === target) latest = stored;
      if (stored) for (const listener of listeners) listener(stored.doc);
      return result;
    });
  }

  const notLoaded = (): Promise<StoreResult> =>
    Promise.resolve({ ok: false, error: new Error("The document is not loaded yet") });

  return {
    load() {
      loading ??= store.loadLocal().then((doc) => {
        latest = stored = { doc, clear: false };
        return doc;
      });
      return loading;
    },
    update(change) {
      if (!latest) return notLoaded();
      return write({ doc: change(latest.doc), clear: false });
    },
    replace(doc, reason) {
      if (!latest) return notLoaded();
      return write({ doc, clear: false }, reason);
    },
    reset() {
      if (!latest) return notLoaded();
      return write({ doc: makeDefaultState(), clear: true }, "reset");
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    latest: () => latest?.doc ?? null,
  };
}
