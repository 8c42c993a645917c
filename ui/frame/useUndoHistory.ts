import { useCallback, useMemo, useRef } from "react";
import type { Change } from "../../core/types";
import { diffDocuments, isEmptyDiff, restoreSide, type RecordDiff } from "../../core/undo";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";

/** How many changes of this window can be undone. */
export const UNDO_DEPTH = 200;

export type UndoHistory = {
  /**
   * Hands `change` to the root and, once it is stored, remembers the records it touched so that
   * it can be undone; `onStored` receives them (for the toast that offers to undo a removal).
   */
  apply: (
    change: Change,
    onStored?: (diff: RecordDiff) => void,
    via?: (change: Change) => SaveOutcome,
  ) => SaveOutcome;
  /** Undoes the last change still remembered; false when there is none. */
  undo: () => boolean;
  /** Redoes the change undone last; false when there is none. */
  redo: () => boolean;
  /** Undoes one given change, wherever it stands in the history (the toast's "Undo"). */
  undoChange: (diff: RecordDiff) => boolean;
};

/**
 * The undo history of one window. Undo and redo are ordinary changes through the root's update:
 * each puts back one side of just the records the change touched, so what another device did to
 * other records meanwhile stays. The history lives as long as the frame.
 */
export function useUndoHistory(onUpdate: (change: Change) => SaveOutcome): UndoHistory {
  const undoStack = useRef<RecordDiff[]>([]);
  const redoStack = useRef<RecordDiff[]>([]);

  const apply = useCallback(
    (change: Change, onStored?: (diff: RecordDiff) => void, via?: (change: Change) => SaveOutcome) => {
      // Computed on the document the root applies the change to, its latest.
      let diff: RecordDiff | undefined;
      const result = (via ?? onUpdate)((doc) => {
        const next = change(doc);
        diff = diffDocuments(doc, next);
        return next;
      });
      whenSaved(result, () => {
        if (!diff || isEmptyDiff(diff)) return;
        undoStack.current.push(diff);
        if (undoStack.current.length > UNDO_DEPTH) undoStack.current.shift();
        redoStack.current = [];
        onStored?.(diff);
      });
      return result;
    },
    [onUpdate],
  );

  // Moves `diff` from one stack to the other at once, so that a quick second press takes the next
  // one, and back again when the store refuses the change.
  const move = useCallback(
    (diff: RecordDiff, side: "before" | "after", from: RecordDiff[], to: RecordDiff[]) => {
      const at = from.lastIndexOf(diff);
      if (at < 0) return false;
      from.splice(at, 1);
      to.push(diff);
      whenSaved(
        onUpdate(restoreSide(diff, side)),
        () => undefined,
        () => {
          const back = to.lastIndexOf(diff);
          if (back >= 0) to.splice(back, 1);
          from.push(diff);
        },
      );
      return true;
    },
    [onUpdate],
  );

  return useMemo(
    () => ({
      apply,
      undo: () => {
        const diff = undoStack.current.at(-1);
        return diff !== undefined && move(diff, "before", undoStack.current, redoStack.current);
      },
      redo: () => {
        const diff = redoStack.current.at(-1);
        return diff !== undefined && move(diff, "after", redoStack.current, undoStack.current);
      },
      undoChange: (diff: RecordDiff) => move(diff, "before", undoStack.current, redoStack.current),
    }),
    [apply, move],
  );
}
