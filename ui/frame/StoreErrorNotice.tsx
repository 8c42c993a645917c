import { TriangleAlert, X } from "lucide-react";

/** A non-blocking notice at the bottom of the window that a change could not be stored. */
export function StoreErrorNotice({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-4 z-[60] flex justify-center px-4">
      <div
        role="alert"
        className="pointer-events-auto flex max-w-lg items-start gap-3 rounded-control border border-border bg-card px-4 py-3 text-sm text-card-foreground shadow-card"
      >
        <TriangleAlert size={18} aria-hidden="true" className="mt-0.5 shrink-0 text-destructive" />
        <p className="flex-1">{message}</p>
        <button
          type="button"
          onClick={onDismiss}
          aria-label="Dismiss"
          className="rounded-md p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
        >
          <X size={16} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
