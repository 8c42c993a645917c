import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { DocumentStore } from "../core/documentStore";
import { completeOnboarding } from "../core/operations";
import { makeDefaultState } from "../core/state";
import type { BackupReason, StoreResult } from "../core/storeTypes";
import type { AppState, Change, Onboarding } from "../core/types";
import { AppFrame } from "../ui/frame/AppFrame";
import { OnboardingScreen } from "../ui/frame/OnboardingScreen";
import { StoreErrorNotice } from "../ui/frame/StoreErrorNotice";
import { SyncInfoContext } from "../ui/settings/syncInfo";
import { Replicator, type ReplicatorDeps } from "./replicator";

export type SyncedRootProps = {
  userId: string;
  store: DocumentStore;
  /** Builds the replicator's access to the device and the service for one user. */
  replicatorDeps: (userId: string) => ReplicatorDeps;
  /** Leaves sync with the document shown at that moment. */
  onDisableSync: (shown: AppState) => void;
  /** Signs out; `unsent` is this device's document when it holds changes the account has not got. */
  onSignOut: (unsent: AppState | null) => void;
};

const SAVE_REFUSED =
  "Your last change could not be saved: this device's storage refused it. The planner shows what is saved.";

/**
 * The planner in synced mode for one user: the document shown is this device's copy, stored
 * before it is shown, and the replicator brings it and the user's row together (at start, after
 * each change, on focus and when the network returns).
 */
export function SyncedRoot({ userId, store, replicatorDeps, onDisableSync, onSignOut }: SyncedRootProps) {
  // The root is keyed by the user id, so one replicator serves the root's whole life.
  const [replicator] = useState(() => new Replicator(userId, replicatorDeps(userId)));

  useEffect(() => {
    void replicator.start();
    const onFocus = () => replicator.sync();
    const onOnline = () => replicator.sync();
    window.addEventListener("focus", onFocus);
    window.addEventListener("online", onOnline);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("online", onOnline);
      replicator.close();
    };
  }, [replicator]);

  return (
    <SyncedView replicator={replicator} store={store} onDisableSync={onDisableSync} onSignOut={onSignOut} />
  );
}

function SyncedView({
  replicator,
  store,
  onDisableSync,
  onSignOut,
}: {
  replicator: Replicator;
  store: DocumentStore;
  onDisableSync: (shown: AppState) => void;
  onSignOut: (unsent: AppState | null) => void;
}) {
  const { doc, status, load, notice } = useSyncExternalStore(replicator.subscribe, replicator.getSnapshot);
  const [storeError, setStoreError] = useState<string | null>(null);
  const report = useCallback((result: StoreResult) => {
    setStoreError(result.ok ? null : SAVE_REFUSED);
    return result;
  }, []);
  const onUpdate = useCallback(
    async (change: Change) => report(await replicator.update(change)),
    [replicator, report],
  );
  const onReplace = useCallback(
    async (next: AppState, reason: BackupReason) => report(await replicator.replace(next, reason)),
    [replicator, report],
  );
  const onReset = useCallback(
    async () => report(await replicator.replace(makeDefaultState(), "reset")),
    [replicator, report],
  );
  const onComplete = useCallback(
    async (onboarding: Onboarding) =>
      report(await replicator.replace(completeOnboarding(onboarding)(makeDefaultState()), "onboarding")),
    [replicator, report],
  );
  const disable = useCallback(() => {
    const shown = replicator.current();
    if (shown) onDisableSync(shown);
  }, [replicator, onDisableSync]);
  const signOut = useCallback(async () => {
    await replicator.settled();
    onSignOut(replicator.hasUnsentChanges() ? replicator.current() : null);
  }, [replicator, onSignOut]);
  const info = useMemo(() => ({ available: true, status }), [status]);

  if (doc === null) {
    if (load.kind !== "failed") return null;
    return <LoadFailed message={load.message} onRetry={() => replicator.retryLoad()} />;
  }
  return (
    <>
      {doc.onboarding === null ? (
        <OnboardingScreen onComplete={onComplete} />
      ) : (
        <SyncInfoContext.Provider value={info}>
          <AppFrame
            state={doc}
            onUpdate={onUpdate}
            onReplace={onReplace}
            onReset={onReset}
            kept={store}
            syncEnabled
            onDisableSync={disable}
            onSignOut={() => void signOut()}
          />
        </SyncInfoContext.Provider>
      )}
      {storeError ? (
        <StoreErrorNotice message={storeError} onDismiss={() => setStoreError(null)} />
      ) : (
        notice && (
          <StoreErrorNotice kind="status" message={notice} onDismiss={() => replicator.dismissNotice()} />
        )
      )}
    </>
  );
}

/**
 * Shown in place of a blank window when the synced document could not be loaded and this device
 * has no copy: the reason, and a way to try again at once (the replicator keeps trying behind it).
 */
function LoadFailed({ message, onRetry }: { message: string; onRetry: () => void }) {
  const retry = useRef<HTMLButtonElement>(null);
  useEffect(() => retry.current?.focus(), []);
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-background px-4 text-center text-foreground">
      <h1 className="text-xl font-semibold">Your synced data could not be loaded</h1>
      <p role="alert" className="max-w-md text-sm text-muted-foreground">
        Reason: {message}. Nothing on this device has changed; the planner keeps trying.
      </p>
      <button
        ref={retry}
        type="button"
        onClick={onRetry}
        className="rounded-control bg-primary px-5 py-2.5 text-sm font-semibold text-primary-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        Try again
      </button>
    </main>
  );
}
