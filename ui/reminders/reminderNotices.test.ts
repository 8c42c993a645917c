import { describe, expect, it } from "vitest";
import type { Task } from "../../core/types";
import { missedNotice, reminderNotice, whenText } from "./useReminders";

const task = (title: string, fields: Partial<Task> = {}): Task => ({
  id: title,
  title,
  status: "todo",
  done: false,
  createdAt: "2026-12-01T09:00:00.000Z",
  ...fields,
});

describe("what a reminder says", () => {
  // As a device in London shows it.
  it.each([
    [
      "a date and a time set here",
      { scheduledFor: "2026-12-18", time: { at: "09:30", zone: "Europe/London" } },
      "Fri 18 Dec at 09:30",
    ],
    [
      "a time set in New York",
      { scheduledFor: "2026-12-18", time: { at: "09:30", zone: "America/New_York" } },
      "Fri 18 Dec at 14:30",
    ],
    // 09:30 in Kiritimati is the evening before in London: the day shown is the one here.
    [
      "a time that falls on another day here",
      { scheduledFor: "2026-12-18", time: { at: "09:30", zone: "Pacific/Kiritimati" } },
      "Thu 17 Dec 19:30",
    ],
    ["a date only", { scheduledFor: "2026-12-18" }, "Fri 18 Dec"],
    ["no date (a custom reminder)", {}, ""],
  ])("for %s", (_name, fields, expected) => {
    expect(whenText(task("Pay rent", fields), "Europe/London")).toBe(expected);
  });

  it("names the task, or says it has no title, and keeps a long title short", () => {
    expect(reminderNotice(task("  ")).title).toBe("Untitled task");
    const long = reminderNotice(task("x".repeat(500)));
    expect(long.title).toHaveLength(200);
    expect(long).toMatchObject({ tag: `reminder-${"x".repeat(500)}`, taskId: "x".repeat(500) });
  });

  it("sums up those missed while closed in one notice, naming five and counting the rest", () => {
    const notice = missedNotice(["A", "B", "C", "D", "E", "F", "G"].map((title) => task(title)));
    expect(notice).toEqual({
      tag: "reminders-missed",
      title: "Missed while closed: 7",
      body: "A\nB\nC\nD\nE\nand 2 more",
    });
    expect(missedNotice([task("A")]).body).toBe("A");
  });
});
