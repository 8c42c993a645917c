// Week, month and timeline arithmetic of the Calendar, and what each week or day holds.
// Plain TypeScript (no React), so every rule runs in Node tests under several time zones.
import {
  addDays,
  isDateShaped,
  isoWeekNumber,
  localDateKeyOf,
  monthNamesLong,
  monthNamesShort,
  parseDateKey,
  shortDateLabel,
  startOfDateKey,
  toDateKey,
  weekStartKey,
} from "../../core/calendar";
import { upcomingOccurrences } from "../../core/recurrence";
import type { DateKey, Objective, Task, Thought, WeeklyChart } from "../../core/types";
import { chartForWeek, filledIntentions } from "../../core/weeklyChart";
import { objectiveOverlaps } from "../objectives/objectiveRules";
import { sortByQuadrant } from "../tasks/quadrants";

export type CalendarMode = "week" | "month" | "timeline";
export const calendarModes: readonly CalendarMode[] = ["week", "month", "timeline"];

export const COLUMN_WIDTH = 44;
export const MIN_DRAWING_WIDTH = 100;
export const BAR_LINE_HEIGHT = 32;
export const BAR_TOP_OFFSET = 10;
export const BAR_HEIGHT = 24;
const WEEK_MS = 604_800_000;

/** A Sunday-to-Saturday week: its Sunday (local noon), its two keys and the ISO number of its Monday. */
export type CalendarWeek = {
  sunday: Date;
  start: DateKey;
  end: DateKey;
  mondayNumber: number;
};

export function weekFromSunday(sunday: Date): CalendarWeek {
  return {
    sunday,
    start: toDateKey(sunday),
    end: toDateKey(addDays(sunday, 6)),
    mondayNumber: isoWeekNumber(addDays(sunday, 1)),
  };
}

/** The week that contains the given moment. */
export function weekOf(date: Date): CalendarWeek {
  return weekFromSunday(parseDateKey(weekStartKey(date)));
}

/** The same moment `months` calendar months later; the day is cut to the target month's length. */
export function addMonthsClamped(date: Date, months: number): Date {
  const result = new Date(date.getTime());
  result.setDate(1);
  result.setMonth(result.getMonth() + months);
  const lastDay = new Date(result.getFullYear(), result.getMonth() + 1, 0, 12).getDate();
  result.setDate(Math.min(date.getDate(), lastDay));
  return result;
}

/** The anchor one step back (-1) or forward (+1) in the given mode. */
export function stepAnchor(anchor: Date, mode: CalendarMode, direction: 1 | -1): Date {
  switch (mode) {
    case "week":
      return addDays(anchor, 7 * direction);
    case "month":
      return addMonthsClamped(anchor, direction);
    case "timeline":
      return addMonthsClamped(anchor, 3 * direction);
  }
}

/** "Week 10 · 2 Mar – 8 Mar 2025", "March 2025" or "Mar 2025 – Aug 2025". */
export function periodLabel(mode: CalendarMode, anchor: Date): string {
  switch (mode) {
    case "week": {
      const week = weekOf(anchor);
      return `Week ${week.mondayNumber} · ${shortDateLabel(week.sunday)} – ${shortDateLabel(addDays(week.sunday, 6), true)}`;
    }
    case "month":
      return `${monthNamesLong[anchor.getMonth()]} ${anchor.getFullYear()}`;
    case "timeline": {
      const last = new Date(anchor.getFullYear(), anchor.getMonth() + 5, 1, 12);
      return `${monthNamesShort[anchor.getMonth()]} ${anchor.getFullYear()} – ${monthNamesShort[last.getMonth()]} ${last.getFullYear()}`;
    }
  }
}

/** Local noon on the first day of the month `offset` months after the anchor's month. */
function firstOfMonth(anchor: Date, offset = 0): Date {
  return new Date(anchor.getFullYear(), anchor.getMonth() + offset, 1, 12);
}

/** The first day of the anchor's month as a moment, for the timeline's month cells. */
export function startOfMonth(year: number, month: number): Date {
  return new Date(year, month, 1, 12);
}

