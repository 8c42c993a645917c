// A task's time of day and its reminder, as the editor and a card's edit mode set them.
import { REMINDER_CHOICES, type ReminderChoice } from "../../core/reminders";
import { buttonGhost } from "./editorParts";

const smallField =
  "rounded-control border border-border bg-background px-2 py-1 text-xs text-foreground focus-visible:outline-2 focus-visible:outline-ring";

/** The reminder being edited: the choice, and the moment of a custom one ("YYYY-MM-DDTHH:MM" here). */
export type ReminderDraft = { choice: ReminderChoice; customAt: string };

const NEEDS_TIME: ReadonlySet<ReminderChoice> = new Set(["atTime", "10min", "1hour"]);

export type TimePickerProps = {
  /** "HH:MM" in this device's zone, or "" for no time. */
  value: string;
  onChange: (value: string) => void;
};

/** The time of day the task is for, on its date. */
export function TimePicker({ value, onChange }: TimePickerProps) {
  return (
    <div className="flex flex-wrap items-center gap-2 text-xs">
      <input
        type="time"
        aria-label="Time"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className={smallField}
      />
      {value !== "" && (
        <button type="button" className={buttonGhost} onClick={() => onChange("")}>
          No time
        </button>
      )}
    </div>
  );
}

export type ReminderPickerProps = {
  value: ReminderDraft;
  onChange: (value: ReminderDraft) => void;
  /** Whether the task has a time: reminders before the time need one. */
  hasTime: boolean;
  /** Whether the task has a date: every reminder but a custom one needs one. */
  hasDate: boolean;
};

/** When to remind: at the time, before it, the day before, or at a moment of the user's own. */
export function ReminderPicker({ value, onChange, hasTime, hasDate }: ReminderPickerProps) {
  const unavailable = (choice: ReminderChoice) =>
    (NEEDS_TIME.has(choice) && !(hasTime && hasDate)) || (choice === "dayBefore" && !hasDate);
  const note =
    value.choice !== "none" && unavailable(value.choice)
      ? hasDate
        ? "Set a time for this reminder to go off."
        : "Set a date for this reminder to go off."
      : !hasDate
        ? "Reminders other than a custom time need a date."
        : !hasTime
          ? "Reminders before the time need a time."
          : undefined;
  return (
    <div className="space-y-2 text-xs">
      <div className="flex flex-wrap items-center gap-2">
        <select
          aria-label="Reminder"
          value={value.choice}
          onChange={(event) => onChange({ ...value, choice: event.target.value as ReminderChoice })}
          className={smallField}
        >
          {REMINDER_CHOICES.map(({ choice, label }) => (
            <option key={choice} value={choice} disabled={choice !== value.choice && unavailable(choice)}>
              {label}
            </option>
          ))}
        </select>
        {value.choice === "custom" && (
          <input
            type="datetime-local"
            aria-label="Remind at"
            value={value.customAt}
            onChange={(event) => onChange({ ...value, customAt: event.target.value })}
            className={smallField}
          />
        )}
      </div>
      {note && <p className="text-muted-foreground">{note}</p>}
    </div>
  );
}
