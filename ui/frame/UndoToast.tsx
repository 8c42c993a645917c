import { useEffect } from "react";

/** How long the toast offers to undo a removal. */
export const UNDO_TOAST_MS = 6000;

export type UndoToastProps = {
  /** What was removed, e.g. "Task deleted"; nothing shows while absent. */
  message: string | undefined;
  /** Changes with every new toast, so a repeated message shows for its own six seconds. */
  id: number;
  onUndo: () => void;
  onDismiss: () => void;
};

/** A small note at the foot of the window after a removal, with a button that undoes it. */
export function UndoToast({ message, id, onUndo, onDismiss }: UndoToastProps) {
  useEffect(() => {
    if (message === undefined) return;
    const timer = setTimeout(onDismiss, UNDO_TOAST_MS);
    return () => clearTimeout(timer);
  }, [message, id, onDismiss]);

  return (
    // Not a live region: the frame's announcement already says what was removed.
    <div className="pointer-events-none fixed inset-x-0 bottom-6 z-[45] flex justify-center px-4">
      {message !== undefined && (
        <div
          key={id}
          className="pointer-events-auto flex items-center gap-3 rounded-control bg-foreground px-4 py-2.5 text-sm text-background shadow-pop"
        >
          <span>{message}</span>
          {" — "}
          <button
            type="button"
            onClick={onUndo}
            className="rounded-control px-1.5 py-0.5 font-semibold underline-offset-2 hover:underline focus-visible:outline-2 focus-visible:outline-ring"
          >
            Undo
          </button>
        </div>
      )}
    </div>
  );
}
