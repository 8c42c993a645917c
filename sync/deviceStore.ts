// What the sync controller keeps on this device: the local-mode document, synced mode's own
// copy of the user's document, and recoverable copies of replaced documents.
import * as localStore from "../core/localStore";
import type { AppState } from "../core/types";

export type { StoreResult, SyncedCopy } from "../core/localStore";

export type DeviceStore = {
  loadLocalState(): Promise<AppState>;
  saveLocalState(doc: AppState): Promise<localStore.StoreResult>;
  clearLocalState(): Promise<localStore.StoreResult>;
  loadSyncedCopy(userId: string): Promise<localStore.SyncedCopy | null>;
  saveSyncedCopy(copy: localStore.SyncedCopy): Promise<localStore.StoreResult>;
  clearSyncedCopy(): Promise<localStore.StoreResult>;
  addBackup(reason: "replaced", doc: AppState): Promise<localStore.StoreResult>;
};

/** The device's store (IndexedDB), as the sync controller uses it. */
export const deviceStore: DeviceStore = {
  loadLocalState: localStore.loadLocalState,
  saveLocalState: localStore.saveLocalState,
  clearLocalState: localStore.clearLocalState,
  loadSyncedCopy: localStore.loadSyncedCopy,
  saveSyncedCopy: localStore.saveSyncedCopy,
  clearSyncedCopy: localStore.clearSyncedCopy,
  addBackup: localStore.addBackup,
};
