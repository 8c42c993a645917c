import { useCallback, useRef, useState } from "react";
import { clearLocalState, loadLocalState, saveLocalState } from "../core/localStore";
import { completeOnboarding } from "../core/operations";
import { makeDefaultState } from "../core/state";
import type { AppState, Change, Onboarding } from "../core/types";
import { AppFrame } from "../ui/frame/AppFrame";
import { OnboardingScreen } from "../ui/frame/OnboardingScreen";
import { StoreErrorNotice } from "../ui/frame/StoreErrorNotice";

export type LocalRootProps = {
  /** Given by the sync controller: starts signing in to turn sync on. */
  onEnableSync?: () => void;
};

/**
 * The planner in local mode: the document lives only in this device's local store. It is loaded
 * once; every change is applied to the latest document, stored, and only then shown. When the
 * store refuses a write the change is dropped, the shown document stays as stored, and a notice
 * says so, so the screen never shows what a restart would lose.
 */
export function LocalRoot({ onEnableSync }: LocalRootProps) {
  const [loaded] = useState(loadLocalState);
  // The latest document, read and replaced synchronously: changes issued one after another in the
  // same event each see the result of the one before, whatever React does with its render queue.
  const latest = useRef<AppState>(loaded);
  const [shown, setShown] = useState<AppState>(loaded);
  const [storeError, setStoreError] = useState<string | null>(null);

  // Reports whether the change was stored, so the frame can confirm it (the completion sound).
  const onUpdate = useCallback((change: Change): boolean => {
    const next = change(latest.current);
    const result = saveLocalState(next);
    if (!result.ok) {
      setStoreError(
        "Your last change could not be saved: this device's storage refused it. The planner shows what is saved.",
      );
      return false;
    }
    latest.current = next;
    setShown(next);
    setStoreError(null);
    return true;
  }, []);

  const onReset = useCallback(() => {
    const result = clearLocalState();
    if (!result.ok) {
      setStoreError("Your data could not be reset: this device's storage refused it. Nothing was changed.");
      return;
    }
    // The defaults are shown but not stored: the store stays empty until the next change.
    const fresh = makeDefaultState();
    latest.current = fresh;
    setShown(fresh);
    setStoreError(null);
  }, []);

  const onCompleteOnboarding = useCallback(
    (onboarding: Onboarding) => onUpdate(completeOnboarding(onboarding)),
    [onUpdate],
  );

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
