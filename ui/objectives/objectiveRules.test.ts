import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { HabitSpec, Objective, Task } from "../../core/types";
import {
  dueLabel,
  habitFrequencyLabel,
  isOverdueLabel,
  linkedTaskProgress,
  milestoneCount,
  objectiveOverlaps,
  objectiveRange,
  objectiveTypeInfo,
} from "./objectiveRules";

afterEach(() => resetClock());

describe("objectiveTypeInfo", () => {
  it.each([
    ["okr", "OKR", "Due", true],
    ["project", "Project", "Deadline", true],
    ["habit", "Habit", undefined, false],
  ])("%s has its own label and end field", (type, label, endLabel, showEnd) => {
    const info = objectiveTypeInfo(type);
    expect(info.label).toBe(label);
    expect(info.endLabel).toBe(endLabel);
    expect(info.showEnd).toBe(showEnd);
  });

  it.each([undefined, null, "", "goal", "OKR", "toString", "__proto__", 3])(
    "presents %j as an okr",
    (type) => {
      const info = objectiveTypeInfo(type);
      expect(info.type).toBe("okr");
      expect(info.label).toBe("OKR");
      expect(info.titlePlaceholder).toBe("What do you want to achieve?");
      expect(info.colours.dot).toBe("oklch(70.2% 0.183 293.541)");
    },
  );

  it("gives each type distinct colours", () => {
    const dots = ["okr", "project", "habit"].map((type) => objectiveTypeInfo(type).colours.dot);
    expect(new Set(dots).size).toBe(3);
    expect(objectiveTypeInfo("habit").colours.pillBackgroundDark).toBe("oklch(26.2% 0.051 172.552 / 0.5)");
  });
});

describe("habitFrequencyLabel", () => {
  it.each<[HabitSpec | undefined, string]>([
    [{ frequency: "daily" }, "Daily"],
    [{ frequency: "weekdays" }, "Weekdays"],
    [{ frequency: "weekly", timesPerWeek: 4 }, "Weekly"],
    [{ frequency: "custom", timesPerWeek: 3 }, "3\u00d7 per week"],
    [{ frequency: "custom" }, "Custom"],
    [{ frequency: "custom", timesPerWeek: 0 }, "Custom"],
    [{ frequency: "hourly" as HabitSpec["frequency"] }, ""],
    [undefined, ""],
  ])("%j shows %j", (habit, text) => {
    expect(habitFrequencyLabel(habit)).toBe(text);
  });
});

describe("linkedTaskProgress", () => {
  const task = (id: string, linkedObjectiveId: string | undefined, status: Task["status"]): Task => ({
    id,
    title: id,
    status,
    done: status === "done",
    linkedObjectiveId,
    createdAt: "2025-03-01T09:00:00.000Z",
  });

  it.each([
    [["done", "todo", "todo"], 1, 3, 33],
    [["done", "done", "in-progress"], 2, 3, 67],
    [["done", "todo"], 1, 2, 50],
    [["done", "todo", "todo", "todo", "todo", "todo", "todo", "todo"], 1, 8, 13], // 12.5 rounds up
    [["done", ...Array<string>(199).fill("todo")], 1, 200, 1], // 0.5 rounds up
    [[], 0, 0, 0],
  ] as const)("%j gives %i of %i, %i %%", (statuses, done, total, percent) => {
    const tasks = statuses.map((status, i) => task(`t${i}`, "obj", status as Task["status"]));
    expect(linkedTaskProgress({ id: "obj" }, tasks)).toMatchObject({ done, total, percent });
  });

  it("counts only tasks linked by this id, keeping task-list order, and counts by status", () => {
    const tasks = [
      task("a", "obj", "todo"),
      task("b", "other", "done"),
      task("c", undefined, "done"),
      { ...task("d", "obj", "todo"), done: true }, // a stale done flag is not "done"
      task("e", "obj", "done"),
    ];
    const progress = linkedTaskProgress({ id: "obj" }, tasks);
    expect(progress.tasks.map((t) => t.id)).toEqual(["a", "d", "e"]);
    expect(progress).toMatchObject({ done: 1, total: 3, percent: 33 });
  });
});

