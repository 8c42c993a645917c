// A task's time of day and its reminder, and when that reminder is due.
//
// Times are stored as the wall-clock time the user chose plus the IANA zone of the device on
// which they chose it ("09:30" in "Europe/London"), so a task set for 09:30 stays at 09:30 in
// that place across daylight-saving changes, and a device in another zone shows the same moment
// in its own time. A reminder is due at one instant, computed from those fields; the task records
// the instant it has reminded about (`remindedFor`), so each reminder is shown once on every
// device that shares the document, and a changed time or reminder is shown again.
import { now } from "./clock";
import { addDaysToKey, dateKeyLabel } from "./recurrence";
import type { DateKey, Task, Timestamp } from "./types";

/** A time of day on the task's scheduled date: "HH:MM" (24-hour) in an IANA zone. */
export type TaskTime = { at: string; zone: string };

/**
 * When to remind:
 * - `before`: `minutes` before the task's time (0: at the time); needs a time and a date.
 * - `dayBefore`: on the day before the scheduled date, at `at` in `zone`; needs a date.
 * - `custom`: at a wall-clock moment of its own (`at` is "YYYY-MM-DDTHH:MM") in `zone`.
 */
export type Reminder =
  | { kind: "before"; minutes: number }
  | { kind: "dayBefore"; at: string; zone: string }
  | { kind: "custom"; at: string; zone: string };

/** The reminder choices offered in the editor, in their order. */
export type ReminderChoice = "none" | "atTime" | "10min" | "1hour" | "dayBefore" | "custom";

export const REMINDER_CHOICES: readonly { choice: ReminderChoice; label: string }[] = [
  { choice: "none", label: "No reminder" },
  { choice: "atTime", label: "At the time" },
  { choice: "10min", label: "10 minutes before" },
  { choice: "1hour", label: "1 hour before" },
  { choice: "dayBefore", label: "The day before at 9:00" },
  { choice: "custom", label: "Custom time" },
];

/** How long "In 10 minutes" puts a reminder off. */
export const SNOOZE_MINUTES = 10;

/** A reminder due longer ago than this when the planner starts was missed while it was closed. */
export const MISSED_GRACE_MS = 60_000;

const TIME_OF_DAY = /^([01]\d|2[0-3]):([0-5]\d)$/;
const DATE_TIME = /^(\d{4}-\d{2}-\d{2})T(([01]\d|2[0-3]):[0-5]\d)$/;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// ---- Zones ----

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(zone: string): Intl.DateTimeFormat | undefined {
  let formatter = formatters.get(zone);
  if (!formatter) {
    try {
      formatter = new Intl.DateTimeFormat("en-US", {
        timeZone: zone,
        hourCycle: "h23",
        year: "numeric",
        month: "2-digit",
        day: "2-digit",
        hour: "2-digit",
        minute: "2-digit",
        second: "2-digit",
      });
    } catch {
      return undefined;
    }
    formatters.set(zone, formatter);
  }
  return formatter;
}

/** Whether the zone is one this device's time-zone data knows. */
export function isKnownZone(zone: unknown): zone is string {
  return typeof zone === "string" && zone !== "" && formatterFor(zone) !== undefined;
}

/** The IANA zone this device is in. */
export function deviceZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
}

type WallClock = { date: DateKey; at: string };

const pad = (value: number, width = 2) => String(value).padStart(width, "0");

/** The wall-clock date and time of an instant in a zone. */
export function wallClockIn(instant: number, zone: string): WallClock | undefined {
  const formatter = formatterFor(zone);
  if (!formatter) return undefined;
  const parts: Record<string, number> = {};
  for (const part of formatter.formatToParts(new Date(instant)))
    if (part.type !== "literal") parts[part.type] = Number(part.value);
  return {
    date: `${pad(parts.year, 4)}-${pad(parts.month)}-${pad(parts.day)}`,
    at: `${pad(parts.hour)}:${pad(parts.minute)}`,
  };
}

