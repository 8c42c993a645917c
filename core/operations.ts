// Every change the frame makes to the document, as pure factories: each call returns a
// `Change`, a function from the root's latest document to the new whole document. The root
// applies it (never to the document a view was drawn with) and stores the result.
//
// Changes read "now" through core/clock and take new ids from an id source that defaults to
// `newRecordId`, so tests can fix both. An id that names no record leaves the lists as they are
// (the result is still a new document, which the root stores as usual).
//
// Completion sound: `toggleTask` itself stays pure. The frame learns whether a toggle enters
// "done" from `togglesToDone(doc, taskId)` on the document it shows, which is the document the
// change will be applied to, then hands `toggleTask(taskId)` to the root.
import { isoWeekNumber, toDateKey, weekStartKey } from "./calendar";
import { now } from "./clock";
import { addDaysToKey, nextOccurrence, nextOccurrenceId, readRepeatRule } from "./recurrence";
import { reminderForOccurrence, withReminderShown, withReminderSnoozed } from "./reminders";
import { makeDefaultState, newRecordId, nowTimestamp } from "./state";
import { chartForWeek } from "./weeklyChart";
import type {
  AppState,
  Change,
  NewTask,
  NewThought,
  Objective,
  Onboarding,
  Task,
  TaskChanges,
  TaskFormStyle,
  TaskStatus,
  Thought,
  WeeklyChart,
} from "./types";

export type IdSource = () => string;

/**
 * The status cycle: a done task goes back to "todo"; with Kanban on, a task not yet in progress
 * goes to "in-progress"; every other task becomes "done".
 */
export function nextStatus(status: unknown, kanbanEnabled: boolean): TaskStatus {
  if (status === "done") return "todo";
  if (kanbanEnabled && status !== "in-progress") return "in-progress";
  return "done";
}

function kanbanOn(doc: AppState): boolean {
  return doc.kanbanEnabled !== false;
}

/** Whether `toggleTask(taskId)` applied to this document moves the task into "done". */
export function togglesToDone(doc: AppState, taskId: string): boolean {
  const task = doc.tasks.find((t) => t.id === taskId);
  return task !== undefined && nextStatus(task.status, kanbanOn(doc)) === "done";
}

/** Applies `update` to the task with the id; the same list when no task has it. */
function mapTask(tasks: Task[], taskId: string, update: (task: Task) => Task): Task[] {
  const index = tasks.findIndex((t) => t.id === taskId);
  if (index < 0) return tasks;
  const copy = tasks.slice();
  copy[index] = update(tasks[index]);
  return copy;
}

function thoughtsOf(doc: AppState): Thought[] {
  return Array.isArray(doc.thoughts) ? doc.thoughts : [];
}

function mapThought(doc: AppState, thoughtId: string, update: (thought: Thought) => Thought): AppState {
  const thoughts = thoughtsOf(doc);
  const index = thoughts.findIndex((t) => t.id === thoughtId);
  if (index < 0) return { ...doc, thoughts };
  const copy = thoughts.slice();
  copy[index] = update(thoughts[index]);
  return { ...doc, thoughts: copy };
}

// ---- Recurring tasks ----

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Fields an occurrence gets of its own; every other field is copied from the completed task. */
const OWN_OCCURRENCE_FIELDS = new Set([
  "id",
  "createdAt",
  "status",
  "done",
  "scheduledFor",
  "repeat",
  "subTasks",
  "reminder",
  "remindedFor",
  "snoozedUntil",
]);

function untickedSubTasks(task: Task): Task["subTasks"] {
  return Array.isArray(task.subTasks) ? task.subTasks.map((s) => ({ ...s, done: false })) : undefined;
}

/** Days from one date key to another; undefined unless both are dates. */
function daysBetween(from: unknown, to: string): number | undefined {
  if (typeof from !== "string") return undefined;
  const start = addDaysToKey(from, 0);
  const end = addDaysToKey(to, 0);
  if (start === undefined || end === undefined) return undefined;
  return Math.round((Date.parse(`${end}T00:00:00Z`) - Date.parse(`${start}T00:00:00Z`)) / 86_400_000);
}

/** Whether the next occurrence is still exactly as completing `task` made it (nobody worked on it). */
function isUntouchedOccurrence(task: Task, next: Task): boolean {
  if (next.status !== "todo") return false;
  const keys = new Set([...Object.keys(task), ...Object.keys(next)]);
  for (const key of keys)
    if (!OWN_OCCURRENCE_FIELDS.has(key) && !sameJson(task[key], next[key])) return false;
  return sameJson(untickedSubTasks(task), next.subTasks);
}

/**
 * Keeps a repeating series in step after the status of one of its tasks changed from `before`.
 * Completing a task that has a repeat rule adds the next occurrence (same fields, sub-tasks
 * unticked, the next date, a new id derived from the completed task's id). The id makes it
 * happen once: a document that already holds that id (completed before, or on another device and
 * merged) gets no second one. Taking the completion back removes the occurrence again while
 * nobody has changed it; once it has been worked on it carries the series on, and the task taken
 * back loses its rule so that the series does not fork.
 */
