import { buttonGhost, buttonPrimary } from "../editorParts";

/** The foot of a card's edit mode: Delete (asked again before it deletes), Cancel and Save. */
export function EditFooter({
  titleEmpty,
  confirmingDelete,
  setConfirmingDelete,
  onDelete,
  onCancel,
  onSave,
}: {
  /** Save is off while the title is empty. */
  titleEmpty: boolean;
  /** Kept by the card, which clears it each time the edit mode opens. */
  confirmingDelete: boolean;
  setConfirmingDelete: (on: boolean) => void;
  onDelete: () => void;
  onCancel: () => void;
  onSave: () => void;
}) {
  return (
    <div className="mt-3 flex flex-wrap items-center justify-between gap-2 border-t border-border pt-3">
      {confirmingDelete ? (
        <div className="flex items-center gap-2 text-sm">
          <span className="text-destructive">Delete this task?</span>
          <button
            type="button"
            onClick={onDelete}
            className="rounded-control bg-destructive px-2.5 py-1 text-xs font-medium text-destructive-foreground hover:opacity-90 focus-visible:outline-2 focus-visible:outline-ring"
          >
            Yes, delete
          </button>
          <button type="button" onClick={() => setConfirmingDelete(false)} className={buttonGhost}>
            Cancel
          </button>
        </div>
      ) : (
        <button
          type="button"
          onClick={() => setConfirmingDelete(true)}
          className="rounded-control px-2 py-1.5 text-sm text-destructive hover:bg-destructive/10 focus-visible:outline-2 focus-visible:outline-ring"
        >
          Delete
        </button>
      )}
      <div className="flex gap-2">
        <button type="button" onClick={onCancel} className={buttonGhost}>
          Cancel
        </button>
        <button type="button" disabled={titleEmpty} onClick={onSave} className={buttonPrimary}>
          Save
        </button>
      </div>
    </div>
  );
}