/** The zone's offset from UTC at an instant, in milliseconds (whole minutes). */
function offsetAt(instant: number, zone: string): number {
  const clock = wallClockIn(instant, zone)!;
  const [year, month, day] = clock.date.split("-").map(Number);
  const [hour, minute] = clock.at.split(":").map(Number);
  const asUtc = Date.UTC(year, month - 1, day, hour, minute);
  return asUtc - (instant - (((instant % 60_000) + 60_000) % 60_000));
}

/**
 * The instant at which a zone's clocks show `at` on `date`. A time skipped when the clocks go
 * forward is taken as the same time after the change (02:30 becomes 03:30); a time that occurs
 * twice when they go back is the first of the two.
 */
export function zonedInstant(date: DateKey, at: string, zone: string): number | undefined {
  const dateMatch = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const timeMatch = TIME_OF_DAY.exec(at);
  if (!dateMatch || !timeMatch || !formatterFor(zone)) return undefined;
  const [year, month, day] = [Number(dateMatch[1]), Number(dateMatch[2]), Number(dateMatch[3])];
  const utc = new Date(0);
  utc.setUTCFullYear(year, month - 1, day);
  utc.setUTCHours(Number(timeMatch[1]), Number(timeMatch[2]), 0, 0);
  const asUtc = utc.getTime();
  if (Number.isNaN(asUtc)) return undefined;
  // The offsets a day either side: no zone changes its offset twice within two days.
  const before = asUtc - offsetAt(asUtc - 86_400_000, zone);
  const after = asUtc - offsetAt(asUtc + 86_400_000, zone);
  for (const candidate of [Math.min(before, after), Math.max(before, after)]) {
    const clock = wallClockIn(candidate, zone);
    if (clock?.date === date && clock.at === at) return candidate;
  }
  return before;
}

// ---- Reading the stored fields ----

/** The stored time as one this release can follow, or undefined (absent, or in another form). */
export function readTaskTime(value: unknown): TaskTime | undefined {
  if (!isRecord(value) || typeof value.at !== "string" || !TIME_OF_DAY.test(value.at)) return undefined;
  if (typeof value.zone !== "string" || value.zone === "") return undefined;
  return { at: value.at, zone: value.zone };
}

/** The stored reminder as one this release can follow, or undefined. */
export function readReminder(value: unknown): Reminder | undefined {
  if (!isRecord(value)) return undefined;
  switch (value.kind) {
    case "before":
      return typeof value.minutes === "number" &&
        Number.isInteger(value.minutes) &&
        value.minutes >= 0 &&
        value.minutes <= 7 * 24 * 60
        ? { kind: "before", minutes: value.minutes }
        : undefined;
    case "dayBefore":
      return typeof value.at === "string" &&
        TIME_OF_DAY.test(value.at) &&
        typeof value.zone === "string" &&
        value.zone !== ""
        ? { kind: "dayBefore", at: value.at, zone: value.zone }
        : undefined;
    case "custom":
      return typeof value.at === "string" &&
        DATE_TIME.test(value.at) &&
        typeof value.zone === "string" &&
        value.zone !== ""
        ? { kind: "custom", at: value.at, zone: value.zone }
        : undefined;
    default:
      return undefined;
  }
}

/** The editor's choice for a stored reminder. */
export function choiceOfReminder(reminder: Reminder | undefined): ReminderChoice {
  if (!reminder) return "none";
  if (reminder.kind === "custom") return "custom";
  if (reminder.kind === "dayBefore") return reminder.at === "09:00" ? "dayBefore" : "custom";
  if (reminder.minutes === 0) return "atTime";
  if (reminder.minutes === 10) return "10min";
  if (reminder.minutes === 60) return "1hour";
  return "custom";
}

/** The reminder a choice stands for, set on this device (custom: at `customAt`). */
export function reminderOfChoice(
  choice: ReminderChoice,
  customAt: string,
  zone: string = deviceZone(),
): Reminder | undefined {
  switch (choice) {
    case "none":
      return undefined;
    case "atTime":
      return { kind: "before", minutes: 0 };
    case "10min":
      return { kind: "before", minutes: 10 };
    case "1hour":
      return { kind: "before", minutes: 60 };
    case "dayBefore":
      return { kind: "dayBefore", at: "09:00", zone };
    case "custom":
      return DATE_TIME.test(customAt) ? { kind: "custom", at: customAt, zone } : undefined;
  }
}

