// The state document: every record the planner keeps, in its current stored form.
// Optional fields are absent when they have no value, never null (only `onboarding` is null).
import type { RepeatRule } from "./recurrence";
import type { Reminder, TaskTime } from "./reminders";

export type TaskStatus = "todo" | "in-progress" | "done";
export type Level = "high" | "low";
export type ObjectiveType = "okr" | "project" | "habit";
export type HabitFrequency = "daily" | "weekdays" | "weekly" | "custom";
export type TaskFormStyle = "compact" | "longform";
export type Pace = "quick" | "structured" | "full";

/** A local calendar date written YYYY-MM-DD. */
export type DateKey = string;
/** A UTC instant in ISO 8601 with milliseconds and "Z" (24 characters). */
export type Timestamp = string;

export type Onboarding = {
  name: string;
  pace?: Pace;
  [key: string]: unknown;
};

export type SubTask = {
  id: string;
  title: string;
  done: boolean;
  [key: string]: unknown;
};

export type Task = {
  id: string;
  title: string;
  status: TaskStatus;
  done: boolean;
  urgency?: Level;
  importance?: Level;
  /** Absent: unscheduled; "someday"; or a date key. */
  scheduledFor?: string;
  linkedObjectiveId?: string;
  subTasks?: SubTask[];
  notes?: string;
  tags?: string[];
  energy?: Level;
  /** A repeat rule (core/recurrence); stored as written, read with `readRepeatRule`. */
  repeat?: unknown;
  /** A time of day on the scheduled date (core/reminders `TaskTime`); read with `readTaskTime`. */
  time?: unknown;
  /** When to remind (core/reminders `Reminder`); read with `readReminder`. */
  reminder?: unknown;
  /** The instant (a Timestamp) whose reminder has been shown, on any device. */
  remindedFor?: unknown;
  /** A shown reminder put off until this instant (a Timestamp). */
  snoozedUntil?: unknown;
  createdAt: Timestamp;
  [key: string]: unknown;
};

export type WeeklyChart = {
  weekStart: DateKey;
  weekNumber: number;
  theme: string;
  intentions: string[];
  review?: string;
  [key: string]: unknown;
};

export type KeyResult = {
  text: string;
  target?: string;
};

export type Milestone = {
  text: string;
  done: boolean;
  date?: DateKey;
};

export type HabitSpec = {
  frequency: HabitFrequency;
  timesPerWeek?: number;
  definition?: string;
};

export type Objective = {
  id: string;
  title: string;
  type: ObjectiveType;
  keyResults?: KeyResult[];
  milestones?: Milestone[];
  habit?: HabitSpec;
  notes?: string;
  startDate?: DateKey;
  endDate?: DateKey;
};

export type Thought = {
  id: string;
  body: string;
  linkedObjectiveId?: string;
  createdAt: Timestamp;
  [key: string]: unknown;
};

export type AppState = {
  onboarding: Onboarding | null;
  tasks: Task[];
  vantresses: WeeklyChart[];
  objectives: Objective[];
  thoughts: Thought[];
  thoughtsEnabled: boolean;
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  gtdEnabled: boolean;
  eisenhowerEnabled: boolean;
  kanbanEnabled: boolean;
  quotesEnabled: boolean;
  tutorialSeen: boolean;
  [key: string]: unknown;
};

/** A change to the document: a function from the latest document to the new one. */
export type Change = (doc: AppState) => AppState;

/** The fields a view hands to `onAddTask`; id, status, done and createdAt are set by the operation. */
// Spelled out rather than derived with Omit: Omit over a type with an index signature keeps only
// the index signature and would lose every named field.
export type NewTask = {
  title: string;
  status?: TaskStatus;
  done?: boolean;
  urgency?: Level;
  importance?: Level;
  scheduledFor?: string;
  linkedObjectiveId?: string;
  subTasks?: SubTask[];
  notes?: string;
  tags?: string[];
  energy?: Level;
  repeat?: RepeatRule;
  time?: TaskTime;
  reminder?: Reminder;
  [key: string]: unknown;
};

/** Changes laid over a task by `onEditTask`: a key present with the value undefined removes the field. */
export type TaskChanges = { [K in keyof Task]?: Task[K] | undefined };

export type NewThought = { body: string; linkedObjectiveId?: string };

export type ViewId = "home" | "tasks" | "vantress" | "objectives" | "calendar" | "settings";
