// Repeat rules of recurring tasks: reading a stored rule, the next date of a series, the dates a
// series will fall on (for the Calendar), the plain-words summary, and the id of the occurrence
// that follows a completed one.
//
// All arithmetic is on calendar dates (year, month, day) through UTC day numbers, so no local
// time zone or daylight-saving change can move a date. "Today" comes from the caller.
import { monthNamesShort } from "./calendar";
import type { DateKey } from "./types";

export type RepeatUnit = "day" | "week" | "month" | "year";

/**
 * A task's repeat rule (`Task.repeat`). Only `unit` is required; the other fields narrow it.
 * Unknown keys are kept when the rule moves to the next occurrence.
 */
export type RepeatRule = {
  unit: RepeatUnit;
  /** Every N units; absent means 1. */
  interval?: number;
  /** unit "week": the chosen days, 0 (Sunday) to 6 (Saturday). Absent: the day of the base date. */
  weekdays?: number[];
  /** unit "month" or "year": the day of the month; the 31st falls on the last day of a shorter month. */
  monthDay?: number;
  /** unit "month": the n-th (1 to 4) or last (-1) `weekday` of the month instead of a day. */
  monthWeek?: number;
  weekday?: number;
  /** unit "year": the month, 1 to 12. */
  month?: number;
  /** "completion": the next date is counted from the day the task is completed. */
  from?: "completion";
  /** The last date the series may fall on. */
  until?: DateKey;
  /** The series ends after this many occurrences; `index` is this task's number in it (from 1). */
  count?: number;
  index?: number;
  [key: string]: unknown;
};

const UNITS: readonly string[] = ["day", "week", "month", "year"];
const MAX_YEAR = 9999;
const DAY_MS = 86_400_000;

// ---- Calendar dates as day numbers ----

type Ymd = { year: number; month: number; day: number };

function isLeap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  if (month === 2) return isLeap(year) ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

function dayNumber(year: number, month: number, day: number): number {
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year, month - 1, day);
  return Math.round(date.getTime() / DAY_MS);
}