describe("milestoneCount", () => {
  it.each([
    [[true, false, true, false, false], "2/5"],
    [[], "0/0"],
    [undefined, "0/0"],
  ])("%j counts %s", (flags, label) => {
    const milestones = flags?.map((done, i) => ({ text: `m${i}`, done }));
    expect(milestoneCount(milestones).label).toBe(label);
  });
});

describe("dueLabel", () => {
  // Today is 10 March 2025 (the day after daylight saving starts in New York).
  it.each([
    ["2025-03-09", "Overdue \u00b7 9 Mar"],
    ["2024-03-09", "Overdue \u00b7 9 Mar"],
    ["2025-03-10", "Due today"],
    ["2025-03-11", "Due tomorrow"],
    ["2025-03-12", "Due in 2 days"],
    ["2025-03-17", "Due in 7 days"],
    ["2025-03-18", "Due 18 Mar"],
    ["2026-01-04", "Due 4 Jan"], // 300 days ahead
    ["2026-01-05", "Due 5 Jan 2026"], // 301 days ahead
  ])("end %s reads %j", (endDate, text) => {
    for (const hour of [0, 12, 23]) {
      setClock(new Date(2025, 2, 10, hour, hour === 23 ? 59 : 0));
      expect(dueLabel(endDate)).toBe(text);
    }
  });

  it("counts calendar days across a year end", () => {
    setClock(new Date(2025, 11, 31, 23, 30));
    expect(dueLabel("2026-01-01")).toBe("Due tomorrow");
    expect(dueLabel("2025-12-30")).toBe("Overdue \u00b7 30 Dec");
  });

  it("gives nothing without a usable end date", () => {
    setClock(new Date(2025, 2, 10, 12));
    expect(dueLabel(undefined)).toBeUndefined();
    expect(dueLabel("")).toBeUndefined();
    expect(dueLabel("someday")).toBeUndefined();
  });

  it("marks only overdue texts", () => {
    expect(isOverdueLabel("Overdue \u00b7 9 Mar")).toBe(true);
    expect(isOverdueLabel("Due today")).toBe(false);
    expect(isOverdueLabel(undefined)).toBe(false);
  });
});

describe("date range", () => {
  const objective = (startDate?: string, endDate?: string): Pick<Objective, "startDate" | "endDate"> => ({
    startDate,
    endDate,
  });

  it.each([
    [objective("2025-01-10", "2025-03-20"), "2025-02-23", "2025-08-30", true],
    [objective("2025-01-10", "2025-02-23"), "2025-02-23", "2025-03-01", true], // touches the first day
    [objective("2025-03-01", "2025-04-01"), "2025-02-23", "2025-03-01", true], // touches the last day
    [objective("2025-01-10", "2025-02-22"), "2025-02-23", "2025-03-01", false],
    [objective("2025-03-02", "2025-04-01"), "2025-02-23", "2025-03-01", false],
    [objective("2025-01-10", undefined), "2025-01-01", "2025-12-31", false],
    [objective(undefined, "2025-03-20"), "2025-01-01", "2025-12-31", false],
    // Taken as stored: a start after the end still overlaps when both text comparisons hold.
    [objective("2025-03-10", "2025-03-05"), "2025-03-01", "2025-03-31", true],
  ])("%j overlaps %s..%s: %s", (obj, from, to, expected) => {
    expect(objectiveOverlaps(obj, from, to)).toBe(expected);
  });

  it("has a range only with both dates", () => {
    expect(objectiveRange(objective("2025-01-10", "2025-03-20"))).toEqual({
      start: "2025-01-10",
      end: "2025-03-20",
    });
    expect(objectiveRange(objective("2025-01-10"))).toBeUndefined();
  });
});