function followSeries(tasks: Task[], before: Task | undefined): Task[] {
  if (!before || !readRepeatRule(before.repeat)) return tasks;
  const index = tasks.findIndex((t) => t.id === before.id);
  if (index < 0) return tasks;
  const task = tasks[index];
  const nextId = nextOccurrenceId(task.id);
  const existing = tasks.findIndex((t) => t.id === nextId);
  if (before.status !== "done" && task.status === "done") {
    if (existing >= 0) return tasks;
    const next = nextOccurrence(task, toDateKey(now()));
    if (!next) return tasks;
    const { remindedFor: _shown, snoozedUntil: _snoozed, ...unreminded } = task;
    const occurrence: Task = {
      ...unreminded,
      ...reminderForOccurrence(task, daysBetween(task.scheduledFor, next.scheduledFor)),
      id: nextId,
      status: "todo",
      done: false,
      scheduledFor: next.scheduledFor,
      repeat: next.repeat,
      createdAt: nowTimestamp(),
    };
    const subTasks = untickedSubTasks(task);
    if (subTasks) occurrence.subTasks = subTasks;
    return [...tasks, occurrence];
  }
  if (before.status === "done" && task.status !== "done" && existing >= 0) {
    if (isUntouchedOccurrence(task, tasks[existing])) return tasks.filter((_, i) => i !== existing);
    const copy = tasks.slice();
    const { repeat: _moved, ...oneOff } = task;
    copy[index] = oneOff as Task;
    return copy;
  }
  return tasks;
}

/** The changed document with the series of the task `taskId` kept in step (see `followSeries`). */
function withSeries(before: AppState, taskId: string, after: AppState): AppState {
  const tasks = followSeries(
    after.tasks,
    before.tasks.find((t) => t.id === taskId),
  );
  return tasks === after.tasks ? after : { ...after, tasks };
}

// ---- Tasks ----

/** Appends a task: the given fields, then status "todo", done false, a new id and createdAt now. */
export function addTask(fields: NewTask, newId: IdSource = newRecordId): Change {
  return (doc) => {
    const task: Task = { ...fields, status: "todo", done: false, id: newId(), createdAt: nowTimestamp() };
    // An optional field handed over without a value is absent, not a key holding undefined.
    for (const key of Object.keys(task)) if (task[key] === undefined) delete task[key];
    return { ...doc, tasks: [...doc.tasks, task] };
  };
}

/**
 * Moves the task to its next status (see `nextStatus`); `done` follows. A repeating task's series
 * follows too (see `followSeries`).
 */
export function toggleTask(taskId: string): Change {
  return (doc) => {
    const kanban = kanbanOn(doc);
    const tasks = mapTask(doc.tasks, taskId, (task) => {
      const status = nextStatus(task.status, kanban);
      return { ...task, status, done: status === "done" };
    });
    return withSeries(doc, taskId, { ...doc, tasks });
  };
}

/** Flips one sub-task's `done`; the task's own status is left as it is. */
export function toggleSubTask(taskId: string, subTaskId: string): Change {
  return (doc) => ({
    ...doc,
    tasks: mapTask(doc.tasks, taskId, (task) => {
      if (!Array.isArray(task.subTasks)) return task;
      const index = task.subTasks.findIndex((s) => s.id === subTaskId);
      if (index < 0) return task;
      const subTasks = task.subTasks.slice();
      subTasks[index] = { ...subTasks[index], done: !subTasks[index].done };
      return { ...task, subTasks };
    }),
  });
}

export function deleteTask(taskId: string): Change {
  return (doc) => ({ ...doc, tasks: doc.tasks.filter((t) => t.id !== taskId) });
}

/**
 * Lays the changes over the task: a key present with a value replaces the field, a key present
 * with the value undefined removes it, keys not mentioned stay. The id and createdAt are kept
 * for life. `status` and `done` stay in step: a new status sets `done` to whether it is "done";
 * a new `done` without a status sets the status to "done", or from "done" back to "todo". A
 * change of status keeps a repeating task's series in step (see `followSeries`).
 */
export function editTask(taskId: string, changes: TaskChanges): Change {
  const edit: Change = (doc) => ({
    ...doc,
    tasks: mapTask(doc.tasks, taskId, (task) => {
      const edited: Record<string, unknown> = { ...task };
      for (const key of Object.keys(changes)) {
        const value = changes[key];
        if (value === undefined) delete edited[key];
        else edited[key] = value;
      }
      edited.id = task.id;
      if (task.createdAt !== undefined) edited.createdAt = task.createdAt;
      else delete edited.createdAt;
      if (changes.status !== undefined) {
        edited.done = changes.status === "done";
      } else if (changes.done !== undefined) {
        if (changes.done) edited.status = "done";
        else if (edited.status === "done") edited.status = "todo";
        edited.done = edited.status === "done";
      }
      return edited as Task;
    }),
  });
  return (doc) => withSeries(doc, taskId, edit(doc));
}

