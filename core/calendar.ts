// Local calendar days, Sunday-start weeks and ISO week labels. Every function reads "now" from the
// clock module at the moment it is called.
import { now } from "./clock";
import type { DateKey } from "./types";

export const dayNamesShort = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"] as const;
export const dayNamesLong = [
  "Sunday",
  "Monday",
  "Tuesday",
  "Wednesday",
  "Thursday",
  "Friday",
  "Saturday",
] as const;
export const monthNamesLong = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;
export const monthNamesShort = [
  "Jan",
  "Feb",
  "Mar",
  "Apr",
  "May",
  "Jun",
  "Jul",
  "Aug",
  "Sep",
  "Oct",
  "Nov",
  "Dec",
] as const;

const DATE_SHAPE = /^\d{4}-\d{2}-\d{2}$/;

/** True for a string of exactly YYYY-MM-DD digits (not checked for being a real date). */
export function isDateShaped(value: unknown): value is DateKey {
  return typeof value === "string" && DATE_SHAPE.test(value);
}

function pad2(value: number): string {
  return value < 10 ? `0${value}` : String(value);
}

export function toDateKey(date: Date = now()): DateKey {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/**
 * The local calendar date on which a stored instant (a `createdAt`) fell, or "" when the value
 * is not a readable instant. A thought belongs to the local day it was captured on.
 */
export function localDateKeyOf(instant: unknown): DateKey | "" {
  if (typeof instant !== "string") return "";
  const time = Date.parse(instant);
  return Number.isNaN(time) ? "" : toDateKey(new Date(time));
}

function localDateTime(key: DateKey, hours: number): Date {
  const [year, month, day] = key.split("-").map(Number);
  const date = new Date(2000, 0, 1, hours, 0, 0, 0);
  // setFullYear keeps years below 100 as written (the Date constructor would add 1900).
  date.setFullYear(year, month - 1, day);
  return date;
}

/** 12:00 local time on the key's day: the form used for display and day arithmetic. */
export function parseDateKey(key: DateKey): Date {
  return localDateTime(key, 12);
}

/** 00:00 local time on the key's day. */
export function startOfDateKey(key: DateKey): Date {
  return localDateTime(key, 0);
}

export function addDays(date: Date, days: number): Date {
  const copy = new Date(date.getTime());
  copy.setDate(copy.getDate() + days);
  return copy;
}

/** The Sunday on or before the given day. */
export function weekStartKey(date: Date = now()): DateKey {
  return toDateKey(addDays(date, -date.getDay()));
}

export function isoWeekNumber(date: Date = now()): number {
  const day = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()));
  day.setUTCFullYear(date.getFullYear());
  const weekday = day.getUTCDay() || 7;
  day.setUTCDate(day.getUTCDate() + 4 - weekday);
  const yearStart = new Date(Date.UTC(2000, 0, 1));
  yearStart.setUTCFullYear(day.getUTCFullYear());
  const dayOfYear = Math.round((day.getTime() - yearStart.getTime()) / 86_400_000);
  return Math.ceil((dayOfYear + 1) / 7);
}

/** "5 Mar", or "5 Mar 2025" with the year. */
export function shortDateLabel(date: Date, withYear = false): string {
  const label = `${date.getDate()} ${monthNamesShort[date.getMonth()]}`;
  return withYear ? `${label} ${date.getFullYear()}` : label;
}

/** The day after the given key, or after today. */
export function nextDayKey(key?: DateKey): DateKey {
  return toDateKey(addDays(key ? parseDateKey(key) : now(), 1));
}

/** The Sunday on or after today. */
export function comingSundayKey(): DateKey {
  const today = now();
  return toDateKey(addDays(today, (7 - today.getDay()) % 7));
}

/** The last day of the current month. */
export function monthEndKey(): DateKey {
  const today = now();
  return toDateKey(new Date(today.getFullYear(), today.getMonth() + 1, 0, 12));
}
