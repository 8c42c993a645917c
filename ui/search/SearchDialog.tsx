import { Search } from "lucide-react";
import { useDeferredValue, useId, useMemo, useState, type KeyboardEvent } from "react";
import type { AppState } from "../../core/types";
import { keepTabInside } from "../common/dialogFocus";
import { searchDocument, type SearchHit } from "./searchRules";

export type SearchDialogProps = {
  state: AppState;
  onClose: () => void;
  /** Opens a result where it lives. */
  onOpen: (hit: SearchHit) => void;
};

/**
 * One search over the whole document, drawn while open: a field, and the results grouped by kind.
 * Up and Down move through the results, Enter opens the chosen one, Escape closes.
 */
export function SearchDialog({ state, onClose, onOpen }: SearchDialogProps) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  // The field answers every key at once; the results follow as soon as the window is free.
  const deferredQuery = useDeferredValue(query);
  const groups = useMemo(() => searchDocument(state, deferredQuery), [state, deferredQuery]);
  const hits = groups.flatMap((group) => group.hits);
  const chosen = Math.min(active, hits.length - 1);
  const ids = useId();
  const optionId = (index: number) => `${ids}-option-${index}`;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (hits.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      const next = (Math.max(chosen, 0) + step + hits.length) % hits.length;
      setActive(next);
      document.getElementById(optionId(next))?.scrollIntoView({ block: "nearest" });
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      // Results still drawn for an earlier query give way to the query typed.
      const hit =
        deferredQuery === query
          ? hits[chosen]
          : searchDocument(state, query).flatMap((group) => group.hits)[0];
      if (hit) onOpen(hit);
    } else if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    }
  };

  // Where each group's results start in the run of all results.
  const starts = groups.map((_, g) => groups.slice(0, g).reduce((sum, group) => sum + group.hits.length, 0));
  return (
    <>
      <div
        aria-hidden="true"
        data-testid="search-backdrop"
        onClick={onClose}
        className="fixed inset-0 z-40 bg-background/60 backdrop-blur-sm"
      />
      <div className="pointer-events-none fixed inset-x-0 top-[14vh] z-50 flex justify-center px-4">
        {/* Tab stays inside the dialog while it is open. */}
        {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions */}
        <div
          role="dialog"
          aria-modal="true"
          aria-label="Search"
          onKeyDown={keepTabInside}
          className="pointer-events-auto flex max-h-[70vh] w-full max-w-xl flex-col overflow-hidden rounded-card border border-border bg-card text-card-foreground shadow-pop"
        >
          <div className="flex items-center gap-2 border-b border-border px-4 py-3">
            <Search aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
            <input
              // The dialog opens to be typed into.
              // eslint-disable-next-line jsx-a11y/no-autofocus
              autoFocus
              type="text"
              role="combobox"
              aria-label="Search everything"
              aria-expanded={hits.length > 0}
              aria-controls={`${ids}-results`}
              aria-autocomplete="list"
              aria-activedescendant={hits.length > 0 ? optionId(chosen) : undefined}
              placeholder="Search tasks, objectives, thoughts, weeks…"
              value={query}
              onChange={(event) => {
                setQuery(event.target.value);
                setActive(0);
              }}
              onKeyDown={onKeyDown}
              className="min-w-0 flex-1 bg-transparent text-sm text-foreground outline-none placeholder:text-muted-foreground/80"
            />
          </div>
          <div id={`${ids}-results`} role="listbox" aria-label="Results" className="overflow-y-auto p-2">
            {groups.map((group, g) => (
              <div key={group.kind} role="group" aria-labelledby={`${ids}-${group.kind}`} className="mb-2">
                <div
                  id={`${ids}-${group.kind}`}
                  className="px-2 py-1 text-xs font-semibold tracking-[0.12em] text-muted-foreground uppercase"
                >
                  {group.label}
                </div>
                {group.hits.map((hit, i) => {
                  const at = starts[g]! + i;
                  return (
                    <div
                      key={`${hit.kind}-${hit.id}`}
                      id={optionId(at)}
                      role="option"
                      aria-selected={at === chosen}
                      tabIndex={-1}
                      onClick={() => onOpen(hit)}
                      onKeyDown={(event) => {
                        if (event.key === "Enter") onOpen(hit);
                      }}
                      onMouseMove={() => setActive(at)}
                      className={`cursor-pointer rounded-control px-2 py-1.5 text-sm ${at === chosen ? "bg-accent text-accent-foreground" : ""}`}
                    >
                      <div className="truncate font-medium">{hit.title}</div>
                      {hit.context && (
                        <div className="truncate text-xs text-muted-foreground">{hit.context}</div>
                      )}
                    </div>
                  );
                })}
              </div>
            ))}
            {deferredQuery.trim() !== "" && hits.length === 0 && (
              <p className="px-2 py-3 text-sm text-muted-foreground">Nothing found.</p>
            )}
          </div>
        </div>
      </div>
    </>
  );
}
