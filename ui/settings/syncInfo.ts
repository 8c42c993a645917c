import { createContext, useContext } from "react";

/** "saved": the account holds every change; "saving": a change is on its way; "offline": changes wait on this device. */
export type SyncStatus = "saved" | "saving" | "offline";

/** What the Sync card shows besides the mode: whether the build can sync, and how the last changes fare. */
export type SyncInfo = { available: boolean; status?: SyncStatus };

export const SyncInfoContext = createContext<SyncInfo>({ available: true });

export function useSyncInfo(): SyncInfo {
  return useContext(SyncInfoContext);
}

export const SYNC_STATUS_TEXT: Record<SyncStatus, string> = {
  saved: "All changes saved to your account.",
  saving: "Saving…",
  offline:
    "Can't reach the sync service — your changes are kept on this device and will be sent when it's back.",
};
