// What a card's edit mode holds while it is open, read from the task and laid back over it.
import { isDateShaped, nextDayKey } from "../../../core/calendar";
import { readRepeatRule, type RepeatRule } from "../../../core/recurrence";
import {
  choiceOfReminder,
  customFieldValue,
  deviceZone,
  readReminder,
  reminderOfChoice,
  timeFieldValue,
} from "../../../core/reminders";
import type { Level, Task } from "../../../core/types";
import type { ReminderDraft } from "../ReminderPicker";
import {
  extractTags,
  resolveInboxTimeframe,
  scheduledForToTimeframe,
  timeframeToScheduledFor,
  type Timeframe,
} from "../schedule";

export type EditValues = {
  title: string;
  urgency: Level | undefined;
  importance: Level | undefined;
  energy: Level | undefined;
  bucket: Timeframe;
  customDate: string;
  /** The user chose a bucket or a date; until then a stored date is kept as it is. */
  whenTouched: boolean;
  repeat: RepeatRule | undefined;
  /** The user changed the repeat rule; until then the stored value is kept as it is. */
  repeatTouched: boolean;
  /** "HH:MM" as this device shows it, or "". */
  time: string;
  /** The user changed the time; until then the stored one (and the zone it was set in) is kept. */
  timeTouched: boolean;
  reminder: ReminderDraft;
  /** The user changed the reminder; until then the stored one is kept. */
  reminderTouched: boolean;
  objectiveId: string | undefined;
  notes: string;
};

/** Which edit buckets stand for a stored date that has no button of its own. */
export const approximateBuckets: ReadonlySet<Timeframe> = new Set(["week", "month", "future"]);

/** The edit values of a card that opens on the task. */
export function loadEditValues(task: Task, gtdEnabled: boolean): EditValues {
  return {
    title: task.title,
    urgency: task.urgency,
    importance: task.importance,
    energy: task.energy,
    bucket: resolveInboxTimeframe(scheduledForToTimeframe(task.scheduledFor), gtdEnabled),
    customDate: isDateShaped(task.scheduledFor) ? task.scheduledFor : nextDayKey(),
    whenTouched: false,
    repeat: readRepeatRule(task.repeat),
    repeatTouched: false,
    time: timeFieldValue(task.time, task.scheduledFor),
    timeTouched: false,
    reminder: { choice: choiceOfReminder(readReminder(task.reminder)), customAt: customFieldValue(task) },
    reminderTouched: false,
    objectiveId: task.linkedObjectiveId,
    notes: task.notes ?? "",
  };
}

/** The stored task with the edit values laid over it. */
export function editedRecord(task: Task, edit: EditValues): Task {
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
    // A stored rule this release cannot follow stays as it is unless the user sets another.
    repeat: edit.repeatTouched ? edit.repeat : task.repeat,
    // A time is stored in the zone it was set in: an untouched one keeps its zone.
    time: edit.timeTouched ? (edit.time ? { at: edit.time, zone: deviceZone() } : undefined) : task.time,
    reminder: edit.reminderTouched
      ? reminderOfChoice(edit.reminder.choice, edit.reminder.customAt)
      : task.reminder,
    tags: extractTags(title),
  };
}