// ---- When a reminder is due ----

const isDone = (task: Task) => task.status === "done" || task.done === true;

/** A stored zone this device does not know (a hand edit, older zone data) counts as its own. */
const zoneOrDevice = (zone: string) => (isKnownZone(zone) ? zone : deviceZone());

/** The instant of the task's time on its scheduled date; undefined without both. */
export function taskTimeInstant(task: Task): number | undefined {
  const time = readTaskTime(task.time);
  if (!time || typeof task.scheduledFor !== "string") return undefined;
  return zonedInstant(task.scheduledFor, time.at, zoneOrDevice(time.zone));
}

/** The instant the task's reminder is set for, whether or not it has been shown. */
export function reminderInstant(task: Task): number | undefined {
  const reminder = readReminder(task.reminder);
  if (!reminder) return undefined;
  switch (reminder.kind) {
    case "before": {
      const at = taskTimeInstant(task);
      return at === undefined ? undefined : at - reminder.minutes * 60_000;
    }
    case "dayBefore": {
      if (typeof task.scheduledFor !== "string") return undefined;
      const dayBefore = addDaysToKey(task.scheduledFor, -1);
      return dayBefore === undefined
        ? undefined
        : zonedInstant(dayBefore, reminder.at, zoneOrDevice(reminder.zone));
    }
    case "custom": {
      const match = DATE_TIME.exec(reminder.at)!;
      return zonedInstant(match[1], match[2], zoneOrDevice(reminder.zone));
    }
  }
}

function instantOf(value: unknown): number | undefined {
  if (typeof value !== "string") return undefined;
  const time = Date.parse(value);
  return Number.isNaN(time) ? undefined : time;
}

/**
 * The instant at which the task next asks to be shown: its reminder until it has been shown,
 * then the time it was put off to. Undefined for a done task and one with nothing pending.
 */
export function pendingReminder(task: Task): number | undefined {
  if (isDone(task)) return undefined;
  const at = reminderInstant(task);
  if (at !== undefined && task.remindedFor !== new Date(at).toISOString()) return at;
  return instantOf(task.snoozedUntil);
}

export type DueReminders = {
  /** Due now: each is shown on its own. */
  due: Task[];
  /** Due while the planner was closed: shown once, together. */
  missed: Task[];
};

/**
 * The reminders due at `at`. With `startedAt` (the first look after the planner opened), those
 * due more than a minute before it are the ones missed while it was closed.
 */
export function dueReminders(tasks: readonly Task[], at: number, startedAt?: number): DueReminders {
  const result: DueReminders = { due: [], missed: [] };
  for (const task of tasks) {
    const pending = pendingReminder(task);
    if (pending === undefined || pending > at) continue;
    if (startedAt !== undefined && pending < startedAt - MISSED_GRACE_MS) result.missed.push(task);
    else result.due.push(task);
  }
  return result;
}

/** The earliest pending reminder after `at`, to wake up for; undefined when there is none. */
export function nextReminderAfter(tasks: readonly Task[], at: number): number | undefined {
  let next: number | undefined;
  for (const task of tasks) {
    const pending = pendingReminder(task);
    if (pending !== undefined && pending > at && (next === undefined || pending < next)) next = pending;
  }
  return next;
}

/** The task with its pending reminder recorded as shown. */
export function withReminderShown(task: Task): Task {
  const at = reminderInstant(task);
  const { snoozedUntil: _shown, ...rest } = task;
  return at === undefined ? (rest as Task) : { ...rest, remindedFor: new Date(at).toISOString() };
}

/** The task with its reminder shown and put off until `minutes` from now. */
export function withReminderSnoozed(task: Task, minutes = SNOOZE_MINUTES): Task {
  const shown = withReminderShown(task);
  const until: Timestamp = new Date(now().getTime() + minutes * 60_000).toISOString();
  return { ...shown, snoozedUntil: until };
}