// ---- Reminders ----

/** Records that the pending reminders of these tasks have been shown (see core/reminders). */
export function markRemindersShown(taskIds: readonly string[]): Change {
  const ids = new Set(taskIds);
  return (doc) => {
    if (!doc.tasks.some((task) => ids.has(task.id))) return doc;
    return { ...doc, tasks: doc.tasks.map((task) => (ids.has(task.id) ? withReminderShown(task) : task)) };
  };
}

/** Puts the task's reminder off for ten minutes ("In 10 minutes" on a notification). */
export function snoozeReminder(taskId: string): Change {
  return (doc) => ({ ...doc, tasks: mapTask(doc.tasks, taskId, withReminderSnoozed) });
}

/** Marks the task done ("Done" on a notification); a task already done stays as it is. */
export function completeTask(taskId: string): Change {
  return (doc) => {
    const task = doc.tasks.find((t) => t.id === taskId);
    if (!task || task.status === "done") return doc;
    return editTask(taskId, { status: "done" })(doc);
  };
}

/** Removes every task whose status is "done". */
export function clearCompleted(): Change {
  return (doc) => ({ ...doc, tasks: doc.tasks.filter((t) => t.status !== "done") });
}

// ---- Thoughts ----

/** Appends a thought with a new id and createdAt now. */
export function addThought(fields: NewThought, newId: IdSource = newRecordId): Change {
  return (doc) => {
    const thought: Thought = { ...fields, id: newId(), createdAt: nowTimestamp() };
    if (thought.linkedObjectiveId === undefined) delete thought.linkedObjectiveId;
    return { ...doc, thoughts: [...thoughtsOf(doc), thought] };
  };
}

export function deleteThought(thoughtId: string): Change {
  return (doc) => ({ ...doc, thoughts: thoughtsOf(doc).filter((t) => t.id !== thoughtId) });
}

export function editThought(thoughtId: string, body: string): Change {
  return (doc) => mapThought(doc, thoughtId, (thought) => ({ ...thought, body }));
}

/** Links the thought to an objective, or unlinks it when no objective id is given. */
export function linkThought(thoughtId: string, objectiveId?: string | null): Change {
  return (doc) =>
    mapThought(doc, thoughtId, (thought) => {
      const linked: Thought = { ...thought };
      if (objectiveId) linked.linkedObjectiveId = objectiveId;
      else delete linked.linkedObjectiveId;
      return linked;
    });
}

// ---- Weekly chart and objectives ----

/**
 * Saves the current week's chart: the record is stamped with this week's Sunday and today's ISO
 * week number; every stored record of that week is replaced in place, or it is appended.
 */
export function saveWeeklyChart(record: WeeklyChart): Change {
  return (doc) => {
    const today = now();
    const weekStart = weekStartKey(today);
    const saved: WeeklyChart = { ...record, weekStart, weekNumber: isoWeekNumber(today) };
    const charts = Array.isArray(doc.vantresses) ? doc.vantresses : [];
    let replaced = false;
    const vantresses = charts.map((chart) => {
      if (chart.weekStart !== weekStart) return chart;
      replaced = true;
      return saved;
    });
    if (!replaced) vantresses.push(saved);
    return { ...doc, vantresses };
  };
}

/** This week's chart: the first whose weekStart is the Sunday of the current week. */
export function currentVantress(doc: Pick<AppState, "vantresses">): WeeklyChart | undefined {
  return chartForWeek(doc.vantresses, weekStartKey(now()));
}

export function updateObjectives(objectives: Objective[]): Change {
  return (doc) => ({ ...doc, objectives });
}

// ---- Settings, tutorial, onboarding ----
// Setters take the new value; they never flip the stored one.

function setField<K extends keyof AppState>(key: K, value: AppState[K]): Change {
  return (doc) => ({ ...doc, [key]: value });
}

export const setThoughtsEnabled = (enabled: boolean): Change => setField("thoughtsEnabled", enabled);
export const setDeepWorkEnabled = (enabled: boolean): Change => setField("deepWorkEnabled", enabled);
export const setTaskFormStyle = (style: TaskFormStyle): Change => setField("taskFormStyle", style);
export const setGtdEnabled = (enabled: boolean): Change => setField("gtdEnabled", enabled);
export const setEisenhowerEnabled = (enabled: boolean): Change => setField("eisenhowerEnabled", enabled);
export const setKanbanEnabled = (enabled: boolean): Change => setField("kanbanEnabled", enabled);
export const setQuotesEnabled = (enabled: boolean): Change => setField("quotesEnabled", enabled);
export const replayTutorial = (): Change => setField("tutorialSeen", false);
export const finishTutorial = (): Change => setField("tutorialSeen", true);

/**
 * Onboarding replaces the whole document by the default one holding the new record, whatever
 * the loaded document held.
 */
export function completeOnboarding(onboarding: Onboarding): Change {
  return () => ({ ...makeDefaultState(), onboarding });
}
