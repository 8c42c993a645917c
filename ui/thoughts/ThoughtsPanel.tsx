import { Check, ChevronDown, ChevronRight, Lightbulb, Pencil, Target, Trash2, Unlink, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent, type MouseEvent } from "react";
import type { NewThought, Objective, Thought } from "../../core/types";
import { keepTabInside } from "../common/dialogFocus";
import { focusFirstItem, onMenuKeyDown } from "../common/menuKeys";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";
import { objectiveTypeInfo } from "../objectives/objectiveRules";
import { ThoughtCapture } from "./ThoughtCapture";
import { groupThoughts, relativeAge, thoughtName, type ThoughtGroupId } from "./thoughtRules";

export type ThoughtsPanelProps = {
  open: boolean;
  onClose: () => void;
  thoughts: Thought[];
  objectives: Objective[];
  onAdd: (thought: NewThought) => SaveOutcome;
  onDelete: (thoughtId: string) => void;
  /** Saves an edited thought; the editor stays open with its text when the store refuses it. */
  onEdit: (thoughtId: string, body: string) => SaveOutcome;
  /** Links the thought to an objective, or unlinks it when no id is given. */
  onLink: (thoughtId: string, objectiveId: string | undefined) => void;
};

const EASE_OUT: [number, number, number, number] = [0.16, 1, 0.3, 1];

/**
 * The right-hand panel listing every thought in time groups. It stays mounted for the life of the
 * frame, so the open groups, the open link menu and an edit in progress survive closing it.
 */
