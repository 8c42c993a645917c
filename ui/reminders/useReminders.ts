import { useCallback, useEffect, useRef, useState } from "react";
import { nowMs } from "../../core/clock";
import { markRemindersShown } from "../../core/operations";
import { dateKeyLabel } from "../../core/recurrence";
import {
  deviceZone,
  dueReminders,
  nextReminderAfter,
  pendingReminder,
  readTaskTime,
  timeLabel,
} from "../../core/reminders";
import type { Change, Task } from "../../core/types";
import { showOutsidePage, type Notice } from "./notifications";

/** The longest wait between two looks: a sleeping computer or a changed clock is noticed within it. */
const LONGEST_WAIT_MS = 60_000;
/** Titles named in the summary of missed reminders; the rest are counted. */
const MISSED_TITLES = 5;
const TITLE_CHARS = 200;

const shortTitle = (task: Task) => {
  const title = task.title.trim() || "Untitled task";
  return title.length > TITLE_CHARS ? `${title.slice(0, TITLE_CHARS - 1)}…` : title;
};

/** When the task is, in words: "Fri 18 Dec at 09:30", "Fri 18 Dec". */
export function whenText(task: Task, zone = deviceZone()): string {
  const date = typeof task.scheduledFor === "string" ? task.scheduledFor : undefined;
  const time = readTaskTime(task.time);
  const day = date && /^\d{4}-\d{2}-\d{2}$/.test(date) ? dateKeyLabel(date) : "";
  if (!time) return day;
  const at = timeLabel(time, date, zone);
  // A time shown with its own day (another zone's date) needs no second day.
  return day && !/^[A-Z]/.test(at) ? `${day} at ${at}` : at;
}

export function reminderNotice(task: Task): Notice {
  return { tag: `reminder-${task.id}`, title: shortTitle(task), body: whenText(task), taskId: task.id };
}

export function missedNotice(tasks: readonly Task[]): Notice {
  const lines = tasks.slice(0, MISSED_TITLES).map(shortTitle);
  if (tasks.length > MISSED_TITLES) lines.push(`and ${tasks.length - MISSED_TITLES} more`);
  return { tag: "reminders-missed", title: `Missed while closed: ${tasks.length}`, body: lines.join("\n") };
}

/**
 * Shows each reminder when it falls due, and those that fell due while the planner was closed
 * together in one notice, then records in the tasks that they were shown. Notices that cannot be
 * shown outside the page are returned for the page to show.
 */
export function useReminders(tasks: Task[], onUpdate: (change: Change) => unknown) {
  const startedAt = useRef(nowMs());
  // Reminders handed on in this session, until the document says they were shown.
  const handled = useRef(new Set<string>());
  const [wake, setWake] = useState(0);
  const [notices, setNotices] = useState<Notice[]>([]);

  useEffect(() => {
    const at = nowMs();
    const { due, missed } = dueReminders(Array.isArray(tasks) ? tasks : [], at, startedAt.current);
    const fresh = (task: Task) => {
      const key = `${task.id}@${pendingReminder(task)}`;
      if (handled.current.has(key)) return false;
      handled.current.add(key);
      return true;
    };
    const dueNow = due.filter(fresh);
    const missedNow = missed.filter(fresh);
    if (dueNow.length + missedNow.length > 0) {
      onUpdate(markRemindersShown([...dueNow, ...missedNow].map((task) => task.id)));
      const shown = dueNow.map(reminderNotice);
      if (missedNow.length > 0) shown.push(missedNotice(missedNow));
      for (const notice of shown)
        void showOutsidePage(notice).then((outside) => {
          if (!outside) setNotices((list) => [...list.filter((n) => n.tag !== notice.tag), notice]);
        });
    }
    const next = nextReminderAfter(Array.isArray(tasks) ? tasks : [], at);
    if (next === undefined) return;
    const timer = setTimeout(() => setWake((n) => n + 1), Math.min(next - at, LONGEST_WAIT_MS));
    return () => clearTimeout(timer);
  }, [tasks, onUpdate, wake]);

  const dismiss = useCallback((tag: string) => setNotices((list) => list.filter((n) => n.tag !== tag)), []);
  return { notices, dismiss };
}
