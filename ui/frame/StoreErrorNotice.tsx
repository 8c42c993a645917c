import { Info, TriangleAlert, X } from "lucide-react";
import { useEffect, useRef } from "react";

/** The root's variable holding the room the notice takes at the foot of the window. */
const SPACE_VARIABLE = "--store-notice-space";

/**
 * A non-blocking notice at the bottom of the window that a change could not be stored (or, as a
 * status, news about the user's data). While it is
 * shown, the room it takes is kept free at the foot of the main area, so the last card of a view
 * can still be scrolled clear of it.
 */
export function StoreErrorNotice({
  message,
  onDismiss,
  kind = "alert",
}: {
  message: string;
  onDismiss: () => void;
  /** "status": news about the user's data rather than a failure (a conflict kept as a backup). */
  kind?: "alert" | "status";
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = box.current;
    // Without ResizeObserver (an older engine) the notice simply keeps no room free.
    if (!element || typeof ResizeObserver === "undefined") return;
    const root = document.documentElement;
    const observer = new ResizeObserver(() => {
      const space = window.innerHeight - element.getBoundingClientRect().top;
      root.style.setProperty(SPACE_VARIABLE, `${Math.max(0, Math.ceil(space))}px`);
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      root.style.removeProperty(SPACE_VARIABLE);
    };
  }, []);
  return (
    <div ref={box} className="pointer-events-none fixed inset-x-0 bottom-4 z-[60] flex justify-center px-4">
      <div
        role={kind}
        className="pointer-events-auto flex max-w-lg items-start gap-3 rounded-control border border-border bg-card px-4 py-3 text-sm text-card-foreground shadow-card"
      >
        {kind === "alert" ? (
          <TriangleAlert size={18} aria-hidden="true" className="mt-0.5 shrink-0 text-destructive" />
        ) : (
          <Info size={18} aria-hidden="true" className="mt-0.5 shrink-0 text-primary" />
        )}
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