export function ThoughtsPanel({
  open,
  onClose,
  thoughts,
  objectives,
  onAdd,
  onDelete,
  onEdit,
  onLink,
}: ThoughtsPanelProps) {
  const [groupChoices, setGroupChoices] = useState<Partial<Record<ThoughtGroupId, boolean>>>({});
  const [editingId, setEditingId] = useState<string | undefined>(undefined);
  const [editText, setEditText] = useState("");
  const [menuThoughtId, setMenuThoughtId] = useState<string | undefined>(undefined);
  // The id being edited, read synchronously so a blur after Enter, Escape or the check button
  // cannot save a second time.
  const editingRef = useRef<string | undefined>(undefined);

  const list = thoughts ?? [];
  // Grouped on every draw while shown; a closed panel (which keeps its last drawing while it slides
  // out) skips the sort.
  const groups = open ? groupThoughts(list) : [];

  const endEditing = () => {
    editingRef.current = undefined;
    setEditingId(undefined);
  };

  const saveEdit = () => {
    const id = editingRef.current;
    if (id === undefined) return;
    const body = editText.trim();
    if (!body) {
      endEditing();
      return;
    }
    // Until the store answers, a blur cannot save the same text a second time; a refused save
    // leaves the editor open with the text, ready to be saved again.
    editingRef.current = undefined;
    whenSaved(
      onEdit(id, body),
      () => setEditingId((current) => (current === id ? undefined : current)),
      () => {
        if (editingRef.current === undefined) editingRef.current = id;
      },
    );
  };

  const startEditing = (thought: Thought) => {
    editingRef.current = thought.id;
    setEditingId(thought.id);
    setEditText(thought.body);
    setMenuThoughtId(undefined);
  };

  const toggleMenu = (thoughtId: string) => {
    // Opening or closing a link menu abandons any edit without saving it.
    endEditing();
    setMenuThoughtId((current) => (current === thoughtId ? undefined : thoughtId));
  };

  const onEditKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      saveEdit();
    } else if (event.key === "Escape") {
      event.preventDefault();
      endEditing();
    }
  };

  return (
    <AnimatePresence>
      {open && (
        <motion.div
          key="backdrop"
          aria-hidden="true"
          data-testid="thoughts-backdrop"
          className="fixed inset-0 z-40 bg-black/20 backdrop-blur-[2px]"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.2 }}
          onClick={onClose}
        />
      )}
      {open && (
        <motion.aside
          key="panel"
          role="dialog"
          aria-modal="true"
          aria-labelledby="thoughts-panel-title"
          // Keyboard users land in the panel when it opens rather than behind its backdrop.
          ref={focusOnOpen}
          tabIndex={-1}
          onKeyDown={(event) => {
            keepTabInside(event);
            // Keys a field inside has used (leaving an edit) do not close the panel.
            if (event.key === "Escape" && !event.defaultPrevented) {
              event.preventDefault();
              onClose();
            }
          }}
          className="fixed top-0 right-0 z-50 flex h-full w-80 flex-col border-l border-border bg-card text-card-foreground shadow-2xl outline-none"
          initial={{ x: "100%" }}
          animate={{ x: 0 }}
          exit={{ x: "100%" }}
          transition={{ type: "spring", stiffness: 320, damping: 32 }}
        >
          {/* A plain box: a header here would add a banner landmark inside the dialog. */}
          <div className="flex items-center gap-2 border-b border-border px-4 py-3.5">
            <Lightbulb aria-hidden="true" className="size-4 text-primary" />
            <h2 id="thoughts-panel-title" className="text-sm font-semibold">
              Thoughts
            </h2>
            <span
              className="rounded-full bg-muted px-2 py-0.5 text-[0.6875rem] text-muted-foreground"
              aria-label={`${list.length} thoughts`}
            >
              {list.length}
            </span>
            <button
              type="button"
              aria-label="Close thoughts"
              onClick={onClose}
              className="ml-auto rounded-control p-1.5 text-muted-foreground hover:bg-accent hover:text-accent-foreground focus-visible:outline-2 focus-visible:outline-ring"
            >
              <X aria-hidden="true" className="size-4" />
            </button>
          </div>

          <div className="flex-1 overflow-y-auto px-3 py-3">
            {list.length === 0 ? (
              <div className="flex h-full flex-col items-center justify-center gap-3 text-center text-muted-foreground">
                <Lightbulb aria-hidden="true" className="size-12 opacity-40" strokeWidth={1.25} />
                <div className="text-sm">
                  <p>No thoughts yet.</p>
                  <p>Capture something below.</p>
                </div>
              </div>
            ) : (
              groups.map((group, index) => {
                const groupOpen = groupChoices[group.id] ?? index === 0;
                return (
                  <section key={group.id} aria-label={group.label} className="mb-2">
                    <button
                      type="button"
                      aria-expanded={groupOpen}
                      onClick={() => setGroupChoices((choices) => ({ ...choices, [group.id]: !groupOpen }))}
                      className="flex w-full items-center gap-1.5 rounded-md px-1.5 py-1.5 text-[0.6875rem] font-semibold tracking-wider text-muted-foreground uppercase hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
                    >
                      {groupOpen ? (
                        <ChevronDown aria-hidden="true" className="size-3.5" />
                      ) : (
                        <ChevronRight aria-hidden="true" className="size-3.5" />
                      )}
                      <span>{group.label}</span>
                      <span className="ml-auto font-normal tabular-nums">{group.thoughts.length}</span>
                    </button>
                    <AnimatePresence initial={false}>
                      {groupOpen && (
                        <motion.div
                          key="content"
                          initial={{ height: 0, opacity: 0 }}
                          animate={{ height: "auto", opacity: 1 }}
                          exit={{ height: 0, opacity: 0 }}
                          transition={{ duration: 0.2, ease: EASE_OUT }}
                          className="overflow-hidden"
                        >
                          <ul className="flex flex-col gap-2 pt-1 pb-1">
                            {group.thoughts.map((thought) => (
                              <ThoughtCard
                                key={thought.id}
                                thought={thought}
                                objectives={objectives}
                                editing={editingId === thought.id}
                                editText={editText}
                                menuOpen={menuThoughtId === thought.id}
                                onEditTextChange={setEditText}
                                onEditKeyDown={onEditKeyDown}
                                onSaveEdit={saveEdit}
                                onStartEditing={() => startEditing(thought)}
                                onToggleMenu={() => toggleMenu(thought.id)}
                                onChooseLink={(objectiveId) => {
                                  setMenuThoughtId(undefined);
                                  onLink(thought.id, objectiveId);
                                }}
                                onDelete={() => onDelete(thought.id)}
                              />
                            ))}
                          </ul>
                        </motion.div>
                      )}
                    </AnimatePresence>
                  </section>
                );
              })
            )}
          </div>

          <div className="border-t border-border p-3">
            <ThoughtCapture objectives={objectives} onSave={onAdd} />
          </div>
        </motion.aside>
      )}
    </AnimatePresence>
  );
}

