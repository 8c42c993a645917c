import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { completeOnboarding } from "../core/operations";
import { makeDefaultState } from "../core/state";
import type { AppState, Change, Onboarding } from "../core/types";
import { AppFrame } from "../ui/frame/AppFrame";
import { OnboardingScreen } from "../ui/frame/OnboardingScreen";
import { SyncInfoContext } from "../ui/settings/syncInfo";
import { SyncSession, type SessionDeps } from "./syncSession";

export type SyncedRootProps = {
  userId: string;
  /** Builds the session's access to the device and the service for one user. */
  sessionDeps: (userId: string) => SessionDeps;
  /** Leaves sync with the document shown at that moment. */
  onDisableSync: (shown: AppState) => void;
  onSignOut: () => void;
};

/**
 * The planner in synced mode for one user: the document lives in the user's remote row, with a
 * copy on this device. It is re-read whenever the window gains focus.
 */
export function SyncedRoot({ userId, sessionDeps, onDisableSync, onSignOut }: SyncedRootProps) {
  // The root is keyed by the user id, so one session serves the root's whole life.
  const [created] = useState(() => new SyncSession(userId, sessionDeps(userId)));

  useEffect(() => {
    void created.start();
    const onFocus = () => void created.focus();
    const onOnline = () => created.online();
    window.addEventListener("focus", onFocus);
    window.addEventListener("online", onOnline);
    return () => {
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("online", onOnline);
      // The first load is abandoned with the session: an answer after this is not shown.
      created.close();
    };
  }, [created]);

  return <SyncedView session={created} onDisableSync={onDisableSync} onSignOut={onSignOut} />;
}

function SyncedView({
  session,
  onDisableSync,
  onSignOut,
}: {
  session: SyncSession;
  onDisableSync: (shown: AppState) => void;
  onSignOut: () => void;
}) {
  const { doc, status, load } = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const onUpdate = useCallback((change: Change) => session.update(change), [session]);
  const onReset = useCallback(() => session.replaceWithOwn(makeDefaultState()), [session]);
  const onComplete = useCallback(
    (onboarding: Onboarding) => session.replaceWithOwn(completeOnboarding(onboarding)(makeDefaultState())),
    [session],
  );
  const disable = useCallback(() => {
    const shown = session.current();
    if (shown) onDisableSync(shown);
  }, [session, onDisableSync]);
  const info = useMemo(() => ({ available: true, status }), [status]);

  if (doc === null) {
    if (load.kind !== "failed") return null;
    return <LoadFailed message={load.message} onRetry={() => session.retryLoad()} />;
  }
  if (doc.onboarding === null) return <OnboardingScreen onComplete={onComplete} />;
  return (
    <SyncInfoContext.Provider value={info}>
      <AppFrame
        state={doc}
        onUpdate={onUpdate}
        onReset={onReset}
        syncEnabled
        onDisableSync={disable}
        onSignOut={onSignOut}
      />
    </SyncInfoContext.Provider>
  );
}

/** Shown in place of a blank window when the synced document could not be loaded at all. */
function LoadFailed({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-background px-4 text-center text-foreground">
      <h1 className="text-xl font-semibold">Your synced data could not be loaded</h1>
      <p className="max-w-md text-sm text-muted-foreground">
        The sync service did not answer ({message}). Nothing on this device has changed.
      </p>
      <button
        type="button"
        onClick={onRetry}
        className="rounded-control bg-primary px-5 py-2.5 text-sm font-semibold text-primary-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        Try again
      </button>
    </main>
  );
}
