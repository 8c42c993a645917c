import { describe, expect, it } from "vitest";
import type { Task, Thought } from "../../core/types";
import { endOfWeekLine, greeting, homeDateLine, homeLists, thoughtsCardLook } from "./homeRules";

const THURSDAY_LINE =
  "Your weekly review opens tomorrow — take a moment tonight to notice how the week felt.";
const WEEKEND_LINE = "Your weekly review is open in Weekly Chart.";

// March 2025: Sunday 2, Monday 3, Wednesday 5, Thursday 6, Friday 7, Saturday 8.
describe("greeting and end-of-week line", () => {
  it.each([
    ["Wednesday 00:00", 5, 0, 0, "Good morning", undefined],
    ["Wednesday 11:59", 5, 11, 59, "Good morning", undefined],
    ["Wednesday 12:00", 5, 12, 0, "Good afternoon", undefined],
    ["Wednesday 16:59", 5, 16, 59, "Good afternoon", undefined],
    ["Wednesday 17:00", 5, 17, 0, "Good evening", undefined],
    ["Thursday 11:00", 6, 11, 0, "Good morning", undefined],
    ["Thursday 17:59", 6, 17, 59, "Good evening", undefined],
    ["Thursday 18:00", 6, 18, 0, "Week's almost done", THURSDAY_LINE],
    ["Thursday 23:59", 6, 23, 59, "Week's almost done", THURSDAY_LINE],
    ["Friday 08:00", 7, 8, 0, "Good morning", WEEKEND_LINE],
    ["Friday 19:00", 7, 19, 0, "Good evening", WEEKEND_LINE],
    ["Saturday 00:00", 8, 0, 0, "Good morning", WEEKEND_LINE],
    ["Sunday 20:00", 2, 20, 0, "Good evening", undefined],
    ["Monday 18:30", 3, 18, 30, "Good evening", undefined],
  ])("%s", (_label, day, hour, minute, expectedGreeting, expectedLine) => {
    const at = new Date(2025, 2, day, hour, minute);
    expect(greeting(at)).toBe(expectedGreeting);
    expect(endOfWeekLine(at)).toBe(expectedLine);
  });
});

it("writes the date line with the full weekday and month names", () => {
  expect(homeDateLine("2024-03-04")).toBe("Monday 4 March");
  expect(homeDateLine("2025-12-31")).toBe("Wednesday 31 December");
});

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T10:00:00.000Z", ...fields };
}

describe("homeLists", () => {
  const today = "2025-03-05";

  it("sorts each task into the one list it belongs to, by quadrant", () => {
    const lists = homeLists(
      [
        task("late", { scheduledFor: "2025-03-04" }),
        task("late-done", { scheduledFor: "2025-03-04", status: "done", done: true }),
        task("undated"),
        task("empty-date", { scheduledFor: "" }),
        task("undated-done", { status: "done", done: true }),
        task("someday", { scheduledFor: "someday" }),
        task("today-low", { scheduledFor: today }),
        task("today-urgent", { scheduledFor: today, urgency: "high", importance: "high" }),
        task("today-done", { scheduledFor: today, status: "done", done: false }),
        task("today-progress", { scheduledFor: today, status: "in-progress" }),
        task("tomorrow", { scheduledFor: "2025-03-06" }),
        task("tomorrow-done", { scheduledFor: "2025-03-06", status: "done", done: true }),
        task("later", { scheduledFor: "2025-03-07" }),
        task("odd-date", { scheduledFor: "2025-3-4" }),
      ],
      [],
      today,
    );
    const ids = (list: Task[]) => list.map((entry) => entry.id);
    expect(ids(lists.overdue)).toEqual(["late"]);
    // A value that is not date-shaped is neither overdue nor unscheduled.
    expect(ids(lists.inbox)).toEqual(["undated", "empty-date"]);
    expect(ids(lists.openToday)).toEqual(["today-urgent", "today-low", "today-progress"]);
    expect([lists.doneToday, lists.dueToday]).toEqual([1, 4]);
    expect(ids(lists.tomorrow)).toEqual(["tomorrow"]);
  });

  it("takes today's thoughts by the local day they were captured on, in stored order", () => {
    const captured = (day: number, hour: number, minute = 0) =>
      new Date(2025, 2, day, hour, minute).toISOString();
    const thoughts: Thought[] = [
      { id: "b", body: "b", createdAt: captured(5, 23, 59) },
      { id: "old", body: "old", createdAt: captured(4, 23, 59) },
      { id: "a", body: "a", createdAt: captured(5, 0, 0) },
      { id: "next", body: "next", createdAt: captured(6, 0, 0) },
      { id: "unreadable", body: "?", createdAt: "2025-03-05 somewhen" },
    ];
    expect(homeLists([], thoughts, today).todaysThoughts.map((thought) => thought.id)).toEqual(["b", "a"]);
  });
});

describe("thoughtsCardLook", () => {
  it.each([
    ["graphite", "light", "#E4E0D9"],
    ["graphite", "dark", "#111110"],
    ["tide", "light", "#dde3ef"],
    ["bloom", "dark", "#130c09"],
    ["nocturne", "light", "#2d3240"],
    ["voltage", "dark", "#060806"],
    ["sepia", "light", "#dde3ef"],
    ["sepia", "dark", "#0a0a0a"],
    ["constructor", "dark", "#0a0a0a"],
  ])("%s in %s mode is %s", (theme, mode, background) => {
    expect(thoughtsCardLook(theme, mode).background).toBe(background);
  });

  it("uses the dark inset shadow on dark surfaces: dark mode, and nocturne and voltage always", () => {
    expect(thoughtsCardLook("tide", "dark").boxShadow).toContain("rgba(0,0,0,.5)");
    expect(thoughtsCardLook("tide", "light").boxShadow).toContain("rgba(55,75,125,.22)");
    expect(thoughtsCardLook("voltage", "light").boxShadow).toContain("rgba(0,0,0,.5)");
  });
});
