// What the sync controller keeps on this device: the local-mode document, synced mode's own
// copy of the user's document, and recoverable copies of replaced documents.
import * as localStore from "../core/localStore";
import type { AppState } from "../core/types";
import { normalizeState } from "../core/normalize";

export type StoreResult = { ok: true } | { ok: false; error: Error };

/** Synced mode's own copy of the user's document (a record of its own, never the local-mode document). */
export type SyncedCopy = {
  userId: string;
  state: AppState;
  /** The `updated_at` the remote row had, or will have once the pending write lands. */
  lastUpdated: string | null;
  /** True from before a remote write starts until one succeeds. */
  unconfirmed: boolean;
};

export type DeviceStore = {
  loadLocalState(): Promise<AppState>;
  saveLocalState(doc: AppState): Promise<StoreResult>;
  clearLocalState(): Promise<StoreResult>;
  loadSyncedCopy(userId: string): Promise<SyncedCopy | null>;
  saveSyncedCopy(copy: SyncedCopy): Promise<StoreResult>;
  clearSyncedCopy(): Promise<StoreResult>;
  addBackup(reason: "replaced", doc: AppState): Promise<StoreResult>;
};

const COPY_KEY = "tavroa_synced_copy";
const REPLACED_KEY = "tavroa_replaced_backups";

function failure(error: unknown): StoreResult {
  return { ok: false, error: error instanceof Error ? error : new Error(String(error)) };
}

/** The device's store. */
export const deviceStore: DeviceStore = {
  loadLocalState: async () => localStore.loadLocalState(),
  saveLocalState: async (doc) => localStore.saveLocalState(doc),
  clearLocalState: async () => localStore.clearLocalState(),
  loadSyncedCopy: async (userId) => {
    try {
      const text = localStorage.getItem(COPY_KEY);
      if (!text) return null;
      const copy = JSON.parse(text) as SyncedCopy;
      if (copy.userId !== userId) return null;
      return {
        userId,
        state: normalizeState(copy.state),
        lastUpdated: typeof copy.lastUpdated === "string" ? copy.lastUpdated : null,
        unconfirmed: copy.unconfirmed === true,
      };
    } catch {
      return null;
    }
  },
  saveSyncedCopy: async (copy) => {
    try {
      localStorage.setItem(COPY_KEY, JSON.stringify(copy));
      return { ok: true };
    } catch (error) {
      return failure(error);
    }
  },
  clearSyncedCopy: async () => {
    try {
      localStorage.removeItem(COPY_KEY);
      return { ok: true };
    } catch (error) {
      return failure(error);
    }
  },
  addBackup: async (reason, doc) => {
    try {
      const list = JSON.parse(localStorage.getItem(REPLACED_KEY) ?? "[]") as unknown[];
      list.push({ reason, createdAt: new Date().toISOString(), state: doc });
      localStorage.setItem(REPLACED_KEY, JSON.stringify(list.slice(-5)));
      return { ok: true };
    } catch (error) {
      return failure(error);
    }
  },
};
