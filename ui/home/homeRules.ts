// What Home shows for a given moment and document: the greeting, the end-of-week line, the task
// and thought lists, and the Thoughts card colours. No React here.
import { dayNamesLong, localDateKeyOf, monthNamesLong, nextDayKey, parseDateKey } from "../../core/calendar";
import type { DateKey, Task, Thought } from "../../core/types";
import { sortByQuadrant } from "../tasks/quadrants";
import { isDueOn, isOverdue, isTaskDone, isUnscheduled } from "../tasks/schedule";

const THURSDAY = 4;
const FRIDAY = 5;
const SATURDAY = 6;

function isThursdayEvening(at: Date): boolean {
  return at.getDay() === THURSDAY && at.getHours() >= 18;
}

export function greeting(at: Date): string {
  if (isThursdayEvening(at)) return "Week's almost done";
  if (at.getHours() < 12) return "Good morning";
  if (at.getHours() < 17) return "Good afternoon";
  return "Good evening";
}

/** The reminder about the weekly review, or nothing on Sunday to Thursday before 18:00. */
export function endOfWeekLine(at: Date): string | undefined {
  if (isThursdayEvening(at))
    return "Your weekly review opens tomorrow — take a moment tonight to notice how the week felt.";
  if (at.getDay() === FRIDAY || at.getDay() === SATURDAY)
    return "Your weekly review is open in Weekly Chart.";
  return undefined;
}

/** "Monday 4 March": the day's full weekday, day number and full month name. */
export function homeDateLine(todayKey: DateKey): string {
  // Built from its parts: the engines' own en-GB forms differ ("Thursday, 17 December" in the
  // desktop web view, whose system ICU adds the comma; "Thursday 17 December" in Chromium).
  const day = parseDateKey(todayKey);
  return `${dayNamesLong[day.getDay()]} ${day.getDate()} ${monthNamesLong[day.getMonth()]}`;
}

export type HomeLists = {
  overdue: Task[];
  inbox: Task[];
  openToday: Task[];
  doneToday: number;
  dueToday: number;
  tomorrow: Task[];
  todaysThoughts: Thought[];
};

/** Home's lists for the day `todayKey`; the task lists in quadrant order, thoughts in stored order. */
export function homeLists(
  tasks: readonly Task[],
  thoughts: readonly Thought[],
  todayKey: DateKey,
): HomeLists {
  const tomorrowKey = nextDayKey(todayKey);
  const overdue: Task[] = [];
  const inbox: Task[] = [];
  const openToday: Task[] = [];
  const tomorrow: Task[] = [];
  let doneToday = 0;
  let dueToday = 0;
  for (const task of tasks) {
    if (isDueOn(task, todayKey)) {
      dueToday += 1;
      if (isTaskDone(task)) doneToday += 1;
      else openToday.push(task);
    } else if (isOverdue(task, todayKey)) overdue.push(task);
    else if (isUnscheduled(task)) inbox.push(task);
    else if (!isTaskDone(task) && isDueOn(task, tomorrowKey)) tomorrow.push(task);
  }
  return {
    overdue: sortByQuadrant(overdue),
    inbox: sortByQuadrant(inbox),
    openToday: sortByQuadrant(openToday),
    doneToday,
    dueToday,
    tomorrow: sortByQuadrant(tomorrow),
    // A thought belongs to the local day it was captured on, not to the UTC date it carries.
    todaysThoughts: thoughts.filter((thought) => localDateKeyOf(thought.createdAt) === todayKey),
  };
}

const thoughtsCardBackgrounds: Record<string, { light: string; dark: string }> = {
  graphite: { light: "#E4E0D9", dark: "#111110" },
  tide: { light: "#dde3ef", dark: "#0d1018" },
  bloom: { light: "#EDD8D1", dark: "#130c09" },
  nocturne: { light: "#2d3240", dark: "#060608" },
  voltage: { light: "#2a2f27", dark: "#060806" },
};
const otherThemeBackground = { light: "#dde3ef", dark: "#0a0a0a" };

/** Background and inset shadow of Home's Thoughts card for a theme name and mode. */
export function thoughtsCardLook(theme: string, mode: string): { background: string; boxShadow: string } {
  const dark = mode === "dark";
  const backgrounds = Object.hasOwn(thoughtsCardBackgrounds, theme)
    ? thoughtsCardBackgrounds[theme]
    : otherThemeBackground;
  // Nocturne and voltage are dark palettes in both modes: their light card is dark too.
  const darkSurface = dark || theme === "nocturne" || theme === "voltage";
  return {
    background: dark ? backgrounds.dark : backgrounds.light,
    boxShadow: darkSurface
      ? "inset 0 3px 9px rgba(0,0,0,.5), inset 0 1px 0 rgba(255,255,255,.06)"
      : "inset 0 3px 9px rgba(55,75,125,.22), inset 0 1px 0 rgba(255,255,255,.6)",
  };
}
