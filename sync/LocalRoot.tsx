import { useCallback, useEffect, useState } from "react";
import type { StoreResult } from "../core/localStore";
import { completeOnboarding } from "../core/operations";
import type { AppState, Change, Onboarding } from "../core/types";
import { AppFrame } from "../ui/frame/AppFrame";
import { OnboardingScreen } from "../ui/frame/OnboardingScreen";
import { StoreErrorNotice } from "../ui/frame/StoreErrorNotice";
import { createLocalSession } from "./localSession";

export type LocalRootProps = {
  /** Given by the sync controller: starts signing in to turn sync on. */
  onEnableSync?: () => void;
};

const SAVE_REFUSED =
  "Your last change could not be saved: this device's storage refused it. The planner shows what is saved.";
const RESET_REFUSED = "Your data could not be reset: this device's storage refused it. Nothing was changed.";

/**
 * The planner in local mode: the document lives only in this device's local store. It is loaded
 * once and nothing is drawn before; every change is applied at once to the latest document,
 * written, and shown only when the write has completed, so the screen never shows what a restart
 * would lose. When the store refuses a write the change is dropped, the shown document stays as
 * stored, and a notice says so.
 */
export function LocalRoot({ onEnableSync }: LocalRootProps) {
  const [session] = useState(createLocalSession);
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
    // Reports whether the change was stored, so the frame can confirm it (the completion sound).
    async (change: Change) => report(await session.update(change), SAVE_REFUSED).ok,
    [session, report],
  );

  const onReset = useCallback(async () => report(await session.reset(), RESET_REFUSED), [session, report]);

  // Onboarding replaces whatever the document held (a document without a name may hold tasks).
  const onCompleteOnboarding = useCallback(
    async (onboarding: Onboarding) =>
      report(await session.update(completeOnboarding(onboarding), "onboarding"), SAVE_REFUSED),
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
          onReset={onReset}
          syncEnabled={false}
          onEnableSync={onEnableSync}
        />
      )}
      {storeError && <StoreErrorNotice message={storeError} onDismiss={() => setStoreError(null)} />}
    </>
  );
}