type ThoughtCardProps = {
  thought: Thought;
  objectives: Objective[];
  editing: boolean;
  editText: string;
  menuOpen: boolean;
  onEditTextChange: (text: string) => void;
  onEditKeyDown: (event: KeyboardEvent<HTMLTextAreaElement>) => void;
  onSaveEdit: () => void;
  onStartEditing: () => void;
  onToggleMenu: () => void;
  onChooseLink: (objectiveId: string | undefined) => void;
  onDelete: () => void;
};

function ThoughtCard({
  thought,
  objectives,
  editing,
  editText,
  menuOpen,
  onEditTextChange,
  onEditKeyDown,
  onSaveEdit,
  onStartEditing,
  onToggleMenu,
  onChooseLink,
  onDelete,
}: ThoughtCardProps) {
  const name = thoughtName(thought.body);
  // An edit ended from the keyboard takes its field away; the focus goes back to the Edit button.
  const editButton = useRef<HTMLButtonElement>(null);
  const wasEditing = useRef(editing);
  useEffect(() => {
    const ended = wasEditing.current && !editing;
    wasEditing.current = editing;
    const active = document.activeElement;
    if (ended && (active === null || active === document.body)) editButton.current?.focus();
  }, [editing]);
  // The menu gives the focus back to the button that opened it (the chip, or the link button when
  // the chip has gone) once it closes from the keyboard or a choice, rather than dropping it.
  const linkButton = useRef<HTMLButtonElement>(null);
  const menuOpener = useRef<HTMLElement | null>(null);
  const refocusOpener = useRef(false);
  useEffect(() => {
    if (menuOpen || !refocusOpener.current) return;
    refocusOpener.current = false;
    const opener = menuOpener.current;
    (opener?.isConnected ? opener : linkButton.current)?.focus();
  }, [menuOpen, thought.linkedObjectiveId]);
  // On opening, the focus moves to the first item (the menu may be one still fading out, reused).
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (menuOpen) focusFirstItem(menu.current);
  }, [menuOpen]);
  const toggleMenuFrom = (event: MouseEvent<HTMLElement>) => {
    menuOpener.current = event.currentTarget;
    onToggleMenu();
  };
  const chooseLink = (objectiveId: string | undefined) => {
    refocusOpener.current = true;
    onChooseLink(objectiveId);
  };
  // A link to a removed objective shows nothing and offers no "Remove link".
  const linked =
    thought.linkedObjectiveId === undefined
      ? undefined
      : objectives.find((objective) => objective.id === thought.linkedObjectiveId);

  return (
    <motion.li
      initial={{ opacity: 0, y: 6 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.2, ease: EASE_OUT }}
      className="group rounded-control border border-border bg-card px-3 py-2.5"
    >
      {editing ? (
        <div className="flex items-start gap-2">
          <textarea
            rows={3}
            value={editText}
            aria-label="Edit thought"
            ref={focusAtEnd}
            onChange={(event) => onEditTextChange(event.target.value)}
            onKeyDown={onEditKeyDown}
            onBlur={onSaveEdit}
            className="min-w-0 flex-1 resize-none rounded-md border border-primary bg-background px-2 py-1.5 text-sm leading-relaxed outline-none"
          />
          <button
            type="button"
            aria-label="Save thought"
            onMouseDown={keepFocus}
            onClick={onSaveEdit}
            className="rounded-md p-1.5 text-primary hover:bg-primary/10 focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Check aria-hidden="true" className="size-4" />
          </button>
        </div>
      ) : (
        <p className="text-sm leading-relaxed break-words whitespace-pre-wrap">{thought.body}</p>
      )}

      {linked && !editing && <ObjectiveChip objective={linked} onClick={toggleMenuFrom} />}

      <AnimatePresence initial={false}>
        {menuOpen && (
          <motion.div
            key="menu"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.15 }}
            className="overflow-hidden"
          >
            <div
              ref={menu}
              role="menu"
              tabIndex={-1}
              aria-label="Link to objective"
              onKeyDown={(event) =>
                onMenuKeyDown(event, () => {
                  refocusOpener.current = true;
                  onToggleMenu();
                })
              }
              className="mt-2 flex flex-col border-t border-border pt-1.5"
            >
              {linked && (
                <button
                  type="button"
                  role="menuitem"
                  onClick={() => chooseLink(undefined)}
                  className="flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs text-muted-foreground hover:bg-accent hover:text-destructive focus-visible:bg-accent focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring"
                >
                  <Unlink aria-hidden="true" className="size-3.5 shrink-0" />
                  Remove link
                </button>
              )}
              {objectives.length === 0 ? (
                <p className="px-2 py-1.5 text-xs text-muted-foreground">No objectives yet.</p>
              ) : (
                objectives.map((objective) => {
                  const current = objective.id === linked?.id;
                  return (
                    <button
                      key={objective.id}
                      type="button"
                      role="menuitem"
                      aria-current={current ? "true" : undefined}
                      onClick={() => chooseLink(objective.id)}
                      className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-xs hover:bg-accent focus-visible:bg-accent focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-ring ${
                        current ? "font-medium text-primary" : "text-foreground"
                      }`}
                    >
                      <Target aria-hidden="true" className="size-3.5 shrink-0" />
                      <span className="truncate">{objective.title}</span>
                    </button>
                  );
                })
              )}
            </div>
          </motion.div>
        )}
      </AnimatePresence>

      <div className="mt-1.5 flex items-center gap-1">
        <span className="text-[0.6875rem] text-muted-foreground">{relativeAge(thought.createdAt)}</span>
        <div className="ml-auto flex items-center gap-0.5 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
          <button
            ref={linkButton}
            type="button"
            title="Link to objective"
            aria-label={`Link to objective: ${name}`}
            aria-expanded={menuOpen}
            onMouseDown={keepFocus}
            onClick={toggleMenuFrom}
            className={`rounded-md p-1 hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring ${
              menuOpen ? "text-primary" : "text-muted-foreground"
            }`}
          >
            <Target aria-hidden="true" className="size-3.5" />
          </button>
          <button
            ref={editButton}
            type="button"
            title="Edit"
            aria-label={`Edit thought: ${name}`}
            onClick={onStartEditing}
            className="rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-accent-foreground focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Pencil aria-hidden="true" className="size-3.5" />
          </button>
          <button
            type="button"
            title="Delete"
            aria-label={`Delete thought: ${name}`}
            onClick={onDelete}
            className="rounded-md p-1 text-muted-foreground hover:bg-accent hover:text-destructive focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Trash2 aria-hidden="true" className="size-3.5" />
          </button>
        </div>
      </div>
    </motion.li>
  );
}

/**
 * Pressing a button with the pointer would first take the focus from an open editor, whose blur
 * saves; these buttons decide for themselves whether the edit is saved or abandoned.
 */
function keepFocus(event: MouseEvent) {
  event.preventDefault();
}

function focusOnOpen(element: HTMLElement | null) {
  element?.focus({ preventScroll: true });
}

/** Focuses the editor when it appears, with the caret after the text. */
function focusAtEnd(element: HTMLTextAreaElement | null) {
  if (!element) return;
  element.focus();
  element.setSelectionRange(element.value.length, element.value.length);
}

function ObjectiveChip({
  objective,
  onClick,
}: {
  objective: Objective;
  onClick: (event: MouseEvent<HTMLElement>) => void;
}) {
  const { colours } = objectiveTypeInfo(objective.type);
  const style = {
    "--chip-bg": colours.pillBackground,
    "--chip-fg": colours.pillText,
    "--chip-bg-dark": colours.pillBackgroundDark,
    "--chip-fg-dark": colours.pillTextDark,
  } as CSSProperties;
  return (
    <button
      type="button"
      title={objective.title}
      aria-label={`Linked objective: ${objective.title}`}
      onMouseDown={keepFocus}
      onClick={onClick}
      style={style}
      className="mt-2 inline-flex max-w-full items-center gap-1 rounded-full bg-(--chip-bg) px-2 py-0.5 text-[0.6875rem] font-medium text-(--chip-fg) focus-visible:outline-2 focus-visible:outline-ring dark:bg-(--chip-bg-dark) dark:text-(--chip-fg-dark)"
    >
      <Target aria-hidden="true" className="size-3 shrink-0" />
      <span className="truncate whitespace-nowrap">{objective.title}</span>
    </button>
  );
}
