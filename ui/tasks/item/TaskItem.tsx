import { Bell, ChevronDown, ChevronRight, Clock, Repeat } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { memo, useEffect, useRef, useState, type CSSProperties } from "react";
import { readRepeatRule, repeatSummary } from "../../../core/recurrence";
import { readReminder, readTaskTime, reminderLabel, timeLabel } from "../../../core/reminders";
import type { Objective, SubTask, Task, TaskFormStyle } from "../../../core/types";
import { useAppearance } from "../../appearance/ThemeProvider";
import { whenSaved, type SaveOutcome } from "../../common/saveOutcome";
import { QuadrantPill } from "../editorParts";
import type { FieldPanel } from "../FieldChips";
import { classifyQuadrant } from "../quadrants";
import { TaskTitle } from "../TaskTitle";
import { useKeepRowDrawn } from "../VirtualList";
import { EditArea } from "./EditArea";
import { editedRecord, loadEditValues, type EditValues } from "./editValues";
import { EnergyPill } from "./EnergyPill";
import { InProgressBadge } from "./InProgressBadge";
import { ProgressDot } from "./ProgressDot";
import { StatusCircle } from "./StatusCircle";
import "./taskItem.css";

export type TaskItemProps = {
  task: Task;
  objectives?: Objective[];
  onToggle: () => void;
  onToggleSubTask: (subTaskId: string) => void;
  onDelete: () => void;
  /**
   * Stores a changed version of the task. The record is the whole task; a removed optional field
   * is present with the value undefined, so a merge over the stored task removes it.
   */
  onEdit: (task: Task) => SaveOutcome;
  deepWorkEnabled?: boolean;
  taskFormStyle?: TaskFormStyle;
  eisenhowerEnabled?: boolean;
  kanbanEnabled?: boolean;
  gtdEnabled?: boolean;
  /** Fade and rise on entry; lists that mount cards while scrolling turn it off. */
  animateEntry?: boolean;
  /** Animate position changes within the list. */
  layout?: boolean;
};

const GREEN_DONE = "oklch(72.3% 0.219 149.579)";
const IN_PROGRESS_BORDER = "oklch(87.9% 0.169 91.605 / 0.6)";

/**
 * The name of a card's body button: what it does, then everything the body shows in the same order,
 * so a spoken command that reads the card out finds it. What the parts are goes in parentheses.
 */
export function bodyName(
  title: string,
  objective: string | undefined,
  subTasksDone: number,
  subTaskCount: number,
  notes: string | undefined,
  repeat?: string,
  time?: string,
  reminder?: string,
): string {
  const parts = [title];
  if (time) parts.push(`at ${time}`);
  if (reminder) parts.push(`${reminder} (reminder)`);
  if (repeat) parts.push(`${repeat} (repeats)`);
  if (objective) parts.push(`${objective} (objective)`);
  if (subTaskCount > 0) parts.push(`${subTasksDone}/${subTaskCount} (sub-tasks done)`);
  if (notes) parts.push(notes);
  return `Edit ${parts.join(", ")}`;
}

