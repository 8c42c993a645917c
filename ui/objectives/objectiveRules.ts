// Rules every objective view shares: the per-type texts and colours, habit frequency texts,
// progress from linked tasks, the milestone count, the due text and the date range.
// Plain TypeScript (no React), so the Calendar and Thoughts views can use it too.
import { isDateShaped, parseDateKey, shortDateLabel, toDateKey } from "../../core/calendar";
import { now } from "../../core/clock";
import type {
  DateKey,
  HabitFrequency,
  HabitSpec,
  Milestone,
  Objective,
  ObjectiveType,
  Task,
} from "../../core/types";

/** Colours in OKLCH, ready for CSS. */
export type ObjectiveTypeColours = {
  /** Pill (type chip, icon tile), light mode. */
  pillBackground: string;
  pillText: string;
  /** Pill, dark mode (background at 50 % alpha). */
  pillBackgroundDark: string;
  pillTextDark: string;
  /** Type picker dot, Calendar detail dot. */
  dot: string;
  /** Calendar timeline bar (text on it is white, at 4.5:1). */
  bar: string;
};

export type ObjectiveTypeInfo = {
  type: ObjectiveType;
  label: string;
  description: string;
  titlePlaceholder: string;
  keyResultsLabel: string;
  keyResultSingular: string;
  keyResultPlaceholder: string;
  targetPlaceholder?: string;
  showEnd: boolean;
  endLabel?: string;
  colours: ObjectiveTypeColours;
};

const oklch = (l: string, c: string, h: string, alpha?: string) =>
  alpha === undefined ? `oklch(${l} ${c} ${h})` : `oklch(${l} ${c} ${h} / ${alpha})`;

const okrInfo: ObjectiveTypeInfo = {
  type: "okr",
  label: "OKR",
  description: "Measurable outcomes",
  titlePlaceholder: "What do you want to achieve?",
  keyResultsLabel: "Key results",
  keyResultSingular: "key result",
  keyResultPlaceholder: "e.g. Grow signups",
  targetPlaceholder: "Target",
  showEnd: true,
  endLabel: "Due",
  colours: {
    pillBackground: oklch("94.3%", "0.029", "294.588"),
    pillText: oklch("49.1%", "0.27", "292.581"),
    pillBackgroundDark: oklch("28.3%", "0.141", "291.089", "0.5"),
    pillTextDark: oklch("81.1%", "0.111", "293.571"),
    dot: oklch("70.2%", "0.183", "293.541"),
    bar: oklch("59.5%", "0.242", "293.753"),
  },
};

const projectInfo: ObjectiveTypeInfo = {
  type: "project",
  label: "Project",
  description: "Milestones to a deadline",
  titlePlaceholder: "What are you delivering?",
  keyResultsLabel: "Milestones",
  keyResultSingular: "milestone",
  keyResultPlaceholder: "e.g. Ship the beta",
  showEnd: true,
  endLabel: "Deadline",
  colours: {
    pillBackground: oklch("95.1%", "0.026", "236.824"),
    pillText: oklch("50%", "0.134", "242.749"),
    pillBackgroundDark: oklch("29.3%", "0.066", "243.157", "0.5"),
    pillTextDark: oklch("82.8%", "0.111", "230.318"),
    dot: oklch("74.6%", "0.16", "232.661"),
    bar: oklch("56.3%", "0.13", "240.818"),
  },
};

const habitInfo: ObjectiveTypeInfo = {
  type: "habit",
  label: "Habit",
  description: "A routine to keep up",
  titlePlaceholder: "What habit are you building?",
  keyResultsLabel: "What counts as done",
  keyResultSingular: "criterion",
  keyResultPlaceholder: "e.g. 20 min every morning",
  showEnd: false,
  colours: {
    pillBackground: oklch("95%", "0.052", "163.051"),
    pillText: oklch("50.8%", "0.118", "165.612"),
    pillBackgroundDark: oklch("26.2%", "0.051", "172.552", "0.5"),
    pillTextDark: oklch("84.5%", "0.143", "164.978"),
    dot: oklch("76.5%", "0.177", "163.223"),
    bar: oklch("55%", "0.123", "160.673"),
  },
};

/** The three types in picker order. */
export const objectiveTypes: readonly ObjectiveType[] = ["okr", "project", "habit"];

const infoByType: Record<ObjectiveType, ObjectiveTypeInfo> = {
  okr: okrInfo,
  project: projectInfo,
  habit: habitInfo,
};