/**
 * The reminder fields of the next occurrence of a repeating task scheduled `days` later: nothing
 * shown yet, and a custom reminder moved by as many days as the task.
 */
export function reminderForOccurrence(task: Task, days: number | undefined): Partial<Task> {
  const reminder = readReminder(task.reminder);
  if (reminder?.kind !== "custom" || days === undefined) return {};
  const match = DATE_TIME.exec(reminder.at)!;
  const moved = addDaysToKey(match[1], days);
  return moved ? { reminder: { ...reminder, at: `${moved}T${match[2]}` } } : {};
}

// ---- Words ----

/**
 * The time as this device shows it: "09:30" in its own zone, with the day when the task's
 * date falls on another day here ("Fri 18 Dec 04:30").
 */
export function timeLabel(time: TaskTime, date: DateKey | undefined, zone: string = deviceZone()): string {
  if (time.zone === zone || !isKnownZone(time.zone)) return time.at;
  const onDate = date && /^\d{4}-\d{2}-\d{2}$/.test(date) ? date : undefined;
  const instant = zonedInstant(onDate ?? wallClockIn(now().getTime(), time.zone)!.date, time.at, time.zone);
  const here = instant === undefined ? undefined : wallClockIn(instant, zone);
  if (!here) return time.at;
  return onDate && here.date !== onDate ? `${dateKeyLabel(here.date)} ${here.at}` : here.at;
}

/** A custom reminder's moment as this device shows it: "Fri 18 Dec 08:15". */
export function customReminderLabel(reminder: Reminder & { kind: "custom" }, zone = deviceZone()): string {
  const match = DATE_TIME.exec(reminder.at)!;
  const instant = isKnownZone(reminder.zone) ? zonedInstant(match[1], match[2], reminder.zone) : undefined;
  const here = instant === undefined ? undefined : wallClockIn(instant, zone);
  return here ? `${dateKeyLabel(here.date)} ${here.at}` : `${dateKeyLabel(match[1])} ${match[2]}`;
}

/** The reminder in words, for its chip and a card: "10 minutes before", "Fri 18 Dec 08:15". */
export function reminderLabel(reminder: Reminder, zone = deviceZone()): string {
  const choice = choiceOfReminder(reminder);
  if (reminder.kind === "custom") return customReminderLabel(reminder, zone);
  if (choice !== "custom") return REMINDER_CHOICES.find((entry) => entry.choice === choice)!.label;
  if (reminder.kind === "dayBefore") return `The day before at ${reminder.at}`;
  return `${reminder.minutes} minutes before`;
}

/** The wall-clock "YYYY-MM-DDTHH:MM" of an instant in this device's zone (a custom field's value). */
export function localDateTimeValue(instant: number, zone = deviceZone()): string {
  const clock = wallClockIn(instant, zone);
  return clock ? `${clock.date}T${clock.at}` : "";
}

/** A stored time as this device's time field shows it ("HH:MM" here), or "" without one. */
export function timeFieldValue(value: unknown, date: unknown, zone = deviceZone()): string {
  const time = readTaskTime(value);
  if (!time) return "";
  if (time.zone === zone || !isKnownZone(time.zone)) return time.at;
  const onDate = typeof date === "string" && /^\d{4}-\d{2}-\d{2}$/.test(date) ? date : undefined;
  const instant = zonedInstant(onDate ?? wallClockIn(now().getTime(), time.zone)!.date, time.at, time.zone);
  return instant === undefined ? time.at : (wallClockIn(instant, zone)?.at ?? time.at);
}

/**
 * The custom field's starting value for a task: its reminder's moment here when it has one,
 * else 09:00 on its date (or today).
 */
export function customFieldValue(task: Partial<Task>, zone = deviceZone()): string {
  const at = reminderInstant(task as Task);
  if (at !== undefined) return localDateTimeValue(at, zone);
  const date =
    typeof task.scheduledFor === "string" && /^\d{4}-\d{2}-\d{2}$/.test(task.scheduledFor)
      ? task.scheduledFor
      : wallClockIn(now().getTime(), zone)!.date;
  return `${date}T09:00`;
}
