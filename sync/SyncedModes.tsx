// What the planner draws while sync is on or being turned on: the sign-in gate, and behind it the
// synced root. It holds everything that needs the service's client, so its code (and the
// client's) loads only when a user is in one of these modes.
import { useCallback, useEffect, useMemo } from "react";
import type { AppState } from "../core/types";
import type { DeviceStore } from "./deviceStore";
import { migrateOnFirstSync, readRemoteState, writeRemoteState } from "./remoteState";
import { SignInGate, type GateAuth } from "./SignInGate";
import { syncClient, type SyncClient } from "./syncClient";
import { SyncedRoot } from "./SyncedRoot";
import type { SessionDeps } from "./syncSession";

export type SyncedModesProps = {
  mode: "opting-in" | "synced";
  store: DeviceStore;
  /** The service client; the build's own unless given. */
  client?: () => SyncClient;
  onCancelOptIn: () => void;
  onCompleteOptIn: () => void;
  onDisableSync: (shown: AppState) => void;
  /** Clears this device's copies and leaves synced mode; the session is ended here afterwards. */
  onSignOut: () => Promise<void>;
};

export function SyncedModes({
  mode,
  store,
  client = syncClient,
  onCancelOptIn,
  onCompleteOptIn,
  onDisableSync,
  onSignOut,
}: SyncedModesProps) {
  const auth = useMemo<GateAuth>(() => client().auth, [client]);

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

  const signOut = useCallback(async () => {
    await onSignOut();
    // The outcome does not matter: the client removes its stored session either way.
    void client()
      .auth.signOut()
      .catch(() => {});
  }, [client, onSignOut]);

  if (mode === "opting-in") {
    return (
      <SignInGate auth={auth} onCancel={onCancelOptIn}>
        {() => <OptInDone onDone={onCompleteOptIn} />}
      </SignInGate>
    );
  }
  return (
    <SignInGate auth={auth}>
      {(userId) => (
        <SyncedRoot
          key={userId}
          userId={userId}
          sessionDeps={sessionDeps}
          onDisableSync={onDisableSync}
          onSignOut={() => void signOut()}
        />
      )}
    </SignInGate>
  );
}

/** Completes the opt-in as soon as the gate has a signed-in user. */
function OptInDone({ onDone }: { onDone: () => void }) {
  useEffect(() => onDone(), [onDone]);
  return null;
}
