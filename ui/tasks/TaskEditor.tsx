import { Trash2 } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { isDateShaped, nextDayKey, toDateKey } from "../../core/calendar";
import { now } from "../../core/clock";
import { readRepeatRule, type RepeatRule } from "../../core/recurrence";
import {
  choiceOfReminder,
  customFieldValue,
  deviceZone,
  readReminder,
  reminderOfChoice,
  timeFieldValue,
} from "../../core/reminders";
import { newRecordId } from "../../core/state";
import type { Level, NewTask, Objective, SubTask, Task, TaskFormStyle } from "../../core/types";
import { DatePhraseHint } from "../common/DatePhraseHint";
import { isPlainEnter } from "../common/keys";
import { useDatePhrase } from "../common/useDatePhrase";
import {
  buttonGhost,
  buttonPrimary,
  fieldClass,
  LevelPicker,
  NotesField,
  ObjectiveChoices,
  OptionPanel,
  QuadrantPill,
  WhenPicker,
} from "./editorParts";
import { FieldChips, type FieldPanel } from "./FieldChips";
import { classifyQuadrant } from "./quadrants";
import { ReminderPicker, TimePicker, type ReminderDraft } from "./ReminderPicker";
import { RepeatPicker } from "./RepeatPicker";
import {
  extractTags,
  resolveInboxTimeframe,
  scheduledForToTimeframe,
  timeframeToScheduledFor,
  type Timeframe,
} from "./schedule";
import { textAfterRefusal, whenSaved, type SaveOutcome } from "../common/saveOutcome";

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
  // The title as last typed, read when a save is answered (after the field was emptied for it).
  const titleTypedSince = useRef(title);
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
  const [repeat, setRepeat] = useState<RepeatRule | undefined>(() => readRepeatRule(initialValues?.repeat));
  const [time, setTime] = useState(() => timeFieldValue(initialValues?.time, initialValues?.scheduledFor));
  const [reminder, setReminder] = useState<ReminderDraft>(() => ({
    choice: choiceOfReminder(readReminder(initialValues?.reminder)),
    customAt: customFieldValue(initialValues ?? {}),
  }));
  const [panel, setPanel] = useState<FieldPanel | undefined>();
  const datePhrase = useDatePhrase(title.trim());

  const canSave = title.trim() !== "";
  const compact = taskFormStyle === "compact";
  const levelChosen = urgency !== undefined || importance !== undefined;
  const preview = levelChosen
    ? classifyQuadrant({ urgency: urgency ?? "low", importance: importance ?? "low" })
    : undefined;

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
    if (repeat) record.repeat = repeat;
    if (time) record.time = { at: time, zone: deviceZone() };
    const reminderSet = reminderOfChoice(reminder.choice, reminder.customAt);
    if (reminderSet) record.reminder = reminderSet;
    record.tags = extractTags(trimmed);
    const outcome = onSave(datePhrase.apply(record));
    // The title is taken now, so keys typed straight after Enter land in an empty field rather
    // than in the title being saved. Once stored, the editor closes unless the user went on
    // typing (that text is the next task); a refused save puts the title back before it.
    const taken = title;
    titleTypedSince.current = "";
    setTitle("");
    whenSaved(
      outcome,
      () => {
        if (titleTypedSince.current.trim() === "") onClose();
      },
      () => {
        titleTypedSince.current = textAfterRefusal(taken, titleTypedSince.current);
        setTitle(titleTypedSince.current);
      },
    );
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

  const togglePanel = (next: FieldPanel) => setPanel((open) => (open === next ? undefined : next));

  const titleField = (
    <input
      // The editor opens where the user asked to write a task.
      // eslint-disable-next-line jsx-a11y/no-autofocus
      autoFocus
      type="text"
      aria-label="Task title"
      placeholder="What needs doing? Use #tags inline"
      value={title}
      onChange={(event) => {
        titleTypedSince.current = event.target.value;
        setTitle(event.target.value);
      }}
      onKeyDown={(event) => {
        if (datePhrase.keepOnEscape(event)) return;
        if (isPlainEnter(event)) {
          event.preventDefault();
          save();
        }
      }}
      className={fieldClass}
    />
  );
  const phraseHint = datePhrase.phrase && (
    <div className="mt-1.5 flex">
      <DatePhraseHint text={title.trim()} phrase={datePhrase.phrase} onKeep={datePhrase.keepAsText} />
    </div>
  );
  // A new rule takes its day from the chosen date, or from today.
  const chosenDate = timeframeToScheduledFor(bucket, customDate);
  const repeatPicker = (
    <RepeatPicker
      value={repeat}
      onChange={setRepeat}
      base={isDateShaped(chosenDate) ? chosenDate : toDateKey(now())}
    />
  );

  const timePicker = <TimePicker value={time} onChange={setTime} />;
  const reminderPicker = (
    <ReminderPicker
      value={reminder}
      onChange={setReminder}
      hasTime={time !== ""}
      hasDate={isDateShaped(chosenDate) || datePhrase.phrase !== undefined}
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
        {phraseHint}
        <FieldChips
          compact
          panel={panel}
          onToggle={togglePanel}
          bucket={bucket}
          customDate={customDate}
          repeat={repeat}
          time={time}
          reminder={reminderOfChoice(reminder.choice, reminder.customAt)}
          quadrant={preview}
          objectives={objectives}
          objectiveId={objectiveId}
          notes={notes}
          subTasks={subTasks}
        />
        {panel === "when" && <OptionPanel label="When">{whenPicker}</OptionPanel>}
        {panel === "repeat" && <OptionPanel label="Repeat">{repeatPicker}</OptionPanel>}
        {panel === "time" && <OptionPanel label="Time">{timePicker}</OptionPanel>}
        {panel === "reminder" && <OptionPanel label="Reminder">{reminderPicker}</OptionPanel>}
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
            <ObjectiveChoices objectives={objectives} value={objectiveId} onChange={setObjectiveId} />
          </OptionPanel>
        )}
        {panel === "notes" && (
          <OptionPanel label="Notes">
            <NotesField value={notes} onChange={setNotes} focusOnOpen />
          </OptionPanel>
        )}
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
      <div>
        {titleField}
        {phraseHint}
      </div>
      <div className="space-y-1.5">
        <div className="text-xs font-medium text-muted-foreground">When</div>
        {whenPicker}
      </div>
      <div className="space-y-1.5">
        <div className="text-xs font-medium text-muted-foreground">Repeat</div>
        {repeatPicker}
      </div>
      <div className="flex flex-wrap gap-6">
        <div className="space-y-1.5">
          <div className="text-xs font-medium text-muted-foreground">Time</div>
          {timePicker}
        </div>
        <div className="space-y-1.5">
          <div className="text-xs font-medium text-muted-foreground">Reminder</div>
          {reminderPicker}
        </div>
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
        <NotesField value={notes} onChange={setNotes} focusOnOpen={false} />
      </div>
      {footer}
    </div>
  );
}
