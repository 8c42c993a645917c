// Brings any stored document (an older form, a hand edit, a partial write) to the current form.
// Works on the parsed value without changing it and never throws; normalizing a normalized
// document gives an equal one. Records that need no change are shared with the input.
import { comingSundayKey, isDateShaped, isoWeekNumber, parseDateKey } from "./calendar";
import { makeDefaultState, newRecordId } from "./state";
import type {
  AppState,
  HabitSpec,
  KeyResult,
  Milestone,
  Objective,
  SubTask,
  Task,
  Thought,
  WeeklyChart,
} from "./types";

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

/** Text a stored value can be shown as: text itself, or a finite number or a boolean written out. */
function textOf(value: unknown): string | undefined {
  if (typeof value === "string") return value;
  if ((typeof value === "number" && Number.isFinite(value)) || typeof value === "boolean")
    return String(value);
  return undefined;
}

/** Sets an optional text field from the stored value, or removes it when it cannot be read as text. */
function setOptionalText(record: Rec, key: string, value: unknown): void {
  const text = textOf(value);
  if (text === undefined) delete record[key];
  else record[key] = text;
}

/** A stored id as text; a record without a readable one gets a fresh id so views can tell it apart. */
function idOf(value: unknown): string {
  const text = textOf(value);
  return text === undefined || text === "" ? newRecordId() : text;
}

/** Maps each entry; an entry that cannot be read (the conversion throws) costs only itself. */
function eachReadable<T>(list: readonly unknown[], convert: (entry: unknown) => T | undefined): T[] {
  const result: T[] = [];
  for (const entry of list) {
    try {
      const converted = convert(entry);
      if (converted !== undefined) result.push(converted);
    } catch {
      // Dropped: an entry nothing can be made of.
    }
  }
  return result;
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
  return eachReadable(charts, (entry) => normalizeWeeklyChart(entry as Rec));
}

