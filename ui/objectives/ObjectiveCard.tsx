import { ChevronDown, ChevronRight, Flame, Lightbulb, Pencil, Repeat, Target, Trash2 } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useId, useRef, useState } from "react";
import { isDateShaped, parseDateKey, shortDateLabel } from "../../core/calendar";
import type { Objective, Task, TaskChanges, Thought } from "../../core/types";
import { LinkedTaskRow } from "./LinkedTaskRow";
import { ObjectiveEditor } from "./ObjectiveEditor";
import { sortByQuadrant } from "../tasks/quadrants";
import { TaskTitle } from "../tasks/TaskTitle";
import { DoneCircle, KeyResultTarget, ProgressRing } from "./objectiveParts";
import {
  dueLabel,
  effectiveObjectiveType,
  habitFrequencyLabel,
  isOverdueLabel,
  linkedTaskProgress,
  milestoneCount,
  objectiveTypeInfo,
} from "./objectiveRules";
import { pillStyle } from "./objectiveStyle";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";

export type ObjectiveCardProps = {
  obj: Objective;
  tasks: Task[];
  thoughts?: Thought[];
  /** Saves a changed objective; the editor stays open with its fields when the store refuses. */
  onUpdate: (objective: Objective) => SaveOutcome;
  onDelete: () => void;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
  onDeleteThought?: (thoughtId: string) => void;
};

const iconButtonClass =
  "rounded-control p-1.5 text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const sectionLabelClass = "text-xs font-medium uppercase tracking-wide text-muted-foreground";

/** One objective: a folded one-line summary that unfolds into its details or its editor. */
export function ObjectiveCard({
  obj,
  tasks,
  thoughts,
  onUpdate,
  onDelete,
  onEditTask,
  onDeleteThought,
}: ObjectiveCardProps) {
  const [unfolded, setUnfolded] = useState(false);
  const [editing, setEditing] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  // Card state, so folding, unfolding or editing keeps the notes open or closed as the user left them.
  const [notesOpen, setNotesOpen] = useState(() => Boolean(obj.notes));
  const bodyId = useId();
  // Keyboard focus follows the trash button's swap, so it is not dropped to the page.
  const cancelDeleteRef = useRef<HTMLButtonElement>(null);
  const trashRef = useRef<HTMLButtonElement>(null);
  const focusAfterSwap = useRef(false);
  useEffect(() => {
    if (!focusAfterSwap.current) return;
    focusAfterSwap.current = false;
    (confirmingDelete ? cancelDeleteRef : trashRef).current?.focus();
  }, [confirmingDelete]);

  // Leaving the editor (Cancel or Save) from inside it hands the focus back to the Edit button
  // instead of losing it with the editor.
  const editButtonRef = useRef<HTMLButtonElement>(null);
  const editorRef = useRef<HTMLDivElement>(null);
  const refocusEdit = useRef(false);
  const closeEditor = () => {
    refocusEdit.current = editorRef.current?.contains(document.activeElement) ?? false;
    setEditing(false);
  };
  useEffect(() => {
    if (editing || !refocusEdit.current) return;
    refocusEdit.current = false;
    editButtonRef.current?.focus();
  }, [editing]);

  const info = objectiveTypeInfo(obj.type);
  const type = effectiveObjectiveType(obj.type);
  const progress = linkedTaskProgress(obj, tasks);
  const due = dueLabel(obj.endDate);
  const frequency = type === "habit" && obj.habit ? habitFrequencyLabel(obj.habit) : "";

  return (
    <article
      aria-label={obj.title}
      className="rounded-card border border-border bg-card text-card-foreground shadow-card"
    >
      <div className="flex items-center gap-2 p-3">
        <h2 className="flex min-w-0 flex-1">
          <button
            type="button"
            aria-expanded={unfolded}
            aria-controls={unfolded ? bodyId : undefined}
            aria-disabled={editing || undefined}
            onClick={() => {
              if (!editing) setUnfolded(!unfolded);
            }}
            className="flex min-w-0 flex-1 items-center gap-3 rounded-control text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <span
              aria-hidden="true"
              className="objective-pill flex size-8 shrink-0 items-center justify-center rounded-lg"
              style={pillStyle(info)}
            >
              <Target className="size-4" />
            </span>
            <span className="min-w-0 flex-1">
              <TaskTitle title={obj.title} className="block truncate font-semibold" />
              <span className="mt-0.5 flex flex-wrap items-center gap-x-2 gap-y-0.5 text-xs">
                <span
                  className="objective-pill rounded px-1.5 py-px text-[0.625rem] font-semibold uppercase tracking-wide"
                  style={pillStyle(info)}
                >
                  {info.label}
                </span>
                {frequency && <span className="text-muted-foreground">{frequency}</span>}
                {due && (
                  <span className={isOverdueLabel(due) ? "text-destructive" : "text-muted-foreground"}>
                    {due}
                  </span>
                )}
              </span>
            </span>
            {!editing &&
              (unfolded ? (
                <ChevronDown aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
              ) : (
                <ChevronRight aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
              ))}
          </button>
        </h2>
        {progress.total > 0 && (
          <ProgressRing percent={progress.percent} done={progress.done} total={progress.total} />
        )}
        <button
          ref={editButtonRef}
          type="button"
          aria-label="Edit objective"
          aria-pressed={editing}
          onClick={() => {
            setEditing(!editing);
            setUnfolded(true);
          }}
          className={iconButtonClass}
        >
          <Pencil aria-hidden="true" className="size-4" />
        </button>
        {confirmingDelete ? (
          <span className="flex items-center gap-1">
            <button
              type="button"
              onClick={onDelete}
              className="rounded-control px-2 py-1 text-sm font-medium text-destructive hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              Delete
            </button>
            <button
              ref={cancelDeleteRef}
              type="button"
              onClick={() => {
                focusAfterSwap.current = true;
                setConfirmingDelete(false);
              }}
              className="rounded-control px-2 py-1 text-sm text-muted-foreground hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              Cancel
            </button>
          </span>
        ) : (
          <button
            ref={trashRef}
            type="button"
            aria-label="Delete objective"
            onClick={() => {
              focusAfterSwap.current = true;
              setConfirmingDelete(true);
            }}
            className={iconButtonClass}
          >
            <Trash2 aria-hidden="true" className="size-4" />
          </button>
        )}
      </div>
      <AnimatePresence initial={false}>
        {unfolded && (
          <motion.div
            key="body"
            id={bodyId}
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.25 }}
            className="overflow-hidden"
          >
            <div ref={editorRef} className="border-t border-border p-3">
              {editing ? (
                <ObjectiveEditor
                  obj={obj}
                  onSave={(saved) => whenSaved(onUpdate(saved), closeEditor)}
                  onCancel={closeEditor}
                />
              ) : (
                <ObjectiveDetails
                  obj={obj}
                  linkedTasks={sortByQuadrant(progress.tasks)}
                  thoughts={thoughts}
                  onUpdate={onUpdate}
                  onEditTask={onEditTask}
                  onDeleteThought={onDeleteThought}
                  notesOpen={notesOpen}
                  onNotesOpen={setNotesOpen}
                />
              )}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </article>
  );
}

