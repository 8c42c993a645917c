import { ChevronDown, Link2, X } from "lucide-react";
import { EnterToSaveHint } from "../common/EnterToSaveHint";
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import type { NewThought, Objective } from "../../core/types";
import { focusFirstItem, onMenuKeyDown } from "../common/menuKeys";
import { takeAndSave, textAfterRefusal, type SaveOutcome } from "../common/saveOutcome";

export type ThoughtCaptureProps = {
  objectives: Objective[];
  /** The field is cleared as the thought is taken; a refused save puts the text and link back. */
  onSave: (thought: NewThought) => SaveOutcome;
  placeholder?: string;
};

const CHIP_TITLE_LENGTH = 28;

/** The objective title as the capture chip shows it: its first 28 characters, then "…". */
export function chipTitle(title: string): string {
  return title.length > CHIP_TITLE_LENGTH ? `${title.slice(0, CHIP_TITLE_LENGTH)}…` : title;
}

const MENU_MAX_HEIGHT = 256;

/** True when a menu dropped below the element would run past the bottom of the window (the panel's foot). */
function lacksRoomBelow(element: HTMLElement): boolean {
  const box = element.getBoundingClientRect();
  return window.innerHeight - box.bottom < MENU_MAX_HEIGHT + 8 && box.top > window.innerHeight - box.bottom;
}

const IDLE_SHADOW = "0 1px 3px rgba(40, 60, 110, 0.1)";
const FOCUSED_SHADOW = "0 2px 8px rgba(40, 60, 110, 0.14)";

/** One line that adds a thought on Enter, optionally linked to an objective chosen below it. */
export function ThoughtCapture({
  objectives,
  onSave,
  placeholder = "What's on your mind?",
}: ThoughtCaptureProps) {
  const [text, setText] = useState("");
  const [focused, setFocused] = useState(false);
  const [objectiveId, setObjectiveId] = useState<string | undefined>(undefined);
  const [menuOpen, setMenuOpen] = useState(false);
  const [menuAbove, setMenuAbove] = useState(false);
  const menuId = useId();
  const pickerRef = useRef<HTMLDivElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const menuButtonRef = useRef<HTMLButtonElement>(null);
  // Where the keyboard focus goes once a choice has swapped the picker's controls: the field after
  // an objective is chosen, the menu's button after the menu closes or the link is removed.
  const focusAfterChange = useRef<"field" | "menu button" | undefined>(undefined);
  useEffect(() => {
    const target = focusAfterChange.current;
    focusAfterChange.current = undefined;
    if (target === "field") fieldRef.current?.focus();
    else if (target === "menu button") menuButtonRef.current?.focus();
  }, [objectiveId, menuOpen]);

  // A press anywhere outside the picker, or Escape, closes its menu.
  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!pickerRef.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [menuOpen]);

  const trimmed = text.trim();
  // A chosen objective that has since been removed counts as no choice.
  const chosen =
    objectiveId === undefined ? undefined : objectives.find((objective) => objective.id === objectiveId);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // An Enter that ends an input-method composition only confirms the typed text.
    if (event.key === "Enter" && event.nativeEvent.isComposing) return;
    if (event.key === "Enter") {
      event.preventDefault();
      if (!trimmed) return;
      const outcome = onSave(chosen ? { body: trimmed, linkedObjectiveId: chosen.id } : { body: trimmed });
      // Cleared now rather than when the store answers, so keys typed straight after Enter stay.
      takeAndSave(
        outcome,
        () => {
          setText("");
          setObjectiveId(undefined);
          setMenuOpen(false);
        },
        () => {
          setText((typedSince) => textAfterRefusal(text, typedSince));
          setObjectiveId((since) => since ?? chosen?.id);
        },
      );
    } else if (event.key === "Escape") {
      setText("");
      event.currentTarget.blur();
    }
  };

  return (
    <div className="flex flex-col gap-1.5">
      <div
        className="flex items-center gap-2.5 rounded-control bg-white px-3.5 py-2.5 transition-shadow duration-200 focus-within:outline-2 focus-within:outline-ring dark:bg-card"
        style={{ boxShadow: focused ? FOCUSED_SHADOW : IDLE_SHADOW }}
      >
        <span
          aria-hidden="true"
          className="size-1.5 shrink-0 rounded-full bg-[#c2cad8] dark:bg-muted-foreground/30"
        />
        <input
          ref={fieldRef}
          type="text"
          value={text}
          placeholder={placeholder}
          aria-label="New thought"
          onChange={(event) => setText(event.target.value)}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
          onKeyDown={onKeyDown}
          className="min-w-0 flex-1 bg-transparent text-sm text-foreground outline-none placeholder:text-muted-foreground/80"
        />
        <EnterToSaveHint shown={Boolean(trimmed)} />
      </div>

      {objectives.length > 0 && (
        <div ref={pickerRef} className="relative px-1">
          {chosen ? (
            <span className="inline-flex max-w-full items-center gap-1 rounded-full bg-primary/10 px-2 py-0.5 text-xs text-primary">
              <Link2 aria-hidden="true" className="size-3 shrink-0" />
              <span className="truncate" title={chosen.title}>
                {chipTitle(chosen.title)}
              </span>
              <button
                type="button"
                aria-label="Remove objective link"
                onClick={() => {
                  focusAfterChange.current = "menu button";
                  setObjectiveId(undefined);
                }}
                className="ml-0.5 rounded-full p-0.5 hover:bg-primary/15 focus-visible:outline-2 focus-visible:outline-ring"
              >
                <X aria-hidden="true" className="size-3" />
              </button>
            </span>
          ) : (
            <button
              ref={menuButtonRef}
              type="button"
              aria-expanded={menuOpen}
              aria-haspopup="menu"
              aria-controls={menuOpen ? menuId : undefined}
              onClick={(event) => {
                if (!menuOpen) setMenuAbove(lacksRoomBelow(event.currentTarget));
                setMenuOpen((open) => !open);
              }}
              className="inline-flex items-center gap-1 rounded-control px-1 py-0.5 text-xs text-foreground/70 hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
            >
              <Link2 aria-hidden="true" className="size-3" />
              link objective
              <ChevronDown aria-hidden="true" className="size-3" />
            </button>
          )}
          {menuOpen && !chosen && (
            <div
              id={menuId}
              ref={focusFirstItem}
              role="menu"
              tabIndex={-1}
              aria-label="Objectives"
              onKeyDown={(event) =>
                onMenuKeyDown(event, () => {
                  focusAfterChange.current = "menu button";
                  setMenuOpen(false);
                })
              }
              className={`absolute left-1 z-20 flex max-h-64 ${menuAbove ? "bottom-full mb-1" : "top-full mt-1"} max-w-full min-w-[220px] flex-col overflow-y-auto rounded-control border border-border bg-card p-1 text-card-foreground shadow-pop`}
            >
              {objectives.map((objective) => (
                <button
                  key={objective.id}
                  type="button"
                  role="menuitem"
                  onClick={() => {
                    focusAfterChange.current = "field";
                    setObjectiveId(objective.id);
                    setMenuOpen(false);
                  }}
                  className="truncate rounded-md px-2.5 py-1.5 text-left text-sm hover:bg-accent hover:text-accent-foreground focus-visible:bg-accent focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                >
                  {objective.title}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