/** The card that shows one task, with its edit mode inside. */
export const TaskItem = memo(function TaskItem({
  task,
  objectives = [],
  onToggle,
  onToggleSubTask,
  onDelete,
  onEdit,
  deepWorkEnabled = false,
  taskFormStyle = "longform",
  eisenhowerEnabled = true,
  kanbanEnabled = true,
  gtdEnabled = true,
  animateEntry = true,
  layout = false,
}: TaskItemProps) {
  const { theme, mode } = useAppearance();
  const dark = mode === "dark" || theme === "nocturne" || theme === "voltage";
  const doneColour = theme === "tide" || theme === "bloom" ? GREEN_DONE : "var(--primary)";

  const [edit, setEdit] = useState<EditValues | undefined>();
  const [panel, setPanel] = useState<FieldPanel | undefined>();
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [badge, setBadge] = useState(task.status === "in-progress");

  // The badge follows the status: shown 5 s after entering "in-progress", hidden on any other
  // change; a later change cancels a pending timer.
  const shownStatus = useRef(task.status);
  useEffect(() => {
    if (shownStatus.current === task.status) return;
    shownStatus.current = task.status;
    const timer = setTimeout(
      () => setBadge(task.status === "in-progress"),
      task.status === "in-progress" ? 5000 : 0,
    );
    return () => clearTimeout(timer);
  }, [task.status]);

  const done = task.status === "done";
  const inProgress = kanbanEnabled && task.status === "in-progress";
  const editing = edit !== undefined;
  // In a long list the card would be dropped, with what was typed, once it scrolls out of range.
  useKeepRowDrawn(editing);
  const quadrant = classifyQuadrant(task);
  const objective = task.linkedObjectiveId
    ? objectives.find((o) => o.id === task.linkedObjectiveId)
    : undefined;
  const subTasks = task.subTasks ?? [];
  const subTasksDone = subTasks.filter((s) => s.done).length;
  const rule = readRepeatRule(task.repeat);
  const repeats = rule ? repeatSummary(rule) : undefined;
  const storedTime = readTaskTime(task.time);
  const time = storedTime ? timeLabel(storedTime, task.scheduledFor) : undefined;
  const storedReminder = readReminder(task.reminder);
  const reminder = storedReminder ? reminderLabel(storedReminder) : undefined;

  const openEditor = () => {
    setEdit(loadEditValues(task, gtdEnabled));
    setPanel(undefined);
    setConfirmingDelete(false);
  };
  // A keyboard user who saves or cancels from inside the edit mode lands back on the card's body
  // rather than on the page once the edit area is gone.
  const bodyButton = useRef<HTMLButtonElement>(null);
  const editArea = useRef<HTMLDivElement>(null);
  const refocusBody = useRef(false);
  const closeEditor = () => {
    refocusBody.current = editArea.current?.contains(document.activeElement) ?? false;
    setEdit(undefined);
  };
  useEffect(() => {
    if (editing || !refocusBody.current) return;
    refocusBody.current = false;
    bodyButton.current?.focus();
  }, [editing]);
  const save = () => {
    if (!edit || edit.title.trim() === "") return;
    // A refused save keeps the edit mode open with what was typed.
    whenSaved(onEdit(editedRecord(task, edit)), closeEditor);
  };

  const storeSubTasks = (list: SubTask[]) => onEdit({ ...task, subTasks: list });

  const border: CSSProperties = editing
    ? { borderColor: "var(--primary)" }
    : inProgress
      ? { borderColor: IN_PROGRESS_BORDER }
      : {};

  return (
    <motion.div
      layout={layout ? "position" : false}
      initial={animateEntry ? { opacity: 0, y: 6 } : false}
      animate={{ opacity: 1, y: 0, x: 0 }}
      exit={{ opacity: 0, x: -24, transition: { duration: 0.18 } }}
      transition={{ duration: 0.2 }}
      // Layout containment (not paint: the shadow draws outside the box) keeps a card's changes
      // from laying out its neighbours; the shadow is the theme's image (taskItem.css).
      className="task-card-shadow relative rounded-control border border-border bg-card text-card-foreground [contain:layout_style]"
      style={border}
      data-task-id={task.id}
      data-status={task.status}
    >
      <div className="flex items-start gap-2.5 px-3 py-2.5">
        <StatusCircle
          title={task.title}
          status={task.status}
          kanbanEnabled={kanbanEnabled}
          doneColour={doneColour}
          onToggle={onToggle}
        />
        {editing ? (
          <div className="min-w-0 flex-1" />
        ) : (
          <button
            ref={bodyButton}
            type="button"
            aria-label={bodyName(
              task.title,
              objective?.title,
              subTasksDone,
              subTasks.length,
              task.notes,
              repeats,
              time,
              reminder,
            )}
            onClick={openEditor}
            className="min-w-0 flex-1 rounded-control text-left focus-visible:outline-2 focus-visible:outline-ring"
          >
            <TaskTitle
              title={task.title}
              className={`block text-sm font-medium break-words ${done ? "text-muted-foreground line-through" : ""}`}
            />
            {/* Spaces between the parts, so the text reads as words where it is not laid out. */}{" "}
            {(time || reminder || repeats || objective || subTasks.length > 0 || task.notes) && (
              <span className="mt-0.5 flex flex-wrap items-center gap-x-3 gap-y-0.5 text-xs text-muted-foreground">
                {time && (
                  <span className="inline-flex items-center gap-1">
                    <Clock aria-hidden="true" className="size-3" />
                    {time}
                  </span>
                )}{" "}
                {reminder && (
                  <span
                    className="inline-flex items-center"
                    title={`Reminder: ${reminder}`}
                    data-testid="reminder-icon"
                  >
                    <Bell aria-hidden="true" className="size-3" />
                  </span>
                )}{" "}
                {repeats && (
                  <span className="inline-flex items-center" title={repeats} data-testid="repeat-icon">
                    <Repeat aria-hidden="true" className="size-3" />
                  </span>
                )}{" "}
                {objective && <span className="truncate">↗ {objective.title}</span>}{" "}
                {subTasks.length > 0 && (
                  <span className="inline-flex items-center gap-1">
                    <ProgressDot fraction={subTasksDone / subTasks.length} />
                    {subTasksDone}/{subTasks.length}
                  </span>
                )}{" "}
                {task.notes && (
                  <span className="min-w-0 max-w-full truncate italic text-muted-foreground">
                    {task.notes}
                  </span>
                )}
              </span>
            )}
          </button>
        )}
        <div className="flex shrink-0 items-center gap-1.5">
          <AnimatePresence initial={false}>
            {inProgress && badge && <InProgressBadge key="badge" dark={dark} />}
          </AnimatePresence>
          {eisenhowerEnabled && quadrant !== "schedule" && <QuadrantPill quadrant={quadrant} withDot />}
          {deepWorkEnabled && task.energy && <EnergyPill level={task.energy} dark={dark} />}
          <button
            type="button"
            aria-label={editing ? `Collapse ${task.title}` : `Expand ${task.title}`}
            aria-expanded={editing}
            onClick={editing ? closeEditor : openEditor}
            className="rounded-control p-1 text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
          >
            {editing ? (
              <ChevronDown aria-hidden="true" className="size-4" />
            ) : (
              <ChevronRight aria-hidden="true" className="size-4" />
            )}
          </button>
        </div>
      </div>
      <AnimatePresence initial={false}>
        {edit && (
          <motion.div
            key="edit"
            ref={editArea}
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.2 }}
            className="overflow-hidden"
          >
            <EditArea
              task={task}
              edit={edit}
              setEdit={(change) => setEdit((current) => (current ? { ...current, ...change } : current))}
              panel={panel}
              setPanel={setPanel}
              objectives={objectives}
              deepWorkEnabled={deepWorkEnabled}
              compact={taskFormStyle === "compact"}
              gtdEnabled={gtdEnabled}
              doneColour={doneColour}
              onToggleSubTask={onToggleSubTask}
              storeSubTasks={storeSubTasks}
              confirmingDelete={confirmingDelete}
              setConfirmingDelete={setConfirmingDelete}
              onDelete={onDelete}
              onCancel={closeEditor}
              onSave={save}
            />
          </motion.div>
        )}
      </AnimatePresence>
    </motion.div>
  );
});
