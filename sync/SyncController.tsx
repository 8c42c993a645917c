import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import type { AppState } from "../core/types";
import { SyncInfoContext } from "../ui/settings/syncInfo";
import { deviceStore, type DeviceStore } from "./deviceStore";
import { OAUTH_PENDING_KEY, SYNC_ENABLED_KEY, readKey, writeKey } from "./keys";
import { LocalRoot } from "./LocalRoot";
import { migrateOnFirstSync, readRemoteState, writeRemoteState } from "./remoteState";
import { SignInGate, type GateAuth } from "./SignInGate";
import { syncClient, syncConfigured, type SyncClient } from "./syncClient";
import { SyncedRoot } from "./SyncedRoot";
import type { SessionDeps } from "./syncSession";

export type SyncMode = "loading" | "local" | "opting-in" | "synced";

/** The mode the keys ask for at start. */
export function startMode(local: Pick<Storage, "getItem">, session: Pick<Storage, "getItem">): SyncMode {
  if (readKey(local, SYNC_ENABLED_KEY) === "1") return "synced";
  if (readKey(session, OAUTH_PENDING_KEY) === "1") return "opting-in";
  return "local";
}

export type SyncControllerProps = {
  /** Whether this build has a sync service; without one the planner stays in local mode. */
  available?: boolean;
  store?: DeviceStore;
  /** The service client; the build's own unless given. */
  client?: () => SyncClient;
};

/**
 * The planner's root: decides whether the document lives on this device (local mode) or in the
 * signed-in user's remote row (synced mode), and moves it between the two.
 */
export function SyncController({
  available = syncConfigured(),
  store = deviceStore,
  client = syncClient,
}: SyncControllerProps) {
  // The keys are read once, when the controller is first drawn. Without a sync service they mean
  // nothing: the planner runs in local mode.
  const [mode, setMode] = useState<SyncMode>(() =>
    available ? startMode(localStorage, sessionStorage) : "local",
  );
  // Every switch of mode draws a new root, and with it a new frame that opens on Home.
  const [generation, setGeneration] = useState(0);
  const [leaveError, setLeaveError] = useState<string | null>(null);

  const switchTo = useCallback((next: SyncMode) => {
    setMode(next);
    setGeneration((count) => count + 1);
  }, []);

  const auth = useMemo<GateAuth | undefined>(
    () => (available ? client().auth : undefined),
    [available, client],
  );

  const sessionDeps = useCallback(
    (): SessionDeps => ({
      store,
      read: (userId) => readRemoteState(userId, client()),
      write: (userId, doc, updatedAt) => writeRemoteState(userId, doc, updatedAt, client()),
      migrate: (userId) =>
        migrateOnFirstSync(userId, {
          flags: localStorage,
          loadLocalState: () => store.loadLocalState(),
          read: (id) => readRemoteState(id, client()),
          write: (id, doc) => writeRemoteState(id, doc, undefined, client()),
        }),
    }),
    [store, client],
  );

  const enableSync = useCallback(() => switchTo("opting-in"), [switchTo]);

  const cancelOptIn = useCallback(() => {
    writeKey(sessionStorage, OAUTH_PENDING_KEY, null);
    switchTo("local");
  }, [switchTo]);

  const completeOptIn = useCallback(() => {
    writeKey(sessionStorage, OAUTH_PENDING_KEY, null);
    writeKey(localStorage, SYNC_ENABLED_KEY, "1");
    switchTo("synced");
  }, [switchTo]);

  const disableSync = useCallback(
    async (shown: AppState) => {
      const saved = await store.saveLocalState(shown);
      if (!saved.ok) {
        // Leaving now would lose the document on this device: stay in synced mode and say so.
        setLeaveError(
          "Sync was not turned off: this device's storage refused your data. Nothing was changed.",
        );
        return;
      }
      await store.clearSyncedCopy();
      writeKey(localStorage, SYNC_ENABLED_KEY, null);
      setLeaveError(null);
      switchTo("local");
    },
    [store, switchTo],
  );

  const signOut = useCallback(async () => {
    await store.clearLocalState();
    await store.clearSyncedCopy();
    writeKey(localStorage, SYNC_ENABLED_KEY, null);
    switchTo("local");
    // The outcome does not matter: the client removes its stored session either way.
    void client()
      .auth.signOut()
      .catch(() => {});
  }, [store, client, switchTo]);

  let root: ReactNode = null;
  if (mode === "local") {
    root = (
      <SyncInfoContext.Provider value={{ available }}>
        <LocalRoot key={generation} onEnableSync={available ? enableSync : undefined} />
      </SyncInfoContext.Provider>
    );
  } else if (mode === "opting-in" && auth) {
    root = (
      <SignInGate key={generation} auth={auth} onCancel={cancelOptIn}>
        {() => <OptInDone onDone={completeOptIn} />}
      </SignInGate>
    );
  } else if (mode === "synced" && auth) {
    root = (
      <SignInGate key={generation} auth={auth}>
        {(userId) => (
          <SyncedRoot
            key={userId}
            userId={userId}
            sessionDeps={sessionDeps}
            onDisableSync={(shown) => void disableSync(shown)}
            onSignOut={() => void signOut()}
          />
        )}
      </SignInGate>
    );
  }
  return (
    <>
      {root}
      {leaveError && (
        <p
          role="alert"
          className="fixed inset-x-0 bottom-4 mx-auto w-fit rounded-control bg-card px-4 py-2 text-sm shadow-card"
        >
          {leaveError}
        </p>
      )}
    </>
  );
}

/** Completes the opt-in as soon as the gate has a signed-in user. */
function OptInDone({ onDone }: { onDone: () => void }) {
  useEffect(() => onDone(), [onDone]);
  return null;
}
