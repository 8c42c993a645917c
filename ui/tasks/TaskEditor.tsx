import { Calendar, FileText, ListChecks, Target, Trash2 } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { isDateShaped, nextDayKey, toDateKey } from "../../core/calendar";
import { now } from "../../core/clock";
import { newRecordId } from "../../core/state";
import type { Level, NewTask, Objective, SubTask, Task, TaskFormStyle } from "../../core/types";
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
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";

export type TaskEditorProps = {
  objectives: Objective[];
  defaultTimeframe?: Timeframe;
  initialValues?: Partial<Task>;
  /** Closing waits for the store: a refused save keeps the editor open with what was typed. */
  onSave: (task: NewTask) => SaveOutcome;
  onClose: () => void;
  saveLabel?: string;
  taskFormStyle?: TaskFormStyle;
  gtdEnabled?: boolean;
};

type Panel = "when" | "priority" | "objective" | "notes" | "subtasks";

/** Pressing Enter without Shift, outside an IME composition. */
export function isPlainEnter(event: KeyboardEvent): boolean {
  return event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing;
}

function startingCustomDate(scheduledFor: string | undefined): string {
  const today = toDateKey(now());
  const tomorrow = nextDayKey(today);
  if (isDateShaped(scheduledFor) && scheduledFor !== today && scheduledFor !== tomorrow) return scheduledFor;
  return tomorrow;
}

