import { useCallback, useEffect, useState } from "react";
import { createDocumentStore, type DocumentStore } from "../core/documentStore";
import { createLocalDocument } from "../core/localDocument";
import { completeOnboarding } from "../core/operations";
import { makeDefaultState } from "../core/state";
import type { BackupReason, StoreResult } from "../core/storeTypes";
import type { AppState, Change, Onboarding } from "../core/types";
import { AppFrame } from "../ui/frame/AppFrame";
import { OnboardingScreen } from "../ui/frame/OnboardingScreen";
import { StoreErrorNotice } from "../ui/frame/StoreErrorNotice";

export type LocalRootProps = {
  /** The device's store; a new one unless given. */
  store?: DocumentStore;
  /** Given by the sync controller: starts signing in to turn sync on. */
  onEnableSync?: () => void;
};

const SAVE_REFUSED =
  "Your last change could not be saved: this device's storage refused it. The planner shows what is saved.";
const RESET_REFUSED = "Your data could not be reset: this device's storage refused it. Nothing was changed.";

/**
 * The planner in local mode: the document lives only in this device's store. It is loaded once
 * and nothing is drawn before; every change is applied at once to the latest document, stored,
 * and shown only once stored, so the screen never shows what a restart would lose. When the
 * store refuses a write the change is dropped, the shown document stays as stored, and a notice
 * says so.
 */
export function LocalRoot({ store: given, onEnableSync }: LocalRootProps) {
  const [store] = useState(() => given ?? createDocumentStore());
  const [session] = useState(() => createLocalDocument(store));
  const [shown, setShown] = useState<AppState | null>(null);
  const [storeError, setStoreError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    const unsubscribe = session.subscribe((doc) => current && setShown(doc));
    void session.load().then((doc) => current && setShown((before) => before ?? doc));
    return () => {
      current = false;
      unsubscribe();
    };
  }, [session]);

  const report = useCallback((result: StoreResult, refusedMessage: string) => {
    setStoreError(result.ok ? null : refusedMessage);
    return result;
  }, []);

  const onUpdate = useCallback(
    async (change: Change) => report(await session.update(change), SAVE_REFUSED),
    [session, report],
  );

  const onReplace = useCallback(
    async (doc: AppState, reason: BackupReason) => report(await session.replace(doc, reason), SAVE_REFUSED),
    [session, report],
  );

  const onReset = useCallback(async () => report(await session.reset(), RESET_REFUSED), [session, report]);

  // Onboarding replaces whatever the document held (a document without a name may hold tasks).
  const onCompleteOnboarding = useCallback(
    async (onboarding: Onboarding) =>
      report(
        await session.replace(
          completeOnboarding(onboarding)(session.latest() ?? makeDefaultState()),
          "onboarding",
        ),
        SAVE_REFUSED,
      ),
    [session, report],
  );

  if (!shown) return null;
  return (
    <>
      {shown.onboarding === null ? (
        <OnboardingScreen onComplete={onCompleteOnboarding} />
      ) : (
        <AppFrame
          state={shown}
          onUpdate={onUpdate}
          onReplace={onReplace}
          onReset={onReset}
          kept={store}
          syncEnabled={false}
          onEnableSync={onEnableSync}
        />
      )}
      {storeError && <StoreErrorNotice message={storeError} onDismiss={() => setStoreError(null)} />}
    </>
  );
}
