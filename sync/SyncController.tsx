import { Suspense, useCallback, useState, type ReactNode } from "react";
import { createDocumentStore, holdsContent, type DocumentStore } from "../core/documentStore";
import type { AppState } from "../core/types";
import { lazyComponent } from "../ui/common/lazyComponent";
import { SyncInfoContext } from "../ui/settings/syncInfo";
import { OAUTH_PENDING_KEY, SYNC_ENABLED_KEY, readKey, writeKey } from "./keys";
import { LocalRoot } from "./LocalRoot";
import type { SyncClient } from "./syncClient";
import { syncConfigured } from "./syncSettings";

// The sign-in gate, the synced root and the service's client load only when sync is on or being
// turned on: a planner in local mode never runs them.
const SyncedModes = lazyComponent(() => import("./SyncedModes").then((module) => module.SyncedModes));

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
  /** The device's store; a new one unless given. */
  store?: DocumentStore;
  /** The service client; the build's own unless given (and then loaded only when needed). */
  client?: () => SyncClient;
};

/**
 * The planner's root: decides whether the document lives on this device (local mode) or in the
 * signed-in user's remote row (synced mode), and moves it between the two.
 */
export function SyncController({ available = syncConfigured(), store: given, client }: SyncControllerProps) {
  const [store] = useState(() => given ?? createDocumentStore());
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
    async (userId: string, shown: AppState) => {
      // The local-mode document is about to be replaced: keep it, as any replaced document.
      const before = await store.loadLocal();
      const kept = holdsContent(before) ? await store.addBackup("turn-off", before) : { ok: true };
      const saved = kept.ok ? await store.writeLocal(shown) : kept;
      if (!saved.ok) {
        // Leaving now would lose the document on this device: stay in synced mode and say so.
        setLeaveError(
          "Sync was not turned off: this device's storage refused your data. Nothing was changed.",
        );
        return;
      }
      await store.clearSynced(userId);
      writeKey(localStorage, SYNC_ENABLED_KEY, null);
      setLeaveError(null);
      switchTo("local");
    },
    [store, switchTo],
  );

  const signOut = useCallback(
    async (userId: string, unsent: AppState | null) => {
      // Changes the account has not got are kept where the user can get them back.
      if (unsent && !(await store.addBackup("sign-out", unsent)).ok) {
        setLeaveError(
          "You were not signed out: your unsent changes could not be kept on this device. Nothing was changed.",
        );
        return;
      }
      await store.clearLocal();
      await store.clearSynced(userId);
      writeKey(localStorage, SYNC_ENABLED_KEY, null);
      switchTo("local");
    },
    [store, switchTo],
  );

  let root: ReactNode = null;
  if (mode === "local") {
    root = (
      <SyncInfoContext.Provider value={{ available }}>
        <LocalRoot key={generation} store={store} onEnableSync={available ? enableSync : undefined} />
      </SyncInfoContext.Provider>
    );
  } else if (available && (mode === "opting-in" || mode === "synced")) {
    root = (
      <Suspense fallback={null}>
        <SyncedModes
          key={generation}
          mode={mode}
          store={store}
          client={client}
          onCancelOptIn={cancelOptIn}
          onCompleteOptIn={completeOptIn}
          onDisableSync={(userId, shown) => void disableSync(userId, shown)}
          onSignOut={signOut}
        />
      </Suspense>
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