/** Weeks from the Sunday on or before the first of `from`, while `keep` accepts the week's Sunday key. */
function weeksFrom(from: Date, keep: (sundayKey: DateKey) => boolean): CalendarWeek[] {
  const weeks: CalendarWeek[] = [];
  for (let sunday = parseDateKey(weekStartKey(from)); keep(toDateKey(sunday)); sunday = addDays(sunday, 7)) {
    weeks.push(weekFromSunday(sunday));
  }
  return weeks;
}

/** The rows of the month mode: every week that holds a day of the anchor's month (four to six). */
export function monthWeeks(anchor: Date): CalendarWeek[] {
  const lastKey = toDateKey(new Date(anchor.getFullYear(), anchor.getMonth() + 1, 0, 12));
  return weeksFrom(firstOfMonth(anchor), (sundayKey) => sundayKey <= lastKey);
}

/** The timeline's columns: the weeks of the anchor's month and the five after it (26 to 28). */
export function timelineColumns(anchor: Date): CalendarWeek[] {
  const limitKey = toDateKey(firstOfMonth(anchor, 6));
  return weeksFrom(firstOfMonth(anchor), (sundayKey) => sundayKey < limitKey);
}

/** The drawing's width in px: one column width per week, at least 100. */
export function drawingWidth(columnCount: number): number {
  return Math.max(MIN_DRAWING_WIDTH, COLUMN_WIDTH * columnCount);
}

export type MonthCell = {
  year: number;
  /** 0 to 11. */
  month: number;
  label: string;
  firstColumn: number;
  columnCount: number;
  left: number;
  width: number;
};

/** Runs of consecutive columns whose Sunday lies in the same month; "Jan '26" outside the anchor's year. */
export function monthStripCells(columns: readonly CalendarWeek[], anchor: Date): MonthCell[] {
  const cells: MonthCell[] = [];
  columns.forEach((column, index) => {
    const year = column.sunday.getFullYear();
    const month = column.sunday.getMonth();
    const last = cells[cells.length - 1];
    if (last && last.year === year && last.month === month) {
      last.columnCount += 1;
      last.width += COLUMN_WIDTH;
      return;
    }
    const suffix = year === anchor.getFullYear() ? "" : ` '${String(year).slice(-2)}`;
    cells.push({
      year,
      month,
      label: `${monthNamesShort[month]}${suffix}`,
      firstColumn: index,
      columnCount: 1,
      left: COLUMN_WIDTH * index,
      width: COLUMN_WIDTH,
    });
  });
  return cells;
}

/** The x position of the today line, or undefined when today lies outside every column. */
export function todayLineX(columns: readonly CalendarWeek[], at: Date): number | undefined {
  const todayKey = toDateKey(at);
  const index = columns.findIndex((column) => column.start <= todayKey && todayKey <= column.end);
  if (index < 0) return undefined;
  const elapsed = at.getTime() - startOfDateKey(columns[index].start).getTime();
  return COLUMN_WIDTH * index + (COLUMN_WIDTH * elapsed) / WEEK_MS;
}

export type TimelineBar = {
  objective: Objective;
  line: number;
  firstColumn: number;
  lastColumn: number;
  top: number;
  left: number;
  width: number;
};

/** One bar per objective that meets a column, each on its own line, in stored order. */
export function timelineBars(
  objectives: readonly Objective[],
  columns: readonly CalendarWeek[],
): TimelineBar[] {
  const bars: TimelineBar[] = [];
  for (const objective of objectives) {
    let firstColumn = -1;
    let lastColumn = -1;
    columns.forEach((column, index) => {
      if (!objectiveOverlaps(objective, column.start, column.end)) return;
      if (firstColumn < 0) firstColumn = index;
      lastColumn = index;
    });
    if (firstColumn < 0) continue;
    const line = bars.length;
    bars.push({
      objective,
      line,
      firstColumn,
      lastColumn,
      top: BAR_LINE_HEIGHT * line + BAR_TOP_OFFSET,
      left: COLUMN_WIDTH * firstColumn + 2,
      width: COLUMN_WIDTH * (lastColumn - firstColumn + 1) - 4,
    });
  }
  return bars;
}

