// Brings any stored document (an older form, a hand edit, a partial write) to the current form.
// Works on the parsed value without changing it and never throws; normalizing a normalized
// document gives an equal one. Records that need no change are shared with the input.
import { comingSundayKey, isDateShaped, isoWeekNumber, parseDateKey } from "./calendar";
import { makeDefaultState } from "./state";
import type { AppState, HabitSpec, KeyResult, Milestone, Objective, Task, WeeklyChart } from "./types";

type Rec = Record<string, unknown>;

function isRecord(value: unknown): value is Rec {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Absent, null or the empty string. */
function isBlank(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

/** The stored list; the empty list when absent, null or not a list. Entries that are not records are dropped. */
function recordsOf(value: unknown): Rec[] {
  if (!Array.isArray(value)) return [];
  return value.every(isRecord) ? value : value.filter(isRecord);
}

/** Runs one section; a section that fails on unexpected data yields its empty value. */
function guarded<T>(section: () => T, fallback: T): T {
  try {
    return section();
  } catch {
    return fallback;
  }
}

// ---- Weekly charts ----

function normalizeWeeklyCharts(stored: Rec): WeeklyChart[] {
  let charts: Rec[];
  if (stored.vantresses !== undefined && stored.vantresses !== null) {
    charts = recordsOf(stored.vantresses);
  } else if (isRecord(stored.vantress)) {
    const legacy = stored.vantress;
    // A week start that cannot be read gives no week number; null marks that.
    const weekNumber = isDateShaped(legacy.weekStart) ? isoWeekNumber(parseDateKey(legacy.weekStart)) : null;
    charts = [{ ...legacy, weekNumber }];
  } else {
    charts = [];
  }
  return charts.map((chart) => {
    if (isBlank(chart.fridayReview) || !isBlank(chart.review)) return chart as WeeklyChart;
    const { fridayReview, ...rest } = chart;
    return { ...rest, review: fridayReview } as WeeklyChart;
  });
}

// ---- Tasks ----

type Levels = { urgency: "high" | "low"; importance: "high" | "low" };

function levelsOfPriority(priority: unknown): Levels {
  // A switch rather than a table lookup: a stored "constructor" or "toString" must not reach
  // the object prototype.
  switch (priority) {
    case "high":
      return { urgency: "high", importance: "high" };
    case "medium":
      return { urgency: "low", importance: "high" };
    default:
      return { urgency: "low", importance: "low" };
  }
}

function normalizeTask(task: Rec, comingSunday: string): Task {
  const needsLevels = isBlank(task.urgency);
  const hasStatus = !isBlank(task.status);
  const statusInStep = hasStatus && task.done === (task.status === "done");
  const needsSunday = task.scheduledFor === "week";
  const subTasks = task.subTasks;
  const subTasksReadable = subTasks === undefined || (Array.isArray(subTasks) && subTasks.every(isRecord));
  if (!needsLevels && statusInStep && !needsSunday && subTasksReadable) return task as Task;

  const result: Rec = { ...task };
  if (needsLevels) {
    const levels = levelsOfPriority(task.priority);
    delete result.priority;
    result.urgency = levels.urgency;
    result.importance = levels.importance;
  }
  if (!hasStatus) result.status = task.done === true ? "done" : "todo";
  // `done` always mirrors the status, so a stored non-boolean `done` cannot survive to differ
  // on the next load.
  result.done = result.status === "done";
  if (needsSunday) result.scheduledFor = comingSunday;
  // Views need sub-tasks as records: entries that are not records are dropped, and a value
  // that is not a list at all is removed.
  if (!subTasksReadable) {
    if (Array.isArray(subTasks)) result.subTasks = subTasks.filter(isRecord);
    else delete result.subTasks;
  }
  return result as Task;
}

function normalizeTasks(stored: Rec): Task[] {
  const comingSunday = comingSundayKey();
  return recordsOf(stored.tasks).map((task) => normalizeTask(task, comingSunday));
}

// ---- Objectives ----

const WORD_CHAR = /\w/;

/** Whether the title holds "#" + tag followed by a non-word character or the end. */
function titleHasTag(title: string, tag: string): boolean {
  const needle = `#${tag}`;
  for (let at = title.indexOf(needle); at >= 0; at = title.indexOf(needle, at + 1)) {
    const after = title.charAt(at + needle.length);
    if (after === "" || !WORD_CHAR.test(after)) return true;
  }
  return false;
}

function foldTags(title: string, tags: unknown): string {
  if (!Array.isArray(tags)) return title;
  for (const entry of tags) {
    let text = String(entry);
    if (text.startsWith("#")) text = text.slice(1);
    text = text.trim();
    if (text !== "" && !titleHasTag(title, text)) title = `${title} #${text}`.trim();
  }
  return title;
}

function toKeyResult(entry: unknown): KeyResult | undefined {
  if (typeof entry === "string") return { text: entry };
  if (!isRecord(entry)) return undefined;
  const result: KeyResult = { text: (entry.text ?? "") as string };
  if (entry.target !== undefined) result.target = entry.target as string;
  return result;
}

function toMilestone(entry: unknown): Milestone | undefined {
  if (typeof entry === "string") return { text: entry, done: false };
  if (!isRecord(entry)) return undefined;
  const result: Milestone = { text: (entry.text ?? "") as string, done: Boolean(entry.done) };
  if (entry.date !== undefined) result.date = entry.date as string;
  return result;
}

function mapDefined<T>(list: unknown, convert: (entry: unknown) => T | undefined): T[] {
  const result: T[] = [];
  if (!Array.isArray(list)) return result;
  for (const entry of list) {
    const converted = convert(entry);
    if (converted !== undefined) result.push(converted);
  }
  return result;
}

function toHabit(stored: Rec): HabitSpec {
  const habit = stored.habit;
  if (isRecord(habit)) {
    const result: HabitSpec = { frequency: (habit.frequency ?? "daily") as HabitSpec["frequency"] };
    if (habit.timesPerWeek !== undefined) result.timesPerWeek = habit.timesPerWeek as number;
    if (habit.definition !== undefined) result.definition = habit.definition as string;
    return result;
  }
  const result: HabitSpec = { frequency: "daily" };
  const criteria = Array.isArray(stored.keyResults)
    ? stored.keyResults.filter((e) => typeof e === "string")
    : [];
  if (criteria.length > 0) result.definition = criteria.join("; ");
  return result;
}

function normalizeObjective(stored: Rec): Objective {
  const type = (stored.type ?? "okr") as Objective["type"];
  const objective: Rec = {};
  if (stored.id !== undefined) objective.id = stored.id;
  objective.title = foldTags(typeof stored.title === "string" ? stored.title : "", stored.tags);
  objective.type = type;
  if (type === "okr") objective.keyResults = mapDefined(stored.keyResults, toKeyResult);
  else if (type === "project")
    objective.milestones = mapDefined(
      Array.isArray(stored.milestones) ? stored.milestones : stored.keyResults,
      toMilestone,
    );
  else if (type === "habit") objective.habit = toHabit(stored);
  if (stored.notes !== undefined) objective.notes = stored.notes;
  if (stored.startDate !== undefined) objective.startDate = stored.startDate;
  if (stored.endDate !== undefined) objective.endDate = stored.endDate;
  if (isBlank(stored.startDate) && isBlank(stored.endDate) && typeof stored.period === "string") {
    const range = periodToDateRange(stored.period);
    if (range) {
      objective.startDate = range.startDate;
      objective.endDate = range.endDate;
    }
  }
  return objective as Objective;
}

function normalizeObjectives(stored: Rec): Objective[] {
  return recordsOf(stored.objectives).map(normalizeObjective);
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}

function pad2(value: number): string {
  return value < 10 ? `0${value}` : String(value);
}

/**
 * The dates an older objective's `period` stood for: a month (YYYY-MM, month 01 to 12) or a
 * quarter (YYYY-Q1 to YYYY-Q4). Anything else gives nothing.
 */
export function periodToDateRange(period: string): { startDate: string; endDate: string } | undefined {
  let year: string;
  let firstMonth: number;
  let lastMonth: number;
  const month = /^(\d{4})-(\d{2})$/.exec(period);
  const quarter = /^(\d{4})-Q([1-4])$/.exec(period);
  if (month) {
    year = month[1];
    firstMonth = lastMonth = Number(month[2]);
    if (firstMonth < 1 || firstMonth > 12) return undefined;
  } else if (quarter) {
    year = quarter[1];
    firstMonth = 3 * (Number(quarter[2]) - 1) + 1;
    lastMonth = firstMonth + 2;
  } else {
    return undefined;
  }
  return {
    startDate: `${year}-${pad2(firstMonth)}-01`,
    endDate: `${year}-${pad2(lastMonth)}-${pad2(daysInMonth(Number(year), lastMonth))}`,
  };
}

// ---- The document ----

/**
 * The current form of any stored value. Nothing, null and values that are not objects read as
 * an empty object, which gives the default document. Unknown top-level keys and unknown keys of
 * tasks, sub-tasks, weekly charts and thoughts are carried along; objectives keep only their
 * known fields. Lists that are not lists become empty; list entries that are not records are
 * dropped.
 */
export function normalizeState(value?: unknown): AppState {
  const stored: Rec = isRecord(value) ? value : {};
  const doc: AppState = { ...makeDefaultState(), ...stored };
  doc.vantresses = guarded(() => normalizeWeeklyCharts(stored), []);
  doc.tasks = guarded(() => normalizeTasks(stored), []);
  doc.objectives = guarded(() => normalizeObjectives(stored), []);
  doc.thoughts = recordsOf(stored.thoughts) as AppState["thoughts"];
  // Stored values are taken as they are; only a missing one (absent or null) takes the default.
  doc.thoughtsEnabled = (stored.thoughtsEnabled ?? false) as boolean;
  doc.deepWorkEnabled = (stored.deepWorkEnabled ?? false) as boolean;
  doc.tutorialSeen = (stored.tutorialSeen ?? false) as boolean;
  doc.taskFormStyle = (stored.taskFormStyle ?? "compact") as AppState["taskFormStyle"];
  doc.gtdEnabled = (stored.gtdEnabled ?? true) as boolean;
  doc.eisenhowerEnabled = (stored.eisenhowerEnabled ?? true) as boolean;
  doc.kanbanEnabled = (stored.kanbanEnabled ?? true) as boolean;
  doc.quotesEnabled = (stored.quotesEnabled ?? true) as boolean;
  doc.onboarding = stored.onboarding === undefined ? null : (stored.onboarding as AppState["onboarding"]);
  return doc;
}
