// Schedule buckets, #tags and the date rules every task list shares. Pure functions of their
// arguments and of the clock (core/clock), except `liveTodayKey`, a small observable "today".
import {
  comingSundayKey,
  isDateShaped,
  monthEndKey,
  nextDayKey,
  startOfDateKey,
  toDateKey,
} from "../../core/calendar";
import { now, nowMs } from "../../core/clock";
import type { DateKey, Task } from "../../core/types";

export type Timeframe = "inbox" | "today" | "tomorrow" | "week" | "month" | "future" | "custom" | "someday";

/** Every bucket in display order (the order of the buttons in every picker). */
export const timeframes: readonly Timeframe[] = [
  "inbox",
  "today",
  "tomorrow",
  "week",
  "month",
  "future",
  "custom",
  "someday",
];

export const timeframeLabels: Readonly<Record<Timeframe, string>> = {
  inbox: "Inbox",
  today: "Today",
  tomorrow: "Tomorrow",
  week: "This week",
  month: "This month",
  future: "Future",
  custom: "Date...",
  someday: "Someday",
};

/**
 * The buckets a picker offers, in order: never "month" or "future" (they only describe an
 * existing date), and "inbox" only while the Inbox framework is on.
 */
export function pickerTimeframes(gtdEnabled: boolean): Timeframe[] {
  return timeframes.filter((t) => t !== "month" && t !== "future" && (gtdEnabled || t !== "inbox"));
}

/** The value to store in `scheduledFor` for a chosen bucket; undefined leaves the field absent. */
export function timeframeToScheduledFor(
  timeframe: Timeframe | string,
  customDate?: string,
): string | undefined {
  switch (timeframe) {
    case "today":
      return toDateKey(now());
    case "tomorrow":
      return nextDayKey();
    case "week":
      return comingSundayKey();
    case "month":
    case "future":
      return monthEndKey();
    case "someday":
      return "someday";
    case "custom":
      return customDate ? customDate : undefined;
    default:
      return undefined;
  }
}

/** With the Inbox framework off, a form that would start on Inbox starts on Someday. */
export function resolveInboxTimeframe(timeframe: Timeframe, gtdEnabled: boolean): Timeframe {
  return !gtdEnabled && timeframe === "inbox" ? "someday" : timeframe;
}

/** The bucket a stored `scheduledFor` falls into today; the first matching rule decides. */
export function scheduledForToTimeframe(scheduledFor: string | undefined | null): Timeframe {
  if (!scheduledFor) return "inbox";
  if (scheduledFor === "someday") return "someday";
  if (!isDateShaped(scheduledFor)) return "inbox";
  const today = toDateKey(now());
  if (scheduledFor === today) return "today";
  if (scheduledFor === nextDayKey(today)) return "tomorrow";
  if (scheduledFor < today) return "custom";
  if (scheduledFor <= comingSundayKey()) return "week";
  if (scheduledFor <= monthEndKey()) return "month";
  return "future";
}

// ---- Tags ----

const TAG_PATTERN = /#(\w+)/g;

/** Every #tag of a title, without the "#", in order, duplicates and letter case kept. */
export function extractTags(title: string): string[] {
  const tags: string[] = [];
  for (const match of title.matchAll(TAG_PATTERN)) tags.push(match[1]);
  return tags;
}

export type TitleRun = { text: string; tag: boolean };

/** Splits a title into plain runs and tag runs (a tag run keeps its "#") for drawing. */
export function splitTitle(title: string): TitleRun[] {
  const runs: TitleRun[] = [];
  let last = 0;
  for (const match of title.matchAll(TAG_PATTERN)) {
    const start = match.index;
    if (start > last) runs.push({ text: title.slice(last, start), tag: false });
    runs.push({ text: match[0], tag: true });
    last = start + match[0].length;
  }
  if (last < title.length) runs.push({ text: title.slice(last), tag: false });
  return runs;
}

// ---- Date rules of task lists ----
// A task counts as done only by its status; the boolean `done` is not consulted.

export function isTaskDone(task: Pick<Task, "status">): boolean {
  return task.status === "done";
}

/** Not done and planned for a date before today ("someday" is never overdue). */
export function isOverdue(
  task: Pick<Task, "status" | "scheduledFor">,
  todayKey: DateKey = toDateKey(now()),
): boolean {
  return !isTaskDone(task) && isDateShaped(task.scheduledFor) && task.scheduledFor < todayKey;
}

/** Not done and without a `scheduledFor` (an Inbox task while the Inbox framework is on). */
export function isUnscheduled(task: Pick<Task, "status" | "scheduledFor">): boolean {
  return !isTaskDone(task) && !task.scheduledFor;
}

export function isDueOn(task: Pick<Task, "scheduledFor">, dateKey: DateKey): boolean {
  return task.scheduledFor === dateKey;
}

export function isDueToday(task: Pick<Task, "scheduledFor">, todayKey: DateKey = toDateKey(now())): boolean {
  return isDueOn(task, todayKey);
}

export function isDueTomorrow(
  task: Pick<Task, "scheduledFor">,
  todayKey: DateKey = toDateKey(now()),
): boolean {
  return isDueOn(task, nextDayKey(todayKey));
}

// ---- liveTodayKey ----

type FocusTarget = {
  addEventListener(type: "focus", listener: () => void): void;
  removeEventListener(type: "focus", listener: () => void): void;
};

export type LiveTodayKey = {
  /** Today's date key; while nobody listens, read straight from the clock. */
  get(): DateKey;
  /** Calls the listener whenever the day changes; returns the function that stops listening. */
  subscribe(listener: () => void): () => void;
};

/**
 * An observable "today". While it has listeners it re-reads the clock on every window focus and
 * at each local midnight (one timer, re-armed each time it fires). The first listener starts it
 * afresh from the clock; the last one to leave removes the focus listener and the timer.
 */
export function createLiveTodayKey(
  focusTarget: () => FocusTarget | undefined = defaultFocusTarget,
): LiveTodayKey {
  const listeners = new Set<() => void>();
  let value: DateKey = toDateKey(now());
  let timer: ReturnType<typeof setTimeout> | undefined;
  let target: FocusTarget | undefined;

  const refresh = () => {
    const key = toDateKey(now());
    if (key === value) return;
    value = key;
    for (const listener of [...listeners]) listener();
  };

  const arm = () => {
    const midnight = startOfDateKey(nextDayKey(toDateKey(now()))).getTime();
    // At least 1 ms, so a clock that lags the timer re-arms instead of spinning.
    timer = setTimeout(
      () => {
        timer = undefined;
        refresh();
        if (listeners.size > 0) arm();
      },
      Math.max(1, midnight - nowMs()),
    );
  };

  const onFocus = () => refresh();

  return {
    get() {
      return listeners.size > 0 ? value : toDateKey(now());
    },
    subscribe(listener) {
      if (listeners.size === 0) {
        value = toDateKey(now());
        target = focusTarget();
        target?.addEventListener("focus", onFocus);
        arm();
      }
      listeners.add(listener);
      return () => {
        if (!listeners.delete(listener) || listeners.size > 0) return;
        target?.removeEventListener("focus", onFocus);
        target = undefined;
        if (timer !== undefined) clearTimeout(timer);
        timer = undefined;
      };
    },
  };
}

function defaultFocusTarget(): FocusTarget | undefined {
  return typeof window === "undefined" ? undefined : window;
}

/** The one shared live "today" of the interface; views read it through `useLiveTodayKey`. */
export const liveTodayKey: LiveTodayKey = createLiveTodayKey();