/** The table entry of a type; an absent or unknown type reads as "okr". */
export function objectiveTypeInfo(type: unknown): ObjectiveTypeInfo {
  return typeof type === "string" && Object.prototype.hasOwnProperty.call(infoByType, type)
    ? infoByType[type as ObjectiveType]
    : okrInfo;
}

/** The type an objective is presented and edited as ("okr" when absent or unknown). */
export function effectiveObjectiveType(type: unknown): ObjectiveType {
  return objectiveTypeInfo(type).type;
}

/** The habit frequencies in picker order, with their picker texts. */
export const habitFrequencyOptions: readonly { frequency: HabitFrequency; pickerText: string }[] = [
  { frequency: "daily", pickerText: "Daily" },
  { frequency: "weekdays", pickerText: "Weekdays" },
  { frequency: "weekly", pickerText: "Weekly" },
  { frequency: "custom", pickerText: "\u00d7 / week" },
];

/** "Daily", "Weekdays", "Weekly", "3× per week" or "Custom"; empty text for an unknown frequency. */
export function habitFrequencyLabel(habit: HabitSpec | undefined): string {
  if (!habit) return "";
  switch (habit.frequency) {
    case "daily":
      return "Daily";
    case "weekdays":
      return "Weekdays";
    case "weekly":
      return "Weekly";
    case "custom":
      return habit.timesPerWeek ? `${habit.timesPerWeek}\u00d7 per week` : "Custom";
    default:
      return "";
  }
}

export type LinkedTaskProgress = {
  /** The linked tasks, in task-list order. */
  tasks: Task[];
  done: number;
  total: number;
  /** Whole per cent, halves rounded up; 0 without linked tasks. */
  percent: number;
};

/** Tasks whose `linkedObjectiveId` names this objective, and how many of them are done. */
export function linkedTaskProgress(
  objective: Pick<Objective, "id">,
  tasks: readonly Task[],
): LinkedTaskProgress {
  const linked = tasks.filter((task) => task.linkedObjectiveId === objective.id);
  const done = linked.filter((task) => task.status === "done").length;
  const total = linked.length;
  // Integer form of round-half-up(done / total × 100), free of floating-point drift at exact halves.
  const percent = total === 0 ? 0 : Math.floor((200 * done + total) / (2 * total));
  return { tasks: linked, done, total, percent };
}

export type MilestoneCount = { done: number; total: number; label: string };

/** Done milestones and the total, with the "2/5" text. */
export function milestoneCount(milestones: readonly Milestone[] | undefined): MilestoneCount {
  const list = milestones ?? [];
  const done = list.filter((milestone) => milestone.done).length;
  return { done, total: list.length, label: `${done}/${list.length}` };
}

function dayNumber(key: DateKey): number {
  const [year, month, day] = key.split("-").map(Number);
  const date = new Date(Date.UTC(2000, month - 1, day));
  date.setUTCFullYear(year);
  return Math.round(date.getTime() / 86_400_000);
}

/** Calendar days from today's local date to the key (negative when the key is past). */
export function daysUntil(key: DateKey): number {
  return dayNumber(key) - dayNumber(toDateKey(now()));
}

/**
 * "Overdue · 9 Mar", "Due today", "Due tomorrow", "Due in 3 days", "Due 18 Mar" or "Due 3 Mar 2027";
 * undefined without an end date (or with one that is not a date key, which has no day to count to).
 */
export function dueLabel(endDate: DateKey | undefined): string | undefined {
  if (!endDate || !isDateShaped(endDate)) return undefined;
  const days = daysUntil(endDate);
  const date = parseDateKey(endDate);
  if (days < 0) return `Overdue \u00b7 ${shortDateLabel(date)}`;
  if (days === 0) return "Due today";
  if (days === 1) return "Due tomorrow";
  if (days <= 7) return `Due in ${days} days`;
  return `Due ${shortDateLabel(date, days > 300)}`;
}

/** True for a due text drawn in the destructive colour. */
export function isOverdueLabel(label: string | undefined): boolean {
  return label !== undefined && label.startsWith("Overdue");
}

export type DateRange = { start: DateKey; end: DateKey };

/** The objective's range: only when both dates are set, taken as stored (not put in order). */
export function objectiveRange(objective: Pick<Objective, "startDate" | "endDate">): DateRange | undefined {
  return objective.startDate && objective.endDate
    ? { start: objective.startDate, end: objective.endDate }
    : undefined;
}

/** True when the objective has a range and it meets the window from `from` to `to` (both inclusive). */
export function objectiveOverlaps(
  objective: Pick<Objective, "startDate" | "endDate">,
  from: DateKey,
  to: DateKey,
): boolean {
  const range = objectiveRange(objective);
  return range !== undefined && range.start <= to && range.end >= from;
}