/** The seven days of a week, Sunday first, each at local noon with its key. */
export function daysOfWeek(week: CalendarWeek): { date: Date; key: DateKey }[] {
  return Array.from({ length: 7 }, (_, index) => {
    const date = addDays(week.sunday, index);
    return { date, key: toDateKey(date) };
  });
}

const isDone = (task: Task) => task.status === "done";
/** The local date a thought was captured on. */
const thoughtDay = (thought: Thought) => localDateKeyOf(thought.createdAt);

export type DayContents = { openTasks: Task[]; thoughts: Thought[]; doneCount: number };

/** What a day card lists: open tasks of that day in task-list order, its thoughts by local date, done count. */
export function dayContents(key: DateKey, tasks: readonly Task[], thoughts: readonly Thought[]): DayContents {
  const ofDay = tasks.filter((task) => task.scheduledFor === key);
  return {
    openTasks: sortByQuadrant(ofDay.filter((task) => !isDone(task))),
    thoughts: thoughts.filter((thought) => thoughtDay(thought) === key),
    doneCount: ofDay.filter(isDone).length,
  };
}

const nonEmpty = (text: unknown): text is string => typeof text === "string" && text.trim() !== "";

/** A date ahead on which an open repeating task falls again. */
export type Occurrence = { task: Task; date: DateKey };

/**
 * The dates in the window on which open repeating tasks fall after their own date, by date and
 * then in task-list order. They are shown, never stored: each becomes a task only when the one
 * before it is completed.
 */
export function occurrencesInWindow(tasks: readonly Task[], start: DateKey, end: DateKey): Occurrence[] {
  const found: Occurrence[] = [];
  for (const task of tasks) {
    if (isDone(task) || task.repeat === undefined) continue;
    for (const date of upcomingOccurrences(task, start, end)) found.push({ task, date });
  }
  // A stable sort keeps task-list order within a day.
  return found.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export type WeekContents = {
  tasks: Task[];
  repeats: Occurrence[];
  thoughts: Thought[];
  objectives: Objective[];
  chart: WeeklyChart | undefined;
  intentions: string[];
  hasPlan: boolean;
};

export type CalendarData = {
  tasks: readonly Task[];
  objectives: readonly Objective[];
  vantresses: readonly WeeklyChart[];
  thoughts: readonly Thought[];
};

/** What a week row (or the week mode's summary) holds for the week from `start` to `end`. */
export function weekContents(week: Pick<CalendarWeek, "start" | "end">, data: CalendarData): WeekContents {
  const { start, end } = week;
  const chart = chartForWeek(data.vantresses, start);
  const intentions = filledIntentions(chart);
  return {
    tasks: sortByQuadrant(
      data.tasks.filter(
        (task) =>
          !isDone(task) &&
          typeof task.scheduledFor === "string" &&
          task.scheduledFor !== "" &&
          task.scheduledFor >= start &&
          task.scheduledFor <= end,
      ),
    ),
    repeats: occurrencesInWindow(data.tasks, start, end),
    thoughts: data.thoughts.filter((thought) => {
      const day = thoughtDay(thought);
      return day !== "" && day >= start && day <= end;
    }),
    objectives: objectivesInWindow(data.objectives, start, end),
    chart,
    intentions,
    hasPlan:
      chart !== undefined && (nonEmpty(chart.theme) || nonEmpty(chart.review) || intentions.length > 0),
  };
}

/** Objectives whose range meets the window, in stored order. */
export function objectivesInWindow(
  objectives: readonly Objective[],
  start: DateKey,
  end: DateKey,
): Objective[] {
  return objectives.filter((objective) => objectiveOverlaps(objective, start, end));
}

/** "1 task", "3 tasks". */
export function countLabel(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

/** "3 Mar – 30 Jun 2025" for an objective's range. */
export function rangeLabel(start: DateKey, end: DateKey): string {
  const label = (key: DateKey, withYear: boolean) =>
    isDateShaped(key) ? shortDateLabel(parseDateKey(key), withYear) : key;
  return `${label(start, false)} – ${label(end, true)}`;
}