function normalizeWeeklyChart(stored: Rec): WeeklyChart {
  let chart = stored;
  // A review that cannot be read as text counts as missing, so an older review can take its place.
  if (
    !isBlank(chart.fridayReview) &&
    isBlank(chart.review === undefined ? undefined : textOf(chart.review))
  ) {
    const { fridayReview, ...rest } = chart;
    chart = { ...rest, review: fridayReview };
  }
  // Fields are checked only when present: the views read a missing theme, intentions list or
  // week number as empty, and leave a record without a week start out of the previous weeks.
  const weekNumberReadable =
    chart.weekNumber === undefined ||
    chart.weekNumber === null ||
    (typeof chart.weekNumber === "number" && Number.isFinite(chart.weekNumber));
  const intentionsReadable =
    chart.intentions === undefined ||
    (Array.isArray(chart.intentions) && chart.intentions.every((text) => typeof text === "string"));
  const optionalText = (value: unknown) => value === undefined || typeof value === "string";
  if (
    optionalText(chart.weekStart) &&
    weekNumberReadable &&
    optionalText(chart.theme) &&
    intentionsReadable &&
    optionalText(chart.review)
  )
    return chart as WeeklyChart;

  const result: Rec = { ...chart };
  if (typeof chart.weekStart !== "string") delete result.weekStart;
  if (!weekNumberReadable) result.weekNumber = null;
  if (chart.theme !== undefined) result.theme = textOf(chart.theme) ?? "";
  if (!intentionsReadable) {
    result.intentions = Array.isArray(chart.intentions)
      ? chart.intentions.map((text) => textOf(text) ?? "")
      : [];
  }
  if (chart.review !== undefined) setOptionalText(result, "review", chart.review);
  return result as WeeklyChart;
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

/** Whether a sub-task entry already has the field types the views rely on. */
function isReadableSubTask(entry: unknown): boolean {
  return (
    isRecord(entry) &&
    typeof entry.id === "string" &&
    entry.id !== "" &&
    typeof entry.title === "string" &&
    typeof entry.done === "boolean"
  );
}

function normalizeSubTask(entry: unknown): SubTask | undefined {
  if (!isRecord(entry)) return undefined;
  if (isReadableSubTask(entry)) return entry as SubTask;
  return { ...entry, id: idOf(entry.id), title: textOf(entry.title) ?? "", done: entry.done === true };
}

const OPTIONAL_TASK_TEXT = ["scheduledFor", "linkedObjectiveId", "notes", "importance", "energy"] as const;
const isLevel = (value: unknown) => value === "high" || value === "low";

/** Whether every field a view reads has its type (the common case: nothing to copy). */
function taskFieldsReadable(task: Rec): boolean {
  return (
    typeof task.id === "string" &&
    task.id !== "" &&
    typeof task.title === "string" &&
    typeof task.createdAt === "string" &&
    (typeof task.status === "string" || isBlank(task.status)) &&
    (typeof task.urgency === "string" || isBlank(task.urgency)) &&
    OPTIONAL_TASK_TEXT.every((key) => task[key] === undefined || typeof task[key] === "string") &&
    (task.energy === undefined || isLevel(task.energy)) &&
    (task.tags === undefined ||
      (Array.isArray(task.tags) && task.tags.every((tag) => typeof tag === "string")))
  );
}

function normalizeTask(stored: Rec, comingSunday: string): Task {
  let task = stored;
  if (!taskFieldsReadable(task)) {
    // Each field the views read gets its type; a value that cannot become one is removed (or, for a
    // required field, replaced by its empty value), and the rest of the task is kept.
    task = { ...stored, id: idOf(stored.id), title: textOf(stored.title) ?? "" };
    task.createdAt = typeof stored.createdAt === "string" ? stored.createdAt : "";
    if (!isBlank(stored.status) && typeof stored.status !== "string") delete task.status;
    if (!isBlank(stored.urgency) && typeof stored.urgency !== "string") delete task.urgency;
    for (const key of OPTIONAL_TASK_TEXT)
      if (stored[key] !== undefined) setOptionalText(task, key, stored[key]);
    // Energy is drawn from a table of its two levels; any other value has nothing to show.
    if (stored.energy !== undefined && !isLevel(stored.energy)) delete task.energy;
    if (stored.tags !== undefined) {
      if (Array.isArray(stored.tags)) task.tags = eachReadable(stored.tags, textOf);
      else delete task.tags;
    }
  }
  const needsLevels = isBlank(task.urgency);
  const hasStatus = !isBlank(task.status);
  const statusInStep = hasStatus && task.done === (task.status === "done");
  const needsSunday = task.scheduledFor === "week";
  const subTasks = task.subTasks;
  const subTasksReadable =
    subTasks === undefined || (Array.isArray(subTasks) && subTasks.every(isReadableSubTask));
  if (!needsLevels && statusInStep && !needsSunday && subTasksReadable) return task as Task;

  const result: Rec = task === stored ? { ...task } : task;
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
    if (Array.isArray(subTasks)) result.subTasks = eachReadable(subTasks, normalizeSubTask);
    else delete result.subTasks;
  }
  return result as Task;
}

function normalizeTasks(stored: Rec): Task[] {
  const comingSunday = comingSundayKey();
  return eachReadable(recordsOf(stored.tasks), (task) => normalizeTask(task as Rec, comingSunday));
}

// ---- Thoughts ----

function normalizeThought(stored: Rec): Thought {
  if (
    typeof stored.id === "string" &&
    stored.id !== "" &&
    typeof stored.body === "string" &&
    typeof stored.createdAt === "string" &&
    (stored.linkedObjectiveId === undefined || typeof stored.linkedObjectiveId === "string")
  )
    return stored as Thought;
  const thought: Rec = { ...stored, id: idOf(stored.id), body: textOf(stored.body) ?? "" };
  thought.createdAt = typeof stored.createdAt === "string" ? stored.createdAt : "";
  if (stored.linkedObjectiveId !== undefined)
    setOptionalText(thought, "linkedObjectiveId", stored.linkedObjectiveId);
  return thought as Thought;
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
    // An entry that cannot be written as text (a broken toString, nesting too deep to convert)
    // is skipped; the other tags and the objective are kept.
    let text: string;
    try {
      text = String(entry);
    } catch {
      continue;
    }
    if (text.startsWith("#")) text = text.slice(1);
    text = text.trim();
    if (text !== "" && !titleHasTag(title, text)) title = `${title} #${text}`.trim();
  }
  return title;
}