function fromDayNumber(n: number): Ymd {
  const date = new Date(n * DAY_MS);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

/** 0 Sunday to 6 Saturday (day 0, 1 January 1970, was a Thursday). */
function weekdayOfDay(n: number): number {
  return (((n + 4) % 7) + 7) % 7;
}

const pad = (value: number, width: number) => String(value).padStart(width, "0");

function keyOfDay(n: number): DateKey | undefined {
  const { year, month, day } = fromDayNumber(n);
  if (year < 1 || year > MAX_YEAR) return undefined;
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

/** The day number of a real date key; undefined for anything else (2025-02-30, "someday"). */
function dayOfKey(key: unknown): number | undefined {
  if (typeof key !== "string") return undefined;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return dayNumber(year, month, day);
}

/** The date `days` after a date key (negative: before); undefined past year 9999. */
export function addDaysToKey(key: DateKey, days: number): DateKey | undefined {
  const n = dayOfKey(key);
  return n === undefined ? undefined : keyOfDay(n + days);
}

/** The weekday (0 Sunday to 6 Saturday) of a date key. */
export function weekdayOfKey(key: DateKey): number | undefined {
  const n = dayOfKey(key);
  return n === undefined ? undefined : weekdayOfDay(n);
}

/** The day of `monthWeek`-th `weekday` in a month (-1: the last one). */
function nthWeekdayDay(year: number, month: number, monthWeek: number, weekday: number): number {
  if (monthWeek === -1) {
    const last = dayNumber(year, month, daysInMonth(year, month));
    return last - ((weekdayOfDay(last) - weekday + 7) % 7);
  }
  const first = dayNumber(year, month, 1);
  return first + ((weekday - weekdayOfDay(first) + 7) % 7) + 7 * (monthWeek - 1);
}

// ---- Reading a stored rule ----

const isWhole = (value: unknown, min: number, max: number): value is number =>
  typeof value === "number" && Number.isInteger(value) && value >= min && value <= max;

/**
 * The stored value as a rule the engine can follow, or undefined when it is none (absent, or
 * written by a later release in a form this one does not know: such a value is kept in the
 * document and simply not followed).
 */
export function readRepeatRule(value: unknown): RepeatRule | undefined {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const rule = value as Record<string, unknown>;
  if (typeof rule.unit !== "string" || !UNITS.includes(rule.unit)) return undefined;
  if (rule.interval !== undefined && !isWhole(rule.interval, 1, 999)) return undefined;
  if (rule.weekdays !== undefined) {
    const days = rule.weekdays;
    if (!Array.isArray(days) || days.length === 0 || !days.every((d) => isWhole(d, 0, 6))) return undefined;
  }
  if (rule.monthDay !== undefined && !isWhole(rule.monthDay, 1, 31)) return undefined;
  if (rule.monthWeek !== undefined) {
    if (!(isWhole(rule.monthWeek, 1, 4) || rule.monthWeek === -1)) return undefined;
    if (!isWhole(rule.weekday, 0, 6)) return undefined;
  }
  if (rule.month !== undefined && !isWhole(rule.month, 1, 12)) return undefined;
  if (rule.from !== undefined && rule.from !== "completion") return undefined;
  if (rule.until !== undefined && dayOfKey(rule.until) === undefined) return undefined;
  if (rule.count !== undefined && !isWhole(rule.count, 1, 100_000)) return undefined;
  if (rule.index !== undefined && !isWhole(rule.index, 1, 100_000)) return undefined;
  return rule as RepeatRule;
}

// ---- The series ----

/** The first date strictly after `base` (a day number) that the rule's pattern gives. */
function nextDayAfter(rule: RepeatRule, base: number): number | undefined {
  const interval = rule.interval ?? 1;
  const { year, month, day } = fromDayNumber(base);
  switch (rule.unit) {
    case "day":
      return base + interval;
    case "week": {
      const weekday = weekdayOfDay(base);
      const days = rule.weekdays ? [...new Set(rule.weekdays)].sort((a, b) => a - b) : [weekday];
      const later = days.find((d) => d > weekday);
      // Weeks start on Sunday: later chosen days of the base's week come first, then the first
      // chosen day of the week `interval` weeks on.
      if (later !== undefined) return base + (later - weekday);
      return base - weekday + 7 * interval + days[0];
    }
    case "month": {
      const inMonth = (y: number, m: number) => {
        if (rule.monthWeek !== undefined) return nthWeekdayDay(y, m, rule.monthWeek, rule.weekday ?? 0);
        return dayNumber(y, m, Math.min(rule.monthDay ?? day, daysInMonth(y, m)));
      };
      const here = inMonth(year, month);
      if (here > base) return here;
      const index = year * 12 + (month - 1) + interval;
      return inMonth(Math.floor(index / 12), (index % 12) + 1);
    }
    case "year": {
      const m = rule.month ?? month;
      const inYear = (y: number) => dayNumber(y, m, Math.min(rule.monthDay ?? day, daysInMonth(y, m)));
      const here = inYear(year);
      return here > base ? here : inYear(year + interval);
    }
  }
}

/** The first date on or after `key` that the rule's pattern gives (interval aside). */
export function firstOccurrenceOnOrAfter(rule: RepeatRule, key: DateKey): DateKey | undefined {
  const n = dayOfKey(key);
  if (n === undefined) return undefined;
  const next = nextDayAfter({ ...rule, interval: 1 }, n - 1);
  return next === undefined ? undefined : keyOfDay(next);
}

/** Whether a series of the rule may still have a date `day` as its occurrence number `index`. */
function withinEnd(rule: RepeatRule, day: number, index: number): boolean {
  if (rule.count !== undefined && index > rule.count) return false;
  const until = dayOfKey(rule.until);
  if (until !== undefined && day > until) return false;
  return keyOfDay(day) !== undefined;
}

/** Occurrences skipped at most when a late completion moves a series past today. */
const MAX_STEPS = 200_000;

export type NextOccurrence = { scheduledFor: DateKey; repeat: RepeatRule };

/**
 * The occurrence that follows a task's when it is completed on `completedOn`: its date and the
 * rule it carries, or undefined when the series has ended (or the task has no rule it can follow).
 *
 * From the scheduled date, the series keeps its dates; a late completion moves on to the first
 * date after the completion day, counting the dates passed over. From the completion date, the
 * next date is the first the pattern gives after that day. A task without a date counts from the
 * completion day.
 */
export function nextOccurrence(
  task: { scheduledFor?: unknown; repeat?: unknown },
  completedOn: DateKey,
): NextOccurrence | undefined {
  const rule = readRepeatRule(task.repeat);
  const done = dayOfKey(completedOn);
  if (!rule || done === undefined) return undefined;
  const scheduled = dayOfKey(task.scheduledFor);
  let index = rule.index ?? 1;
  let day: number | undefined;
  if (rule.from === "completion" || scheduled === undefined) {
    day = nextDayAfter(rule, done);
    index += 1;
  } else {
    day = scheduled;
    for (let step = 0; step < MAX_STEPS; step++) {
      day = nextDayAfter(rule, day);
      index += 1;
      if (day === undefined || day > done || !withinEnd(rule, day, index)) break;
    }
  }
  if (day === undefined || !withinEnd(rule, day, index)) return undefined;
  const scheduledFor = keyOfDay(day);
  if (scheduledFor === undefined) return undefined;
  const repeat: RepeatRule = { ...rule };
  if (rule.count !== undefined || rule.index !== undefined) repeat.index = index;
  return { scheduledFor, repeat };
}

/**
 * The dates a task's series falls on after its own date, from `fromKey` to `toKey` inclusive,
 * at most `limit` of them. They are shown, never stored. A series counted from completion has no
 * dates ahead of it, and neither has a task without a date.
 */
export function upcomingOccurrences(
  task: { scheduledFor?: unknown; repeat?: unknown },
  fromKey: DateKey,
  toKey: DateKey,
  limit = 400,
): DateKey[] {
  const rule = readRepeatRule(task.repeat);
  const start = dayOfKey(task.scheduledFor);
  const from = dayOfKey(fromKey);
  const to = dayOfKey(toKey);
  if (!rule || rule.from === "completion" || start === undefined || from === undefined || to === undefined)
    return [];
  const dates: DateKey[] = [];
  let day: number | undefined = start;
  let index = rule.index ?? 1;
  for (let step = 0; step < MAX_STEPS && dates.length < limit; step++) {
    day = nextDayAfter(rule, day);
    index += 1;
    if (day === undefined || day > to || !withinEnd(rule, day, index)) break;
    if (day >= from) {
      const key = keyOfDay(day);
      if (key !== undefined) dates.push(key);
    }
  }
  return dates;
}

// ---- The next occurrence's id ----

/**
 * The id of the occurrence created when the task with this id is completed. It depends on that
 * id only, so two devices completing the same task create the same record, and a merge of their
 * documents keeps one. (53-bit string hash, written in base 36 like the random ids.)
 */
export function nextOccurrenceId(taskId: string): string {
  const text = `${taskId}/next`;
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ code, 2654435761);
    h2 = Math.imul(h2 ^ code, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  const hash = 4294967296 * (2097151 & h2) + (h1 >>> 0);
  return `r${hash.toString(36)}`;
}

// ---- Words ----

export const weekdayNames = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;
const weekdayNamesLong = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export function ordinal(n: number): string {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  switch (n % 10) {
    case 1:
      return `${n}st`;
    case 2:
      return `${n}nd`;
    case 3:
      return `${n}rd`;
    default:
      return `${n}th`;
  }
}

/** "Fri 18 Dec", with the year when asked ("Fri 18 Dec 2026"). */
export function dateKeyLabel(key: DateKey, withYear = false): string {
  const n = dayOfKey(key);
  if (n === undefined) return key;
  const { year, month, day } = fromDayNumber(n);
  const label = `${weekdayNames[weekdayOfDay(n)]} ${day} ${monthNamesShort[month - 1]}`;
  return withYear ? `${label} ${year}` : label;
}

/** Days listed from Monday, Sunday last, as people read a week. */
const mondayFirst = (days: number[]) => [...new Set(days)].sort((a, b) => ((a + 6) % 7) - ((b + 6) % 7));

/** The rule in plain words: "Every 2 weeks on Mon, Thu", "Every month on the last Fri, 6 times". */
export function repeatSummary(rule: RepeatRule): string {
  const interval = rule.interval ?? 1;
  const every = (unit: string) => (interval === 1 ? `Every ${unit}` : `Every ${interval} ${unit}s`);
  let text: string;
  switch (rule.unit) {
    case "day":
      text = every("day");
      break;
    case "week": {
      const days = rule.weekdays ? mondayFirst(rule.weekdays) : [];
      if (interval === 1 && days.join() === "1,2,3,4,5") text = "Every weekday";
      else if (interval === 1 && days.length === 1) text = `Every ${weekdayNamesLong[days[0]]}`;
      else
        text = days.length
          ? `${every("week")} on ${days.map((d) => weekdayNames[d]).join(", ")}`
          : every("week");
      break;
    }
    case "month":
      if (rule.monthWeek !== undefined) {
        const which = rule.monthWeek === -1 ? "last" : ordinal(rule.monthWeek);
        text = `${every("month")} on the ${which} ${weekdayNames[rule.weekday ?? 0]}`;
      } else if (rule.monthDay !== undefined) text = `${every("month")} on the ${ordinal(rule.monthDay)}`;
      else text = every("month");
      break;
    case "year":
      text =
        rule.month !== undefined && rule.monthDay !== undefined
          ? `${every("year")} on ${rule.monthDay} ${monthNamesShort[rule.month - 1]}`
          : every("year");
      break;
  }
  if (rule.from === "completion") text += " after completion";
  if (rule.count !== undefined) text += rule.count === 1 ? ", once" : `, ${rule.count} times`;
  if (rule.until !== undefined) text += `, until ${dateKeyLabel(rule.until, true).slice(4)}`;
  return text;
}
