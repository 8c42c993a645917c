import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "./clock";
import { mergeDocuments } from "./merge";
import { normalizeState } from "./normalize";
import { completeTask, editTask, markRemindersShown, snoozeReminder } from "./operations";
import {
  choiceOfReminder,
  deviceZone,
  dueReminders,
  nextReminderAfter,
  pendingReminder,
  readReminder,
  reminderInstant,
  reminderLabel,
  reminderOfChoice,
  timeLabel,
  zonedInstant,
} from "./reminders";
import { makeDefaultState } from "./state";
import type { AppState, Task } from "./types";

afterEach(resetClock);

const iso = (instant: number | undefined) =>
  instant === undefined ? undefined : new Date(instant).toISOString();

function task(fields: Partial<Task>): Task {
  return {
    id: "t",
    title: "Pay rent",
    status: "todo",
    done: false,
    createdAt: "2026-01-01T00:00:00.000Z",
    ...fields,
  };
}

function doc(...tasks: Task[]): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Ada" }, tasks };
}

describe("a wall-clock time in a zone is one instant", () => {
  it.each([
    ["an ordinary winter day", "2026-01-15", "09:30", "Europe/London", "2026-01-15T09:30:00.000Z"],
    ["an ordinary summer day", "2026-07-15", "09:30", "Europe/London", "2026-07-15T08:30:00.000Z"],
    [
      "New York before the spring change",
      "2026-03-07",
      "09:00",
      "America/New_York",
      "2026-03-07T14:00:00.000Z",
    ],
    [
      "New York after the spring change",
      "2026-03-08",
      "09:00",
      "America/New_York",
      "2026-03-08T13:00:00.000Z",
    ],
    // 02:30 does not exist on 8 March 2026 in New York: the clocks read 03:30 an hour in.
    [
      "a skipped time moves past the gap",
      "2026-03-08",
      "02:30",
      "America/New_York",
      "2026-03-08T07:30:00.000Z",
    ],
    // 01:30 happens twice on 1 November 2026: the first one (still daylight time) counts.
    [
      "a doubled time is the first one",
      "2026-11-01",
      "01:30",
      "America/New_York",
      "2026-11-01T05:30:00.000Z",
    ],
    ["fourteen hours ahead of UTC", "2026-03-05", "09:00", "Pacific/Kiritimati", "2026-03-04T19:00:00.000Z"],
    ["half-hour zone", "2026-06-01", "00:15", "Asia/Kolkata", "2026-05-31T18:45:00.000Z"],
  ])("%s", (_name, date, at, zone, expected) => {
    expect(iso(zonedInstant(date, at, zone))).toBe(expected);
  });

  it.each([
    ["an unknown zone", "2026-01-15", "09:30", "Mars/Olympus"],
    ["a time out of range", "2026-01-15", "24:00", "UTC"],
    ["a date that is not one", "someday", "09:30", "UTC"],
  ])("has no instant for %s", (_name, date, at, zone) => {
    expect(zonedInstant(date, at, zone)).toBeUndefined();
  });
});