function toKeyResult(entry: unknown): KeyResult | undefined {
  if (typeof entry === "string") return { text: entry };
  if (!isRecord(entry)) return undefined;
  const result: KeyResult = { text: textOf(entry.text) ?? "" };
  const target = textOf(entry.target);
  if (target !== undefined) result.target = target;
  return result;
}

function toMilestone(entry: unknown): Milestone | undefined {
  if (typeof entry === "string") return { text: entry, done: false };
  if (!isRecord(entry)) return undefined;
  const result: Milestone = { text: textOf(entry.text) ?? "", done: Boolean(entry.done) };
  const date = textOf(entry.date);
  if (date !== undefined) result.date = date;
  return result;
}

function mapDefined<T>(list: unknown, convert: (entry: unknown) => T | undefined): T[] {
  return Array.isArray(list) ? eachReadable(list, convert) : [];
}

const HABIT_FREQUENCIES: readonly string[] = ["daily", "weekdays", "weekly", "custom"];

function toHabit(stored: Rec): HabitSpec {
  const habit = stored.habit;
  if (isRecord(habit)) {
    const frequency = HABIT_FREQUENCIES.includes(habit.frequency as string) ? habit.frequency : "daily";
    const result: HabitSpec = { frequency: frequency as HabitSpec["frequency"] };
    const times = habit.timesPerWeek;
    if (typeof times === "number" && Number.isFinite(times)) result.timesPerWeek = times;
    const definition = textOf(habit.definition);
    if (definition !== undefined) result.definition = definition;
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
  // A type that is not text cannot name a kind; it reads as the default kind.
  const type = (typeof stored.type === "string" ? stored.type : "okr") as Objective["type"];
  const objective: Rec = {};
  objective.id = idOf(stored.id);
  objective.title = foldTags(textOf(stored.title) ?? "", stored.tags);
  objective.type = type;
  if (type === "okr") objective.keyResults = mapDefined(stored.keyResults, toKeyResult);
  else if (type === "project")
    objective.milestones = mapDefined(
      Array.isArray(stored.milestones) ? stored.milestones : stored.keyResults,
      toMilestone,
    );
  else if (type === "habit") objective.habit = toHabit(stored);
  setOptionalText(objective, "notes", stored.notes);
  setOptionalText(objective, "startDate", stored.startDate);
  setOptionalText(objective, "endDate", stored.endDate);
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
  return eachReadable(recordsOf(stored.objectives), (objective) => normalizeObjective(objective as Rec));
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

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

/** The stored onboarding record with a text name; null when there is no record to read. */
function normalizeOnboarding(value: unknown): AppState["onboarding"] {
  if (!isRecord(value)) return null;
  if (typeof value.name === "string" && (value.pace === undefined || typeof value.pace === "string"))
    return value as AppState["onboarding"];
  const onboarding: Rec = { ...value, name: textOf(value.name) ?? "" };
  if (value.pace !== undefined) setOptionalText(onboarding, "pace", value.pace);
  return onboarding as AppState["onboarding"];
}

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
  doc.thoughts = guarded(
    () => eachReadable(recordsOf(stored.thoughts), (thought) => normalizeThought(thought as Rec)),
    [],
  );
  // A stored switch is taken as it is; one that is missing or not a boolean takes the default.
  doc.thoughtsEnabled = flag(stored.thoughtsEnabled, false);
  doc.deepWorkEnabled = flag(stored.deepWorkEnabled, false);
  doc.tutorialSeen = flag(stored.tutorialSeen, false);
  doc.taskFormStyle = stored.taskFormStyle === "longform" ? "longform" : "compact";
  doc.gtdEnabled = flag(stored.gtdEnabled, true);
  doc.eisenhowerEnabled = flag(stored.eisenhowerEnabled, true);
  doc.kanbanEnabled = flag(stored.kanbanEnabled, true);
  doc.quotesEnabled = flag(stored.quotesEnabled, true);
  doc.onboarding = normalizeOnboarding(stored.onboarding);
  return doc;
}
