// What a save handler may give back: nothing (stored at once) or the store's answer to come.
import type { StoreResult } from "../../core/localStore";

export type SaveOutcome = void | Promise<StoreResult | void>;

/**
 * Runs `then` (clearing or closing the field that was saved) once the save is stored; when the
 * store refuses it, `then` never runs, so the text the user typed stays where it was.
 */
export function whenSaved(outcome: SaveOutcome, then: () => void): void {
  if (!(outcome instanceof Promise)) {
    then();
    return;
  }
  void outcome.then((result) => {
    if (!result || result.ok) then();
  });
}
