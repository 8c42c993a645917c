// What a save handler gives back: the store's answer to come, as the roots' `onUpdate` and
// `onReplace` give it.
import type { StoreResult } from "../../core/storeTypes";

export type SaveOutcome = Promise<StoreResult>;

/**
 * Runs `then` (clearing or closing the field that was saved, confirming a change) once the save is
 * stored; when the store refuses it, or the save fails, `then` never runs, so the text the user
 * typed stays where it was, and `otherwise` runs instead.
 */
export function whenSaved(outcome: SaveOutcome, then: () => void, otherwise?: () => void): void {
  outcome.then(
    (answer) => (answer.ok ? then() : otherwise?.()),
    () => otherwise?.(),
  );
}

/**
 * What a capture field holds once the store refused the text it had taken: that text again,
 * followed by whatever was typed into the emptied field in the meantime (after a space, so the two
 * do not run into one word).
 */
export function textAfterRefusal(taken: string, typedSince: string): string {
  if (typedSince === "") return taken;
  const joiner = /\s$/.test(taken) || /^\s/.test(typedSince) ? "" : " ";
  return taken + joiner + typedSince;
}

/**
 * Saves what a capture field holds the moment the user submits it: `clear` empties the field at
 * once, so the next keys land in an empty field, and `restore` puts the taken text back only when
 * the store refuses it.
 */
export function takeAndSave(outcome: SaveOutcome, clear: () => void, restore: () => void): void {
  clear();
  whenSaved(outcome, () => undefined, restore);
}