/** The form with which a new task is written, in its compact or long layout. */
export function TaskEditor({
  objectives,
  defaultTimeframe = "inbox",
  initialValues,
  onSave,
  onClose,
  saveLabel = "Add task",
  taskFormStyle = "longform",
  gtdEnabled = true,
}: TaskEditorProps) {
  const [title, setTitle] = useState(initialValues?.title ?? "");
  const [urgency, setUrgency] = useState<Level | undefined>(initialValues?.urgency);
  const [importance, setImportance] = useState<Level | undefined>(initialValues?.importance);
  const [bucket, setBucket] = useState<Timeframe>(() =>
    resolveInboxTimeframe(
      initialValues ? scheduledForToTimeframe(initialValues.scheduledFor) : defaultTimeframe,
      gtdEnabled,
    ),
  );
  const [customDate, setCustomDate] = useState(() => startingCustomDate(initialValues?.scheduledFor));
  const [objectiveId, setObjectiveId] = useState<string | undefined>(initialValues?.linkedObjectiveId);
  const [subTasks, setSubTasks] = useState<SubTask[]>(initialValues?.subTasks ?? []);
  const [newSubTask, setNewSubTask] = useState("");
  const [notes, setNotes] = useState(initialValues?.notes ?? "");
  const [panel, setPanel] = useState<Panel | undefined>();

  const canSave = title.trim() !== "";
  const compact = taskFormStyle === "compact";
  const levelChosen = urgency !== undefined || importance !== undefined;
  const preview = levelChosen
    ? classifyQuadrant({ urgency: urgency ?? "low", importance: importance ?? "low" })
    : undefined;
  const objectiveLabel =
    objectiveId === undefined
      ? undefined
      : (objectives.find((o) => o.id === objectiveId)?.title ?? "Objective");
  const subTaskLabel =
    subTasks.length === 0 ? "Sub-tasks" : `${subTasks.length} sub-task${subTasks.length === 1 ? "" : "s"}`;

  const save = () => {
    const trimmed = title.trim();
    if (!trimmed) return;
    const record: NewTask = {
      title: trimmed,
      urgency: urgency ?? "low",
      importance: importance ?? "low",
      status: initialValues?.status ?? "todo",
      done: initialValues?.done ?? false,
    };
    const scheduledFor = timeframeToScheduledFor(bucket, customDate);
    if (scheduledFor !== undefined) record.scheduledFor = scheduledFor;
    if (objectiveId !== undefined) record.linkedObjectiveId = objectiveId;
    if (subTasks.length > 0) record.subTasks = subTasks;
    const trimmedNotes = notes.trim();
    if (trimmedNotes) record.notes = trimmedNotes;
    record.tags = extractTags(trimmed);
    whenSaved(onSave(record), onClose);
  };

  const addSubTask = () => {
    const text = newSubTask.trim();
    if (!text) return;
    setSubTasks((list) => [...list, { id: newRecordId(), title: text, done: false }]);
    setNewSubTask("");
  };

  // Escape abandons the task, unless a field inside already used the key.
  const closeOnEscape = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    event.preventDefault();
    onClose();
  };

  const togglePanel = (next: Panel) => setPanel((open) => (open === next ? undefined : next));

  const titleField = (
    <input
      // The editor opens where the user asked to write a task.
      // eslint-disable-next-line jsx-a11y/no-autofocus
      autoFocus
      type="text"
      aria-label="Task title"
      placeholder="What needs doing? Use #tags inline"
      value={title}
      onChange={(event) => setTitle(event.target.value)}
      onKeyDown={(event) => {
        if (isPlainEnter(event)) {
          event.preventDefault();
          save();
        }
      }}
      className={fieldClass}
    />
  );

  const subTaskEditor = (
    <div className="space-y-1">
      {subTasks.length > 0 && (
        <ul className="space-y-1" aria-label="Sub-tasks">
          {subTasks.map((subTask) => (
            <li key={subTask.id} className="flex items-center gap-2 text-sm">
              <span
                aria-hidden="true"
                className="size-3 shrink-0 rounded-full border border-muted-foreground/40"
              />
              <span className="min-w-0 flex-1 truncate">{subTask.title}</span>
              <button
                type="button"
                aria-label={`Remove sub-task ${subTask.title}`}
                onClick={() => setSubTasks((list) => list.filter((s) => s.id !== subTask.id))}
                className="rounded-control p-1 text-muted-foreground hover:text-destructive focus-visible:outline-2 focus-visible:outline-ring"
              >
                <Trash2 aria-hidden="true" className="size-3.5" />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex items-center gap-2">
        <input
          type="text"
          aria-label="New sub-task"
          placeholder="Add a sub-task..."
          value={newSubTask}
          onChange={(event) => setNewSubTask(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              addSubTask();
            }
          }}
          className={fieldClass}
        />
        <button
          type="button"
          disabled={newSubTask.trim() === ""}
          onClick={addSubTask}
          className={buttonGhost}
        >
          Add
        </button>
      </div>
    </div>
  );

  const notesArea = (autoFocus: boolean) => (
    <textarea
      // Only the compact form's Notes panel takes the focus when it opens.
      // eslint-disable-next-line jsx-a11y/no-autofocus
      autoFocus={autoFocus}
      rows={3}
      aria-label="Notes"
      placeholder="Add context, links, or thinking..."
      value={notes}
      onChange={(event) => setNotes(event.target.value)}
      className={`${fieldClass} resize-none`}
    />
  );

  const whenPicker = (
    <WhenPicker
      bucket={bucket}
      customDate={customDate}
      gtdEnabled={gtdEnabled}
      onBucket={setBucket}
      onCustomDate={setCustomDate}
    />
  );

  const footer = (
    <div className="mt-3 flex justify-end gap-2 border-t border-border pt-3">
      <button type="button" onClick={onClose} className={buttonGhost}>
        Cancel
      </button>
      <button type="button" disabled={!canSave} onClick={save} className={buttonPrimary}>
        {saveLabel}
      </button>
    </div>
  );

  if (compact) {
    return (
      // Keys reach this wrapper from the fields inside it; it is not a control of its own.
      // eslint-disable-next-line jsx-a11y/no-static-element-interactions
      <div
        className="rounded-card border border-border bg-card p-3 text-card-foreground shadow-card"
        data-task-editor=""
        onKeyDown={closeOnEscape}
      >
        {titleField}
        <div className="mt-2 flex flex-wrap gap-1.5">
          <OptionChip
            compact
            field="When"
            icon={<Calendar className="size-3.5" />}
            label={whenLabel(bucket, customDate)}
            active={panel === "when"}
            onToggle={() => togglePanel("when")}
          />
          <OptionChip
            compact
            field="Quadrant"
            icon={<QuadrantDot quadrant={preview} />}
            label={preview ? quadrantInfo(preview).label : "Priority"}
            active={panel === "priority"}
            muted={!levelChosen}
            onToggle={() => togglePanel("priority")}
          />
          {objectives.length > 0 && (
            <OptionChip
              compact
              field="Objective"
              icon={<Target className="size-3.5" />}
              label={objectiveLabel ?? "Objective"}
              active={panel === "objective"}
              muted={objectiveId === undefined}
              onToggle={() => togglePanel("objective")}
            />
          )}
          <OptionChip
            compact
            field="Notes"
            icon={<FileText className="size-3.5" />}
            label={notesLabel(notes) ?? "Notes"}
            active={panel === "notes"}
            muted={notes.trim() === ""}
            onToggle={() => togglePanel("notes")}
          />
          <OptionChip
            compact
            field="Sub-tasks"
            icon={<ListChecks className="size-3.5" />}
            label={subTaskLabel}
            active={panel === "subtasks"}
            muted={subTasks.length === 0}
            onToggle={() => togglePanel("subtasks")}
          />
        </div>
        {panel === "when" && <OptionPanel label="When">{whenPicker}</OptionPanel>}
        {panel === "priority" && (
          <OptionPanel label="Priority">
            <div className="flex flex-wrap items-center gap-3">
              <LevelPicker heading="Urgency" value={urgency} onChange={setUrgency} />
              <LevelPicker heading="Importance" value={importance} onChange={setImportance} />
            </div>
          </OptionPanel>
        )}
        {panel === "objective" && objectives.length > 0 && (
          <OptionPanel label="Objective">
            <div className="flex flex-wrap gap-1.5">
              <button
                type="button"
                aria-pressed={objectiveId === undefined}
                className={choiceClass(objectiveId === undefined)}
                onClick={() => setObjectiveId(undefined)}
              >
                None
              </button>
              {objectives.map((objective) => (
                <button
                  key={objective.id}
                  type="button"
                  aria-pressed={objectiveId === objective.id}
                  className={choiceClass(objectiveId === objective.id)}
                  onClick={() => setObjectiveId(objective.id)}
                >
                  {objective.title}
                </button>
              ))}
            </div>
          </OptionPanel>
        )}
        {panel === "notes" && <OptionPanel label="Notes">{notesArea(true)}</OptionPanel>}
        {panel === "subtasks" && <OptionPanel label="Sub-tasks">{subTaskEditor}</OptionPanel>}
        {footer}
      </div>
    );
  }

  return (
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <div
      className="space-y-3 rounded-card border border-border bg-card p-3 text-card-foreground shadow-card"
      data-task-editor=""
      onKeyDown={closeOnEscape}
    >
      {titleField}
      <div className="space-y-1.5">
        <div className="text-xs font-medium text-muted-foreground">When</div>
        {whenPicker}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <LevelPicker heading="Urgency" value={urgency} onChange={setUrgency} />
        <LevelPicker heading="Importance" value={importance} onChange={setImportance} />
        {preview && <QuadrantPill quadrant={preview} />}
      </div>
      {objectives.length > 0 && (
        <label className="block space-y-1.5">
          <span className="block text-xs font-medium text-muted-foreground">Link to objective</span>
          <select
            value={objectiveId ?? ""}
            onChange={(event) => setObjectiveId(event.target.value === "" ? undefined : event.target.value)}
            className={fieldClass}
          >
            <option value="">— None —</option>
            {objectives.map((objective) => (
              <option key={objective.id} value={objective.id}>
                {objective.title}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="space-y-1.5">
        <div className="text-xs font-medium text-muted-foreground">Sub-tasks</div>
        {subTaskEditor}
      </div>
      <div className="space-y-1.5">
        <div className="text-xs font-medium text-muted-foreground">Notes</div>
        {notesArea(false)}
      </div>
      {footer}
    </div>
  );
}
