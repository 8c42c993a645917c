import { X } from "lucide-react";
import { keepTabInside } from "../common/dialogFocus";
import { SHORTCUTS } from "./shortcuts";

export type ShortcutsSheetProps = { onClose: () => void };

/** A dialog that lists every keyboard shortcut of the window. */
export function ShortcutsSheet({ onClose }: ShortcutsSheetProps) {
  return (
    <>
      <div
        aria-hidden="true"
        onClick={onClose}
        className="fixed inset-0 z-40 bg-background/60 backdrop-blur-sm"
      />
      <div className="pointer-events-none fixed inset-0 z-50 flex items-center justify-center px-4">
        {/* Tab stays inside the dialog; Escape closes it. */}
        {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions */}
        <div
          role="dialog"
          aria-modal="true"
          aria-labelledby="shortcuts-heading"
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              onClose();
            } else keepTabInside(event);
          }}
          className="pointer-events-auto max-h-[80vh] w-full max-w-md overflow-y-auto rounded-card border border-border bg-card p-5 text-card-foreground shadow-pop"
        >
          <div className="mb-3 flex items-center justify-between">
            <h2 id="shortcuts-heading" className="text-base font-semibold">
              Keyboard shortcuts
            </h2>
            <button
              type="button"
              aria-label="Close"
              // The sheet opens to be read and closed.
              // eslint-disable-next-line jsx-a11y/no-autofocus
              autoFocus
              onClick={onClose}
              className="rounded-control p-1 text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
            >
              <X aria-hidden="true" className="size-4" />
            </button>
          </div>
          <table className="w-full text-sm">
            <caption className="sr-only">Keys and what they do</caption>
            <thead className="sr-only">
              <tr>
                <th scope="col">Keys</th>
                <th scope="col">Action</th>
              </tr>
            </thead>
            <tbody>
              {SHORTCUTS.map((shortcut) => (
                <tr key={shortcut.keys} className="border-t border-border first:border-t-0">
                  <th
                    scope="row"
                    className="py-1.5 pr-4 text-left font-mono text-xs font-medium whitespace-nowrap"
                  >
                    {shortcut.keys}
                  </th>
                  <td className="py-1.5 text-muted-foreground">{shortcut.action}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="mt-3 text-xs text-muted-foreground">
            Single keys do nothing while you type in a field.
          </p>
        </div>
      </div>
    </>
  );
}
