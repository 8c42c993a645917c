import {
  Calendar,
  ChevronDown,
  ChevronRight,
  FileText,
  Leaf,
  ListChecks,
  Plus,
  Target,
  Trash2,
  Zap,
} from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { memo, useEffect, useRef, useState, type CSSProperties } from "react";
import { isDateShaped, nextDayKey } from "../../core/calendar";
import { newRecordId } from "../../core/state";
import type { Level, Objective, SubTask, Task, TaskFormStyle } from "../../core/types";
import { useAppearance } from "../appearance/ThemeProvider";
import {
  buttonGhost,
  buttonPrimary,
  choiceClass,
  fieldClass,
  LevelPicker,
  notesLabel,
  OptionPanel,
  QuadrantDot,
  QuadrantPill,
  WhenPicker,
  whenLabel,
} from "./editorParts";
import { OptionChip } from "./OptionChip";
import { classifyQuadrant, quadrantInfo } from "./quadrants";
import {
  extractTags,
  resolveInboxTimeframe,
  scheduledForToTimeframe,
  timeframeToScheduledFor,
  type Timeframe,
} from "./schedule";
import { isPlainEnter } from "./TaskEditor";
import { TaskTitle } from "./TaskTitle";
import { useKeepRowDrawn } from "./VirtualList";
import "./taskItem.css";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";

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

type Panel = "when" | "priority" | "energy" | "objective" | "notes" | "subtasks";

type EditValues = {
  title: string;
  urgency: Level | undefined;
  importance: Level | undefined;
  energy: Level | undefined;
  bucket: Timeframe;
  customDate: string;
  /** The user chose a bucket or a date; until then a stored date is kept as it is. */
  whenTouched: boolean;
  objectiveId: string | undefined;
  notes: string;
};

const AMBER = "oklch(82.8% 0.189 84.429)";
const GREEN_DONE = "oklch(72.3% 0.219 149.579)";
const IN_PROGRESS_BORDER = "oklch(87.9% 0.169 91.605 / 0.6)";

type Swatch = { color: string; borderColor: string; background: string };

const badgeLight = {
  background: "oklch(96.2% 0.059 95.617)",
  color: "oklch(55.5% 0.163 48.998)",
  borderColor: "oklch(92.4% 0.12 95.746)",
};
const badgeDark = {
  background: "oklch(32% 0.06 75)",
  color: "oklch(86% 0.13 85)",
  borderColor: "oklch(45% 0.09 78)",
};
const BADGE_DOT = "oklch(76.9% 0.188 70.08)";

const energySwatches: Record<Level, { light: Swatch; dark: Swatch }> = {
  high: {
    light: {
      color: "#b65b05",
      borderColor: "oklch(92.4% 0.12 95.746)",
      background: "oklch(98.7% 0.022 95.277)",
    },
    dark: {
      color: "oklch(84% 0.14 80)",
      borderColor: "oklch(45% 0.09 75)",
      background: "oklch(28% 0.05 75)",
    },
  },
  low: {
    light: { color: "#358048", borderColor: "#c8e6cf", background: "#f0faf2" },
    dark: { color: "#8fd29d", borderColor: "#2f5a3a", background: "#1a2e20" },
  },
};

/** Which edit buckets stand for a stored date that has no button of its own. */
const approximateBuckets: ReadonlySet<Timeframe> = new Set(["week", "month", "future"]);

function loadEditValues(task: Task, gtdEnabled: boolean): EditValues {
  return {
    title: task.title,
    urgency: task.urgency,
    importance: task.importance,
    energy: task.energy,
    bucket: resolveInboxTimeframe(scheduledForToTimeframe(task.scheduledFor), gtdEnabled),
    customDate: isDateShaped(task.scheduledFor) ? task.scheduledFor : nextDayKey(),
    whenTouched: false,
    objectiveId: task.linkedObjectiveId,
    notes: task.notes ?? "",
  };
}

/** The stored task with the edit values laid over it. */
function editedRecord(task: Task, edit: EditValues): Task {
  const title = edit.title.trim();
  // Until the user touches "When" a stored date stays as it is: a date read as "This week" or
  // later has no button of its own, and "Today" or "Tomorrow" would name another day once the
  // clock passes midnight while the edit mode is open.
  const keepStoredDate = !edit.whenTouched && isDateShaped(task.scheduledFor);
  const notes = edit.notes.trim();
  return {
    ...task,
    title,
    urgency: edit.urgency,
    importance: edit.importance,
    scheduledFor: keepStoredDate ? task.scheduledFor : timeframeToScheduledFor(edit.bucket, edit.customDate),
    linkedObjectiveId: edit.objectiveId,
    notes: notes === "" ? undefined : notes,
    energy: edit.energy,
    tags: extractTags(title),
  };
}