describe("when a reminder is due", () => {
  const london = { at: "09:30", zone: "Europe/London" };
  it.each([
    ["at the time", { kind: "before", minutes: 0 }, "2026-12-18T09:30:00.000Z"],
    ["10 minutes before", { kind: "before", minutes: 10 }, "2026-12-18T09:20:00.000Z"],
    ["1 hour before", { kind: "before", minutes: 60 }, "2026-12-18T08:30:00.000Z"],
    [
      "the day before at 9:00",
      { kind: "dayBefore", at: "09:00", zone: "Europe/London" },
      "2026-12-17T09:00:00.000Z",
    ],
    [
      "a custom time",
      { kind: "custom", at: "2026-12-16T18:45", zone: "America/New_York" },
      "2026-12-16T23:45:00.000Z",
    ],
  ])("%s", (_name, reminder, expected) => {
    expect(iso(reminderInstant(task({ scheduledFor: "2026-12-18", time: london, reminder })))).toBe(expected);
  });

  it("stays at the same wall-clock time across a daylight-saving change", () => {
    // Set in New York for 09:00 on the Monday after the clocks went forward, 10 minutes before.
    const fields = {
      time: { at: "09:00", zone: "America/New_York" },
      reminder: { kind: "before", minutes: 10 },
    };
    const before = reminderInstant(task({ ...fields, scheduledFor: "2026-03-07" }))!;
    const after = reminderInstant(task({ ...fields, scheduledFor: "2026-03-09" }))!;
    expect(iso(before)).toBe("2026-03-07T13:50:00.000Z");
    expect(iso(after)).toBe("2026-03-09T12:50:00.000Z");
    // Two days apart by the calendar, one hour less by the clock.
    expect(after - before).toBe(47 * 3_600_000);
  });

  it.each([
    ["a time without a date", { time: london, reminder: { kind: "before", minutes: 0 } }],
    ["a someday task", { scheduledFor: "someday", time: london, reminder: { kind: "before", minutes: 0 } }],
    [
      "a reminder before the time on a task without one",
      { scheduledFor: "2026-12-18", reminder: { kind: "before", minutes: 10 } },
    ],
    [
      "a reminder of a later release",
      { scheduledFor: "2026-12-18", time: london, reminder: { kind: "nearby", place: "home" } },
    ],
  ])("is never for %s", (_name, fields) => {
    expect(reminderInstant(task(fields))).toBeUndefined();
  });

  it("reads a zone this device does not know as its own", () => {
    const at = reminderInstant(
      task({
        scheduledFor: "2026-12-18",
        time: { at: "09:30", zone: "Nowhere/Else" },
        reminder: { kind: "before", minutes: 0 },
      }),
    );
    expect(at).toBe(zonedInstant("2026-12-18", "09:30", deviceZone()));
  });
});

describe("a reminder is shown once", () => {
  const due = task({
    scheduledFor: "2026-12-18",
    time: { at: "09:30", zone: "Europe/London" },
    reminder: { kind: "before", minutes: 10 },
  });
  const at = Date.parse("2026-12-18T09:20:00.000Z");

  it("is due at its instant, not before, and once recorded never again", () => {
    expect(dueReminders([due], at - 1).due).toEqual([]);
    expect(dueReminders([due], at).due).toEqual([due]);
    const shown = markRemindersShown(["t"])(doc(due)).tasks[0];
    expect(shown.remindedFor).toBe("2026-12-18T09:20:00.000Z");
    expect(pendingReminder(shown)).toBeUndefined();
    expect(dueReminders([shown], at + 86_400_000).due).toEqual([]);
  });

  it("is due again when its time changes after it was shown", () => {
    const shown = markRemindersShown(["t"])(doc(due)).tasks[0];
    const moved = { ...shown, time: { at: "11:00", zone: "Europe/London" } };
    expect(iso(pendingReminder(moved))).toBe("2026-12-18T10:50:00.000Z");
  });

  it("is never due for a done task", () => {
    expect(dueReminders([{ ...due, status: "done", done: true }], at).due).toEqual([]);
  });

  it("put off for ten minutes comes back once, ten minutes after", () => {
    setClock(at + 5_000);
    const snoozed = snoozeReminder("t")(doc(due)).tasks[0];
    expect(dueReminders([snoozed], at + 5_000).due).toEqual([]);
    expect(nextReminderAfter([snoozed], at + 5_000)).toBe(at + 605_000);
    expect(dueReminders([snoozed], at + 605_000).due).toEqual([snoozed]);
    const shownAgain = markRemindersShown(["t"])(doc(snoozed)).tasks[0];
    expect(shownAgain.snoozedUntil).toBeUndefined();
    expect(pendingReminder(shownAgain)).toBeUndefined();
  });

  it("tells reminders missed while the planner was closed from those due now", () => {
    const earlier = { ...due, id: "early", time: { at: "07:00", zone: "Europe/London" } };
    const startedAt = at + 30_000;
    const result = dueReminders([due, earlier], startedAt, startedAt);
    expect(result.missed.map((t) => t.id)).toEqual(["early"]);
    expect(result.due.map((t) => t.id)).toEqual(["t"]);
  });

  it("shown on one device is not shown on the other after their documents merge", () => {
    const base = doc(due);
    const shownHere = markRemindersShown(["t"])(base);
    // The other device renamed the task meanwhile and has not shown the reminder.
    const renamedThere = { ...base, tasks: [{ ...due, title: "Pay the rent" }] };
    const merged = mergeDocuments(base, shownHere, renamedThere).doc;
    expect(merged.tasks[0].title).toBe("Pay the rent");
    expect(pendingReminder(merged.tasks[0])).toBeUndefined();
  });

  it("marks the task done from the notification, once", () => {
    const done = completeTask("t")(doc(due));
    expect(done.tasks[0].status).toBe("done");
    expect(completeTask("t")(done)).toBe(done);
  });
});

