// Rules of the Weekly Chart: the record the autosave builds, which review section a moment shows,
// and the derived lists the view draws. No React here, so everything runs in Node tests.
import {
  addDays,
  dayNamesShort,
  isDateShaped,
  isoWeekNumber,
  localDateKeyOf,
  parseDateKey,
  shortDateLabel,
  toDateKey,
  weekStartKey,
} from "../../core/calendar";
import { now } from "../../core/clock";
import type { DateKey, Thought, WeeklyChart } from "../../core/types";

/** The three fields the view edits, exactly as typed. */
export type WeeklyFields = {
  theme: string;
  intentions: string[];
  review: string;
};

export const MAX_INTENTIONS = 8;
/** Rows up to this count are stored even when blank. */
export const KEPT_INTENTION_ROWS = 3;
export const AUTOSAVE_DELAY_MS = 600;
export const SAVED_INDICATOR_MS = 1_500;

export const intentionPlaceholders = [
  "e.g. Stay present",
  "Lead with curiosity",
  "Move with energy",
] as const;

/** The placeholder of the intention row at `index` (0-based); rows from the fourth on have none. */
export function intentionPlaceholder(index: number): string | undefined {
  return intentionPlaceholders[index];
}

/** What the view's fields hold when it loads the week (no record: empty theme, three empty rows). */
export function loadFields(record: WeeklyChart | undefined): WeeklyFields {
  const intentions =
    record && Array.isArray(record.intentions) && record.intentions.length > 0
      ? [...record.intentions]
      : ["", "", ""];
  return {
    theme: typeof record?.theme === "string" ? record.theme : "",
    intentions: intentions.map((text) => (typeof text === "string" ? text : "")),
    review: typeof record?.review === "string" ? record.review : "",
  };
}

/** Trims every intention and drops the blank ones from the fourth position on. */
export function storedIntentions(intentions: readonly string[]): string[] {
  return intentions
    .map((text) => text.trim())
    .filter((text, index) => index < KEPT_INTENTION_ROWS || text !== "");
}

/**
 * The record handed to `onSave`: a fresh record for the week, so keys that an older stored record
 * carried beyond these five end with the first save of that week.
 */
export function buildWeeklyChart(fields: WeeklyFields, at: Date = now()): WeeklyChart {
  const review = fields.review.trim();
  const chart: WeeklyChart = {
    weekStart: weekStartKey(at),
    weekNumber: isoWeekNumber(at),
    theme: fields.theme.trim(),
    intentions: storedIntentions(fields.intentions),
  };
  if (review !== "") chart.review = review;
  return chart;
}

export type ReviewSection = "editable" | "last-week" | "preview" | "none";

/** Friday or Saturday; or Sunday or Monday while the stored theme is empty. */
export function isReviewOpen(storedTheme: string | undefined, at: Date = now()): boolean {
  const day = at.getDay();
  if (day === 5 || day === 6) return true;
  return (day === 0 || day === 1) && !storedTheme;
}

/** Thursday from 18:00 local time. */
export function isThursdayEvening(at: Date = now()): boolean {
  return at.getDay() === 4 && at.getHours() >= 18;
}

/** Which review section shows, from the current week's record as last saved (not the typed text). */
export function reviewSection(stored: WeeklyChart | undefined, at: Date = now()): ReviewSection {
  if (isReviewOpen(stored?.theme, at)) return "editable";
  const day = at.getDay();
  const thursdayEvening = isThursdayEvening(at);
  const hasReview = typeof stored?.review === "string" && stored.review !== "";
  if ((day === 2 || day === 3 || thursdayEvening) && hasReview) return "last-week";
  if (thursdayEvening) return "preview";
  return "none";
}

/** The key of the Sunday seven days after `weekStart`. */
export function nextWeekKey(weekStart: DateKey): DateKey {
  return toDateKey(addDays(parseDateKey(weekStart), 7));
}

/** Thoughts of the week, by the local date they were captured on, in list order. */
export function thoughtsOfWeek(thoughts: readonly Thought[], weekStart: DateKey): Thought[] {
  const end = nextWeekKey(weekStart);
  return thoughts.filter((thought) => {
    const day = localDateKeyOf(thought.createdAt);
    return day !== "" && day >= weekStart && day < end;
  });
}

/**
 * Every record of another week, newest week first. A record whose week start is not a date
 * (a legacy record may lack one) cannot be placed in time and is left out.
 */
export function previousWeeks(vantresses: readonly WeeklyChart[], currentWeekStart: DateKey): WeeklyChart[] {
  return vantresses
    .filter((chart) => isDateShaped(chart.weekStart) && chart.weekStart !== currentWeekStart)
    .sort((a, b) => (a.weekStart < b.weekStart ? 1 : a.weekStart > b.weekStart ? -1 : 0));
}

/** "W10 · 2 Mar – 8 Mar": the stored number and the week's Sunday to Saturday; no number part without one. */
export function previousWeekLabel(chart: WeeklyChart): string {
  const sunday = parseDateKey(chart.weekStart);
  const days = `${shortDateLabel(sunday)} – ${shortDateLabel(addDays(sunday, 6))}`;
  return typeof chart.weekNumber === "number" && Number.isFinite(chart.weekNumber)
    ? `W${chart.weekNumber} · ${days}`
    : days;
}

export type StripDay = {
  key: DateKey;
  name: string;
  dayOfMonth: number;
  when: "past" | "today" | "future";
};

/** The seven days of the week that contains `at`, Sunday first. */
export function weekStrip(at: Date = now()): StripDay[] {
  const todayKey = toDateKey(at);
  const sunday = parseDateKey(weekStartKey(at));
  return Array.from({ length: 7 }, (_, index) => {
    const day = addDays(sunday, index);
    const key = toDateKey(day);
    return {
      key,
      name: dayNamesShort[day.getDay()],
      dayOfMonth: day.getDate(),
      when: key < todayKey ? "past" : key === todayKey ? "today" : "future",
    };
  });
}