function statusText(status: string, kanbanEnabled: boolean): string {
  if (status === "done") return "done";
  if (status === "in-progress" && kanbanEnabled) return "in progress";
  return "not started";
}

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
): string {
  const parts = [title];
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
  const [panel, setPanel] = useState<Panel | undefined>();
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
            aria-label={bodyName(task.title, objective?.title, subTasksDone, subTasks.length, task.notes)}
            onClick={openEditor}
            className="min-w-0 flex-1 rounded-control text-left focus-visible:outline-2 focus-visible:outline-ring"
          >
            <TaskTitle
              title={task.title}
              className={`block text-sm font-medium break-words ${done ? "text-muted-foreground line-through" : ""}`}
            />
            {/* Spaces between the parts, so the text reads as words where it is not laid out. */}{" "}
            {(objective || subTasks.length > 0 || task.notes) && (
              <span className="mt-0.5 flex flex-wrap items-center gap-x-3 gap-y-0.5 text-xs text-muted-foreground">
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
            {inProgress && badge && (
              <motion.span
                key="badge"
                initial={{ opacity: 0 }}
                animate={{ opacity: 1 }}
                exit={{ opacity: 0 }}
                transition={{ duration: 0.2 }}
                className="pointer-events-none inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-[0.6875rem] font-medium leading-4"
                style={dark ? badgeDark : badgeLight}
              >
                <span
                  aria-hidden="true"
                  className="size-1.5 rounded-full"
                  style={{ background: BADGE_DOT }}
                />
                In Progress
              </motion.span>
            )}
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

function StatusCircle({
  title,
  status,
  kanbanEnabled,
  doneColour,
  onToggle,
}: {
  title: string;
  status: string;
  kanbanEnabled: boolean;
  doneColour: string;
  onToggle: () => void;
}) {
  const done = status === "done";
  const inProgress = kanbanEnabled && status === "in-progress";
  const style: CSSProperties = done
    ? { background: doneColour, borderColor: doneColour }
    : inProgress
      ? { borderColor: AMBER, background: `linear-gradient(to right, transparent 50%, ${AMBER} 50%)` }
      : {};
  return (
    // Plain CSS for the press and the tick: this button is drawn once per card in every list.
    <button
      type="button"
      aria-label={`Status of ${title}: ${statusText(status, kanbanEnabled)}`}
      onClick={onToggle}
      className={`mt-0.5 flex size-5 shrink-0 items-center justify-center rounded-full border-2 transition-[color,border-color,transform] duration-100 active:scale-[0.85] focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring ${
        done || inProgress ? "" : "border-muted-foreground/35 hover:border-primary"
      }`}
      style={style}
    >
      {done && (
        <svg viewBox="0 0 16 16" className="size-3" aria-hidden="true">
          <path
            className="task-tick"
            d="M3.5 8.5l3 3 6-7"
            fill="none"
            stroke="white"
            strokeWidth={2.2}
            strokeLinecap="round"
            strokeLinejoin="round"
            pathLength={1}
          />
        </svg>
      )}
    </button>
  );
}

function ProgressDot({ fraction }: { fraction: number }) {
  return (
    <span
      aria-hidden="true"
      className="inline-block size-3 rounded-full border border-primary/40"
      style={{
        background: `conic-gradient(var(--primary) ${Math.round(fraction * 360)}deg, transparent 0deg)`,
      }}
    />
  );
}

function EnergyPill({ level, dark }: { level: Level; dark: boolean }) {
  const swatch = dark ? energySwatches[level].dark : energySwatches[level].light;
  return (
    <span
      className="inline-flex shrink-0 items-center gap-1 rounded-full border px-2 py-0.5 text-[0.6875rem] font-medium leading-4"
      style={swatch}
    >
      {level === "high" ? (
        <Zap aria-hidden="true" className="size-3" fill="currentColor" />
      ) : (
        <Leaf aria-hidden="true" className="size-3" />
      )}
      {level === "high" ? "High" : "Low"}
    </span>
  );
}

type EditAreaProps = {
  task: Task;
  edit: EditValues;
  setEdit: (change: Partial<EditValues>) => void;
  panel: Panel | undefined;
  setPanel: (panel: Panel | undefined) => void;
  objectives: Objective[];
  deepWorkEnabled: boolean;
  compact: boolean;
  gtdEnabled: boolean;
  doneColour: string;
  onToggleSubTask: (subTaskId: string) => void;
  storeSubTasks: (list: SubTask[]) => void;
  confirmingDelete: boolean;
  setConfirmingDelete: (on: boolean) => void;
  onDelete: () => void;
  onCancel: () => void;
  onSave: () => void;
};

function EditArea({
  task,
  edit,
  setEdit,
  panel,
  setPanel,
  objectives,
  deepWorkEnabled,
  compact,
  gtdEnabled,
  doneColour,
  onToggleSubTask,
  storeSubTasks,
  confirmingDelete,
  setConfirmingDelete,
  onDelete,
  onCancel,
  onSave,
}: EditAreaProps) {
  const quadrant = classifyQuadrant(edit);
  const subTasks = task.subTasks ?? [];
  const objectiveLabel =
    edit.objectiveId === undefined
      ? "Objective"
      : (objectives.find((o) => o.id === edit.objectiveId)?.title ?? "Objective");
  const togglePanel = (next: Panel) => setPanel(panel === next ? undefined : next);
  const energyLabel =
    edit.energy === "high" ? "High energy" : edit.energy === "low" ? "Low energy" : "Energy";

  return (
    // Escape leaves the edit mode without saving, unless a field inside already used the key.
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <div
      className="border-t border-border px-3 pt-3 pb-3"
      onKeyDown={(event) => {
        if (event.key !== "Escape" || event.defaultPrevented) return;
        event.preventDefault();
        onCancel();
      }}
    >
      <input
        // The edit mode opens on the title.
        // eslint-disable-next-line jsx-a11y/no-autofocus
        autoFocus
        type="text"
        aria-label="Task title"
        value={edit.title}
        onChange={(event) => setEdit({ title: event.target.value })}
        onKeyDown={(event) => {
          if (isPlainEnter(event)) {
            event.preventDefault();
            onSave();
          }
        }}
        className={fieldClass}
      />
      <div className="mt-2 flex flex-wrap gap-1.5">
        <OptionChip
          compact={compact}
          field="When"
          icon={<Calendar className="size-3.5" />}
          label={whenLabel(edit.bucket, edit.customDate)}
          active={panel === "when"}
          onToggle={() => togglePanel("when")}
        />
        <OptionChip
          compact={compact}
          field="Quadrant"
          icon={<QuadrantDot quadrant={quadrant} />}
          label={quadrantInfo(quadrant).label}
          active={panel === "priority"}
          onToggle={() => togglePanel("priority")}
        />
        {deepWorkEnabled && (
          <OptionChip
            compact={compact}
            field="Energy"
            icon={
              <Zap
                className="size-3.5"
                style={edit.energy === "high" ? { color: AMBER } : undefined}
                fill={edit.energy === "high" ? AMBER : "none"}
              />
            }
            label={energyLabel}
            active={panel === "energy"}
            muted={edit.energy === undefined}
            onToggle={() => togglePanel("energy")}
          />
        )}
        {objectives.length > 0 && (
          <OptionChip
            compact={compact}
            field="Objective"
            icon={<Target className="size-3.5" />}
            label={objectiveLabel}
            active={panel === "objective"}
            muted={edit.objectiveId === undefined}
            onToggle={() => togglePanel("objective")}
          />
        )}
        <OptionChip
          compact={compact}
          field="Notes"
          icon={<FileText className="size-3.5" />}
          label={notesLabel(edit.notes) ?? "Notes"}
          active={panel === "notes"}
          muted={edit.notes.trim() === ""}
          onToggle={() => togglePanel("notes")}
        />
        <OptionChip
          compact={compact}
          field="Sub-tasks"
          icon={<ListChecks className="size-3.5" />}
          label={
            subTasks.length === 0
              ? "Sub-tasks"
              : `${subTasks.filter((s) => s.done).length}/${subTasks.length} sub-tasks`
          }
          active={panel === "subtasks"}
          muted={subTasks.length === 0}
          onToggle={() => togglePanel("subtasks")}
        />
      </div>

      {panel === "when" && (
        <OptionPanel label="When">
          <WhenPicker
            // A stored date that reads as "This week", "This month" or "Future" has no button of its own.
            bucket={!edit.whenTouched && approximateBuckets.has(edit.bucket) ? undefined : edit.bucket}
            customDate={edit.customDate}
            gtdEnabled={gtdEnabled}
            onBucket={(bucket) => setEdit({ bucket, whenTouched: true })}
            onCustomDate={(customDate) => setEdit({ customDate, whenTouched: true })}
          />
        </OptionPanel>
      )}
      {panel === "priority" && (
        <OptionPanel label="Priority">
          <div className="flex flex-wrap items-center gap-3">
            <LevelPicker
              heading="Urgency"
              value={edit.urgency}
              onChange={(urgency) => setEdit({ urgency })}
            />
            <LevelPicker
              heading="Importance"
              value={edit.importance}
              onChange={(importance) => setEdit({ importance })}
            />
            <QuadrantPill quadrant={quadrant} />
          </div>
        </OptionPanel>
      )}
      {panel === "energy" && deepWorkEnabled && (
        <OptionPanel label="Energy">
          <div className="flex flex-wrap gap-1.5">
            <EnergyChoice
              label="Not set"
              selected={edit.energy === undefined}
              onClick={() => setEdit({ energy: undefined })}
            />
            <EnergyChoice
              label="High"
              level="high"
              selected={edit.energy === "high"}
              onClick={() => setEdit({ energy: "high" })}
            />
            <EnergyChoice
              label="Low"
              level="low"
              selected={edit.energy === "low"}
              onClick={() => setEdit({ energy: "low" })}
            />
          </div>
        </OptionPanel>
      )}
      {panel === "objective" && objectives.length > 0 && (
        <OptionPanel label="Objective">
          <div className="flex flex-wrap gap-1.5">
            <button
              type="button"
              aria-pressed={edit.objectiveId === undefined}
              className={choiceClass(edit.objectiveId === undefined)}
              onClick={() => setEdit({ objectiveId: undefined })}
            >
              None
            </button>
            {objectives.map((objective) => (
              <button
                key={objective.id}
                type="button"
                aria-pressed={edit.objectiveId === objective.id}
                className={choiceClass(edit.objectiveId === objective.id)}
                onClick={() => setEdit({ objectiveId: objective.id })}
              >
                {objective.title}
              </button>
            ))}
          </div>
        </OptionPanel>
      )}
      {panel === "notes" && (
        <OptionPanel label="Notes">
          <textarea
            // The notes panel opens to be written in.
            // eslint-disable-next-line jsx-a11y/no-autofocus
            autoFocus
            rows={3}
            aria-label="Notes"
            placeholder="Add context, links, or thinking..."
            value={edit.notes}
            onChange={(event) => setEdit({ notes: event.target.value })}
            className={`${fieldClass} resize-none`}
          />
        </OptionPanel>
      )}
      {panel === "subtasks" && (
        <OptionPanel label="Sub-tasks">
          <SubTaskList
            subTasks={subTasks}
            doneColour={doneColour}
            onToggleSubTask={onToggleSubTask}
            storeSubTasks={storeSubTasks}
          />
        </OptionPanel>
      )}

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
          <button
            type="button"
            disabled={edit.title.trim() === ""}
            onClick={onSave}
            className={buttonPrimary}
          >
            Save
          </button>
        </div>
      </div>
    </div>
  );
}

function EnergyChoice({
  label,
  level,
  selected,
  onClick,
}: {
  label: string;
  level?: Level;
  selected: boolean;
  onClick: () => void;
}) {
  const fill: CSSProperties | undefined = !selected
    ? undefined
    : level === "high"
      ? { background: AMBER, borderColor: AMBER, color: "#525252" }
      : level === "low"
        ? { background: "#5faa6f", borderColor: "#5faa6f", color: "#323232" }
        : undefined;
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      style={fill}
      className={`inline-flex items-center gap-1 rounded-control border px-2.5 py-1 text-xs transition-colors focus-visible:outline-2 focus-visible:outline-ring ${
        selected && !level
          ? "border-border bg-muted text-foreground"
          : "border-border text-muted-foreground hover:border-primary"
      }`}
    >
      {level === "high" && <Zap aria-hidden="true" className="size-3" />}
      {level === "low" && <Leaf aria-hidden="true" className="size-3" />}
      {label}
    </button>
  );
}

function SubTaskList({
  subTasks,
  doneColour,
  onToggleSubTask,
  storeSubTasks,
}: {
  subTasks: SubTask[];
  doneColour: string;
  onToggleSubTask: (subTaskId: string) => void;
  storeSubTasks: (list: SubTask[]) => void;
}) {
  const [renaming, setRenaming] = useState<{ id: string; text: string } | undefined>();
  const [newText, setNewText] = useState("");
  // Enter and the blur that follows must commit a rename only once.
  const renameSettled = useRef(false);

  const startRename = (subTask: SubTask) => {
    renameSettled.current = false;
    setRenaming({ id: subTask.id, text: subTask.title });
  };
  const finishRename = (commit: boolean) => {
    if (!renaming || renameSettled.current) return;
    renameSettled.current = true;
    const text = renaming.text.trim();
    setRenaming(undefined);
    if (!commit || text === "") return;
    storeSubTasks(subTasks.map((s) => (s.id === renaming.id ? { ...s, title: text } : s)));
  };
  const add = () => {
    const text = newText.trim();
    if (!text) return;
    storeSubTasks([...subTasks, { id: newRecordId(), title: text, done: false }]);
    setNewText("");
  };

  return (
    <ul className="space-y-1">
      {subTasks.map((subTask) => (
        <li key={subTask.id} className="group flex items-center gap-2 text-sm">
          <button
            type="button"
            role="checkbox"
            aria-checked={subTask.done}
            aria-label={subTask.title}
            onClick={() => onToggleSubTask(subTask.id)}
            className="flex size-4 shrink-0 items-center justify-center rounded-full border border-muted-foreground/40 focus-visible:outline-2 focus-visible:outline-ring"
            style={subTask.done ? { background: doneColour, borderColor: doneColour } : undefined}
          >
            {subTask.done && (
              <svg viewBox="0 0 16 16" className="size-2.5" aria-hidden="true">
                <path
                  d="M3.5 8.5l3 3 6-7"
                  fill="none"
                  stroke="white"
                  strokeWidth={2.4}
                  strokeLinecap="round"
                />
              </svg>
            )}
          </button>
          {renaming?.id === subTask.id ? (
            <input
              // Renaming starts in the field.
              // eslint-disable-next-line jsx-a11y/no-autofocus
              autoFocus
              type="text"
              aria-label={`Rename ${subTask.title}`}
              value={renaming.text}
              onChange={(event) => setRenaming({ id: subTask.id, text: event.target.value })}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !event.nativeEvent.isComposing) {
                  event.preventDefault();
                  finishRename(true);
                } else if (event.key === "Escape") {
                  event.preventDefault();
                  event.stopPropagation();
                  finishRename(false);
                }
              }}
              onBlur={() => finishRename(true)}
              className={`${fieldClass} py-0.5`}
            />
          ) : (
            <button
              type="button"
              title="Double-click to rename"
              aria-label={`Rename sub-task ${subTask.title}`}
              onDoubleClick={() => startRename(subTask)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === "F2") {
                  event.preventDefault();
                  startRename(subTask);
                }
              }}
              className={`min-w-0 flex-1 truncate rounded-control text-left focus-visible:outline-2 focus-visible:outline-ring ${
                subTask.done ? "text-muted-foreground line-through" : ""
              }`}
            >
              {subTask.title}
            </button>
          )}
          <button
            type="button"
            aria-label={`Remove sub-task ${subTask.title}`}
            onClick={() => storeSubTasks(subTasks.filter((s) => s.id !== subTask.id))}
            className="rounded-control p-1 text-muted-foreground opacity-0 group-hover:opacity-100 hover:text-destructive focus-visible:opacity-100 focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Trash2 aria-hidden="true" className="size-3.5" />
          </button>
        </li>
      ))}
      <li className="flex items-center gap-2">
        <span
          aria-hidden="true"
          className="size-4 shrink-0 rounded-full border border-dashed border-muted-foreground/30"
        />
        <input
          type="text"
          aria-label="New sub-task"
          placeholder="Add a sub-task..."
          value={newText}
          onChange={(event) => setNewText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              add();
            }
          }}
          className={`${fieldClass} py-1`}
        />
        {newText.trim() !== "" && (
          <button
            type="button"
            aria-label="Add sub-task"
            onClick={add}
            className="rounded-control p-1 text-primary hover:bg-primary/10 focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Plus aria-hidden="true" className="size-4" />
          </button>
        )}
      </li>
    </ul>
  );
}