type ObjectiveDetailsProps = {
  obj: Objective;
  linkedTasks: Task[];
  thoughts?: Thought[];
  onUpdate: (objective: Objective) => void;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
  onDeleteThought?: (thoughtId: string) => void;
  notesOpen: boolean;
  onNotesOpen: (open: boolean) => void;
};

function ObjectiveDetails({
  obj,
  linkedTasks,
  thoughts,
  onUpdate,
  onEditTask,
  onDeleteThought,
  notesOpen,
  onNotesOpen,
}: ObjectiveDetailsProps) {
  const type = effectiveObjectiveType(obj.type);
  const info = objectiveTypeInfo(type);
  const keyResults = type === "okr" ? (obj.keyResults ?? []) : [];
  const milestones = type === "project" ? (obj.milestones ?? []) : [];
  const linkedThoughts = (thoughts ?? []).filter((thought) => thought.linkedObjectiveId === obj.id);
  const ids = useId();

  const flipMilestone = (index: number) =>
    onUpdate({
      ...obj,
      milestones: milestones.map((milestone, i) =>
        i === index ? { ...milestone, done: !milestone.done } : milestone,
      ),
    });

  return (
    <div className="space-y-4 text-sm">
      {keyResults.length > 0 && (
        <section aria-labelledby={`${ids}-kr`} className="space-y-1.5">
          <h3 id={`${ids}-kr`} className={sectionLabelClass}>
            {info.keyResultsLabel}
          </h3>
          <ul className="space-y-1">
            {keyResults.map((keyResult, index) => (
              <li key={index} className="flex items-center gap-2">
                <Flame aria-hidden="true" className="size-4 shrink-0 text-primary" />
                <span className="min-w-0 flex-1">{keyResult.text}</span>
                {keyResult.target && (
                  <span className="max-w-[45%] shrink-0 text-muted-foreground">
                    <KeyResultTarget target={keyResult.target} />
                  </span>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}

      {milestones.length > 0 && (
        <section aria-labelledby={`${ids}-ms`} className="space-y-1.5">
          <h3 id={`${ids}-ms`} className={sectionLabelClass}>
            Milestones{" "}
            <span className="font-normal normal-case tracking-normal text-muted-foreground">
              {milestoneCount(milestones).label}
            </span>
          </h3>
          <ul className="space-y-0.5">
            {milestones.map((milestone, index) => (
              <li key={index}>
                <button
                  type="button"
                  aria-pressed={milestone.done}
                  onClick={() => flipMilestone(index)}
                  className="flex w-full items-center gap-2 rounded-control px-1 py-1 text-left hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                >
                  <DoneCircle done={milestone.done} />
                  <span
                    className={`min-w-0 flex-1 ${milestone.done ? "text-muted-foreground line-through" : ""}`}
                  >
                    {milestone.text}
                  </span>
                  {isDateShaped(milestone.date) && (
                    <span className="shrink-0 text-xs text-muted-foreground">
                      {shortDateLabel(parseDateKey(milestone.date))}
                    </span>
                  )}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}

      {type === "habit" && obj.habit && (
        <p className="flex items-center gap-2">
          <Repeat aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
          <span className="font-medium">{habitFrequencyLabel(obj.habit)}</span>
          {obj.habit.definition && (
            <span className="text-muted-foreground">{`\u00b7 ${obj.habit.definition}`}</span>
          )}
        </p>
      )}

      {linkedTasks.length > 0 && (
        <section aria-labelledby={`${ids}-tasks`} className="space-y-1.5">
          <h3 id={`${ids}-tasks`} className={sectionLabelClass}>
            Linked tasks
          </h3>
          <ul className="space-y-0.5">
            {linkedTasks.map((task) => (
              <LinkedTaskRow key={task.id} task={task} onEditTask={onEditTask} />
            ))}
          </ul>
        </section>
      )}

      {linkedThoughts.length > 0 && (
        <section aria-labelledby={`${ids}-thoughts`} className="space-y-1.5">
          <h3 id={`${ids}-thoughts`} className={sectionLabelClass}>
            Linked thoughts
          </h3>
          <ul className="space-y-0.5">
            {linkedThoughts.map((thought) => (
              <li
                key={thought.id}
                className="group flex items-start gap-2 rounded-control px-1 py-1 hover:bg-muted"
              >
                <Lightbulb aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-muted-foreground" />
                <span className="min-w-0 flex-1 whitespace-pre-wrap">{thought.body}</span>
                {onDeleteThought && (
                  <button
                    type="button"
                    aria-label="Delete thought"
                    onClick={() => onDeleteThought(thought.id)}
                    className="rounded-control p-0.5 text-muted-foreground opacity-0 hover:text-destructive group-hover:opacity-100 focus-visible:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                  >
                    <Trash2 aria-hidden="true" className="size-3.5" />
                  </button>
                )}
              </li>
            ))}
          </ul>
        </section>
      )}

      <ObjectiveNotes obj={obj} onUpdate={onUpdate} open={notesOpen} setOpen={onNotesOpen} />
    </div>
  );
}

type ObjectiveNotesProps = {
  obj: Objective;
  onUpdate: (objective: Objective) => void;
  open: boolean;
  setOpen: (open: boolean) => void;
};

function ObjectiveNotes({ obj, onUpdate, open, setOpen }: ObjectiveNotesProps) {
  const areaId = useId();
  // The field takes the focus when the user opens it, not when it is shown already open (a card
  // unfolded, an edit left).
  const [openedHere, setOpenedHere] = useState(false);
  return (
    <div>
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? areaId : undefined}
        onClick={() => {
          setOpenedHere(!open);
          setOpen(!open);
        }}
        className="flex items-center gap-1 rounded-control text-xs font-medium text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        {open ? (
          <ChevronDown aria-hidden="true" className="size-3.5" />
        ) : (
          <ChevronRight aria-hidden="true" className="size-3.5" />
        )}
        Notes
      </button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            key="notes"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.18 }}
            className="overflow-hidden"
          >
            <NotesArea id={areaId} obj={obj} onUpdate={onUpdate} focusOnShow={openedHere} />
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

function NotesArea({
  id,
  obj,
  onUpdate,
  focusOnShow,
}: {
  id: string;
  obj: Objective;
  onUpdate: (objective: Objective) => void;
  focusOnShow: boolean;
}) {
  const ref = useRef<HTMLTextAreaElement>(null);
  // Decided when the field appears.
  const [focusAtStart] = useState(focusOnShow);
  useEffect(() => {
    if (focusAtStart) ref.current?.focus();
  }, [focusAtStart]);
  return (
    <textarea
      ref={ref}
      id={id}
      aria-label="Notes"
      rows={4}
      value={obj.notes ?? ""}
      placeholder="Add context, links or thinking"
      onChange={(event) => {
        const { notes: _old, ...rest } = obj;
        const text = event.target.value;
        onUpdate(text === "" ? rest : { ...rest, notes: text });
      }}
      className="mt-2 w-full resize-none rounded-control border border-border bg-background px-2 py-1.5 text-sm focus:outline-none focus-visible:ring-2 focus-visible:ring-ring"
    />
  );
}
