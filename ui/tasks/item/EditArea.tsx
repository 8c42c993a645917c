import { isDateShaped, toDateKey } from "../../../core/calendar";
import type { Objective, SubTask, Task } from "../../../core/types";
import { isPlainEnter } from "../../common/keys";
import {
  fieldClass,
  LevelPicker,
  NotesField,
  ObjectiveChoices,
  OptionPanel,
  QuadrantPill,
  WhenPicker,
} from "../editorParts";
import { FieldChips, type FieldPanel } from "../FieldChips";
import { classifyQuadrant } from "../quadrants";
import { timeframeToScheduledFor } from "../schedule";
import { readReminder, reminderOfChoice } from "../../../core/reminders";
import { ReminderPicker, TimePicker } from "../ReminderPicker";
import { RepeatPicker } from "../RepeatPicker";
import { approximateBuckets, type EditValues } from "./editValues";
import { EditFooter } from "./EditFooter";
import { EnergyChoice } from "./EnergyChoice";
import { SubTaskList } from "./SubTaskList";

type EditAreaProps = {
  task: Task;
  edit: EditValues;
  setEdit: (change: Partial<EditValues>) => void;
  panel: FieldPanel | undefined;
  setPanel: (panel: FieldPanel | undefined) => void;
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

/** A card's edit mode: the title, the option chips and their panels, delete, cancel and save. */
export function EditArea({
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
  const togglePanel = (next: FieldPanel) => setPanel(panel === next ? undefined : next);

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
      <FieldChips
        compact={compact}
        panel={panel}
        onToggle={togglePanel}
        bucket={edit.bucket}
        customDate={edit.customDate}
        repeat={edit.repeat}
        time={edit.time}
        reminder={
          edit.reminderTouched
            ? reminderOfChoice(edit.reminder.choice, edit.reminder.customAt)
            : readReminder(task.reminder)
        }
        quadrant={quadrant}
        withEnergy={deepWorkEnabled}
        energy={edit.energy}
        objectives={objectives}
        objectiveId={edit.objectiveId}
        notes={edit.notes}
        subTasks={subTasks}
        subTaskProgress
      />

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
      {panel === "repeat" && (
        <OptionPanel label="Repeat">
          <RepeatPicker
            value={edit.repeat}
            onChange={(repeat) => setEdit({ repeat, repeatTouched: true })}
            base={isDateShaped(task.scheduledFor) ? task.scheduledFor : toDateKey()}
          />
        </OptionPanel>
      )}
      {panel === "time" && (
        <OptionPanel label="Time">
          <TimePicker value={edit.time} onChange={(time) => setEdit({ time, timeTouched: true })} />
        </OptionPanel>
      )}
      {panel === "reminder" && (
        <OptionPanel label="Reminder">
          <ReminderPicker
            value={edit.reminder}
            onChange={(reminder) => setEdit({ reminder, reminderTouched: true })}
            hasTime={edit.time !== ""}
            hasDate={
              edit.whenTouched
                ? isDateShaped(timeframeToScheduledFor(edit.bucket, edit.customDate))
                : isDateShaped(task.scheduledFor)
            }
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
          <ObjectiveChoices
            objectives={objectives}
            value={edit.objectiveId}
            onChange={(objectiveId) => setEdit({ objectiveId })}
          />
        </OptionPanel>
      )}
      {panel === "notes" && (
        <OptionPanel label="Notes">
          <NotesField value={edit.notes} onChange={(notes) => setEdit({ notes })} focusOnOpen />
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

      <EditFooter
        titleEmpty={edit.title.trim() === ""}
        confirmingDelete={confirmingDelete}
        setConfirmingDelete={setConfirmingDelete}
        onDelete={onDelete}
        onCancel={onCancel}
        onSave={onSave}
      />
    </div>
  );
}
