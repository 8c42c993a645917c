import { Bell, Calendar, Clock, FileText, ListChecks, Repeat, Target, Zap } from "lucide-react";
import { repeatSummary, type RepeatRule } from "../../core/recurrence";
import { reminderLabel, type Reminder } from "../../core/reminders";
import type { Level, Objective, SubTask } from "../../core/types";
import { notesLabel, QuadrantDot, whenLabel } from "./editorParts";
import { AMBER } from "./item/colours";
import { OptionChip } from "./OptionChip";
import { quadrantInfo, type Quadrant } from "./quadrants";
import type { Timeframe } from "./schedule";

/** The option panels a chip opens. */
export type FieldPanel =
  "when" | "time" | "reminder" | "repeat" | "priority" | "energy" | "objective" | "notes" | "subtasks";

export type FieldChipsProps = {
  /** Icon-only chips. */
  compact: boolean;
  /** The panel that is open. */
  panel: FieldPanel | undefined;
  onToggle: (panel: FieldPanel) => void;
  bucket: Timeframe;
  customDate: string;
  /** The repeat rule being edited; undefined while the task does not repeat. */
  repeat: RepeatRule | undefined;
  /** The time of day as this device shows it ("09:30"), or "" for none. */
  time: string;
  /** The reminder being edited; undefined while there is none. */
  reminder: Reminder | undefined;
  /** The quadrant of the chosen levels; undefined while none is chosen. */
  quadrant: Quadrant | undefined;
  /** The Energy chip shows only where energy can be set. */
  withEnergy?: boolean;
  energy?: Level;
  objectives: Objective[];
  objectiveId: string | undefined;
  notes: string;
  subTasks: SubTask[];
  /** Count the sub-tasks done ("1/3 sub-tasks") rather than only how many there are. */
  subTaskProgress?: boolean;
};

function subTaskLabel(subTasks: SubTask[], progress: boolean): string {
  if (subTasks.length === 0) return "Sub-tasks";
  if (progress) return `${subTasks.filter((s) => s.done).length}/${subTasks.length} sub-tasks`;
  return `${subTasks.length} sub-task${subTasks.length === 1 ? "" : "s"}`;
}

function energyLabel(energy: Level | undefined): string {
  return energy === "high" ? "High energy" : energy === "low" ? "Low energy" : "Energy";
}

/** The row of chips that open a task's option panels, in the task editor and a card's edit mode. */
export function FieldChips({
  compact,
  panel,
  onToggle,
  bucket,
  customDate,
  repeat,
  time,
  reminder,
  quadrant,
  withEnergy = false,
  energy,
  objectives,
  objectiveId,
  notes,
  subTasks,
  subTaskProgress = false,
}: FieldChipsProps) {
  const objectiveLabel =
    objectiveId === undefined
      ? "Objective"
      : (objectives.find((o) => o.id === objectiveId)?.title ?? "Objective");
  return (
    <div className="mt-2 flex flex-wrap gap-1.5">
      <OptionChip
        compact={compact}
        field="When"
        icon={<Calendar className="size-3.5" />}
        label={whenLabel(bucket, customDate)}
        active={panel === "when"}
        onToggle={() => onToggle("when")}
      />
      <OptionChip
        compact={compact}
        field="Time"
        icon={<Clock className="size-3.5" />}
        label={time || "Time"}
        active={panel === "time"}
        muted={time === ""}
        onToggle={() => onToggle("time")}
      />
      <OptionChip
        compact={compact}
        field="Reminder"
        icon={<Bell className="size-3.5" />}
        label={reminder ? reminderLabel(reminder) : "Reminder"}
        active={panel === "reminder"}
        muted={reminder === undefined}
        onToggle={() => onToggle("reminder")}
      />
      <OptionChip
        compact={compact}
        field="Repeat"
        icon={<Repeat className="size-3.5" />}
        label={repeat ? repeatSummary(repeat) : "Repeat"}
        active={panel === "repeat"}
        muted={repeat === undefined}
        onToggle={() => onToggle("repeat")}
      />
      <OptionChip
        compact={compact}
        field="Quadrant"
        icon={<QuadrantDot quadrant={quadrant} />}
        label={quadrant ? quadrantInfo(quadrant).label : "Priority"}
        active={panel === "priority"}
        muted={quadrant === undefined}
        onToggle={() => onToggle("priority")}
      />
      {withEnergy && (
        <OptionChip
          compact={compact}
          field="Energy"
          icon={
            <Zap
              className="size-3.5"
              style={energy === "high" ? { color: AMBER } : undefined}
              fill={energy === "high" ? AMBER : "none"}
            />
          }
          label={energyLabel(energy)}
          active={panel === "energy"}
          muted={energy === undefined}
          onToggle={() => onToggle("energy")}
        />
      )}
      {objectives.length > 0 && (
        <OptionChip
          compact={compact}
          field="Objective"
          icon={<Target className="size-3.5" />}
          label={objectiveLabel}
          active={panel === "objective"}
          muted={objectiveId === undefined}
          onToggle={() => onToggle("objective")}
        />
      )}
      <OptionChip
        compact={compact}
        field="Notes"
        icon={<FileText className="size-3.5" />}
        label={notesLabel(notes) ?? "Notes"}
        active={panel === "notes"}
        muted={notes.trim() === ""}
        onToggle={() => onToggle("notes")}
      />
      <OptionChip
        compact={compact}
        field="Sub-tasks"
        icon={<ListChecks className="size-3.5" />}
        label={subTaskLabel(subTasks, subTaskProgress)}
        active={panel === "subtasks"}
        muted={subTasks.length === 0}
        onToggle={() => onToggle("subtasks")}
      />
    </div>
  );
}
