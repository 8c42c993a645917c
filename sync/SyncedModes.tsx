// What the planner draws while sync is on or being turned on: the sign-in gate, and behind it the
// synced root. It holds everything that needs the service's client, so its code (and the
// client's) loads only when a user is in one of these modes.
import { useCallback, useEffect, useMemo } from "react";
import type { DocumentStore } from "../core/documentStore";
import type { AppState } from "../core/types";
import { firstSyncOf, remoteTable } from "./remoteState";
import type { ReplicatorDeps } from "./replicator";
import { SignInGate, type GateAuth } from "./SignInGate";
import { syncClient, type SyncClient } from "./syncClient";
import { SyncedRoot } from "./SyncedRoot";

export type SyncedModesProps = {
  mode: "opting-in" | "synced";
  store: DocumentStore;
  /** The service client; the build's own unless given. */
  client?: () => SyncClient;
  onCancelOptIn: () => void;
  onCompleteOptIn: () => void;
  onDisableSync: (userId: string, shown: AppState) => void;
  /** Keeps unsent changes as a backup, clears this device's copies and leaves synced mode; the session is ended here afterwards. */
  onSignOut: (userId: string, unsent: AppState | null) => Promise<void>;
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

  const replicatorDeps = useCallback(
    (): ReplicatorDeps => ({
      store,
      remote: remoteTable(client),
      firstSync: firstSyncOf(localStorage, () => store.loadLocal()),
      // The service no longer takes this session: the gate shows the sign-in screen, and this
      // device's unsent changes wait in its store for the same account to sign in again.
      onSessionEnded: () =>
        void client()
          .auth.signOut({ scope: "local" })
          .catch(() => {}),
    }),
    [store, client],
  );

  const signOut = useCallback(
    async (userId: string, unsent: AppState | null) => {
      await onSignOut(userId, unsent);
      // The outcome does not matter: the client removes its stored session either way.
      void client()
        .auth.signOut()
        .catch(() => {});
    },
    [client, onSignOut],
  );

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
          store={store}
          replicatorDeps={replicatorDeps}
          onDisableSync={(shown) => onDisableSync(userId, shown)}
          onSignOut={(unsent) => void signOut(userId, unsent)}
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