describe("a repeating task with a reminder", () => {
  it("gives the next occurrence its own reminder, not yet shown, a custom one moved with it", () => {
    setClock(Date.parse("2026-12-18T10:00:00.000Z"));
    const weekly = task({
      scheduledFor: "2026-12-18",
      repeat: { unit: "week", weekdays: [5] },
      time: { at: "09:30", zone: "Europe/London" },
      reminder: { kind: "custom", at: "2026-12-17T20:00", zone: "Europe/London" },
      remindedFor: "2026-12-17T20:00:00.000Z",
    });
    const after = completeTask("t")(doc(weekly));
    const next = after.tasks.find((t) => t.id !== "t")!;
    expect(next.scheduledFor).toBe("2026-12-25");
    expect(next.remindedFor).toBeUndefined();
    expect(next.reminder).toEqual({ kind: "custom", at: "2026-12-24T20:00", zone: "Europe/London" });
    expect(next.time).toEqual(weekly.time);
    // Taken back while untouched, the occurrence goes again.
    expect(editTask("t", { status: "todo" })(after).tasks.map((t) => t.id)).toEqual(["t"]);
  });
});

describe("stored fields", () => {
  it("are kept by normalization as written, including forms of a later release", () => {
    const fields = {
      time: { at: "09:30", zone: "Europe/London" },
      reminder: { kind: "nearby", place: "home" },
      remindedFor: "2026-12-18T09:20:00.000Z",
      snoozedUntil: "2026-12-18T09:30:00.000Z",
    };
    const stored = doc(task({ scheduledFor: "2026-12-18", ...fields }));
    expect(normalizeState(JSON.parse(JSON.stringify(stored))).tasks[0]).toMatchObject(fields);
  });

  it.each([
    [{ kind: "before", minutes: -5 }],
    [{ kind: "before", minutes: 1.5 }],
    [{ kind: "dayBefore", at: "9:00", zone: "UTC" }],
    [{ kind: "custom", at: "2026-12-18 08:00", zone: "UTC" }],
    [{ kind: "custom", at: "2026-12-18T08:00" }],
    ["10 minutes before"],
  ])("a reminder that cannot be followed is none: %j", (value) => {
    expect(readReminder(value)).toBeUndefined();
  });

  it.each(["none", "atTime", "10min", "1hour", "dayBefore", "custom"] as const)(
    "the editor's choice %s reads back as itself",
    (choice) => {
      expect(choiceOfReminder(reminderOfChoice(choice, "2026-12-18T08:15", "UTC"))).toBe(choice);
    },
  );
});

describe("words", () => {
  it.each([
    ["the zone it was set in", "Europe/London", "10:30"],
    ["a zone behind", "America/New_York", "05:30"],
    ["a zone where it is the next day", "Pacific/Kiritimati", "Sat 19 Dec 00:30"],
  ])("a time set in London shows in %s as %s", (_name, zone, expected) => {
    expect(timeLabel({ at: "10:30", zone: "Europe/London" }, "2026-12-18", zone)).toBe(expected);
  });

  it("a custom reminder shows in the device's zone", () => {
    expect(
      reminderLabel({ kind: "custom", at: "2026-12-18T08:15", zone: "Europe/London" }, "America/New_York"),
    ).toBe("Fri 18 Dec 03:15");
    expect(reminderLabel({ kind: "before", minutes: 10 })).toBe("10 minutes before");
  });
});
