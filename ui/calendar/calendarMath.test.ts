import { describe, expect, it } from "vitest";
import { toDateKey } from "../../core/calendar";
import type { Objective, Task, Thought, WeeklyChart } from "../../core/types";
import {
  addMonthsClamped,
  countLabel,
  dayContents,
  monthStripCells,
  monthWeeks,
  periodLabel,
  rangeLabel,
  stepAnchor,
  timelineBars,
  timelineColumns,
  todayLineX,
  weekContents,
  weekOf,
} from "./calendarMath";

// Local wall-clock moments; the runner sets TZ.
const at = (year: number, month: number, day: number, hour = 10, minute = 0) =>
  new Date(year, month - 1, day, hour, minute);

const objective = (id: string, startDate?: string, endDate?: string): Objective => ({
  id,
  title: id,
  type: "okr",
  startDate,
  endDate,
});
const task = (id: string, scheduledFor: string | undefined, fields: Partial<Task> = {}): Task => ({
  id,
  title: id,
  status: "todo",
  done: false,
  scheduledFor,
  createdAt: "2025-01-01T00:00:00.000Z",
  ...fields,
});
const thought = (id: string, createdAt: string): Thought => ({ id, body: id, createdAt });

describe("anchor steps", () => {
  it("moves a month at a time keeping the day, cut to the target month's length", () => {
    const jan31 = at(2025, 1, 31, 15, 30);
    const feb = stepAnchor(jan31, "month", 1);
    expect([toDateKey(feb), feb.getHours(), feb.getMinutes()]).toEqual(["2025-02-28", 15, 30]);
    expect(toDateKey(stepAnchor(feb, "month", 1))).toBe("2025-03-28");
    expect(toDateKey(addMonthsClamped(at(2024, 1, 31), 1))).toBe("2024-02-29");
    expect(toDateKey(stepAnchor(at(2025, 3, 31), "month", -1))).toBe("2025-02-28");
    expect(toDateKey(stepAnchor(at(2025, 11, 30), "timeline", 1))).toBe("2026-02-28");
    expect(toDateKey(stepAnchor(at(2025, 1, 15), "timeline", -1))).toBe("2024-10-15");
  });

  it("moves a week by seven calendar days, across a month end and daylight-saving changes", () => {
    expect(toDateKey(stepAnchor(at(2025, 3, 28, 0, 30), "week", 1))).toBe("2025-04-04");
    expect(toDateKey(stepAnchor(at(2025, 11, 3, 0, 30), "week", -1))).toBe("2025-10-27");
  });
});

describe("period labels", () => {
  it.each([
    ["week", at(2025, 3, 2), "Week 10 · 2 Mar – 8 Mar 2025"],
    ["week", at(2025, 3, 8, 23, 59), "Week 10 · 2 Mar – 8 Mar 2025"],
    ["week", at(2024, 12, 31), "Week 1 · 29 Dec – 4 Jan 2025"],
    ["month", at(2025, 3, 17), "March 2025"],
    ["timeline", at(2025, 3, 17), "Mar 2025 – Aug 2025"],
    ["timeline", at(2025, 9, 1), "Sep 2025 – Feb 2026"],
  ] as const)("%s mode at %s reads %s", (mode, anchor, label) => {
    expect(periodLabel(mode, anchor)).toBe(label);
  });

  it("labels the week of Sunday 2 March 2025 with its Monday's number", () => {
    expect(weekOf(at(2025, 3, 2, 0, 0))).toMatchObject({
      start: "2025-03-02",
      end: "2025-03-08",
      mondayNumber: 10,
    });
  });
});

describe("month rows", () => {
  it.each([
    [at(2026, 2, 14), 4, "2026-02-01"], // starts on a Sunday, 28 days
    [at(2025, 3, 5), 6, "2025-02-23"], // starts on a Saturday, 31 days
    [at(2025, 2, 1), 5, "2025-01-26"],
    [at(2025, 6, 30), 5, "2025-06-01"],
  ])("the month of %s has %i rows from %s", (anchor, count, first) => {
    const rows = monthWeeks(anchor);
    expect(rows).toHaveLength(count);
    expect(rows[0].start).toBe(first);
  });
});

describe("timeline", () => {
  const columns = timelineColumns(at(2025, 3, 5));

  it("has the 28 weeks from the one of 23 February to the one of 31 August for March 2025", () => {
    expect(columns).toHaveLength(28);
    expect(columns[0].start).toBe("2025-02-23");
    expect(columns[27].start).toBe("2025-08-31");
    expect(columns.map((c) => c.start)).toContain("2025-03-30");
  });

  it("groups columns into month cells, marking another year", () => {
    const cells = monthStripCells(columns, at(2025, 3, 5));
    expect(cells.map((c) => [c.label, c.columnCount, c.left])).toEqual([
      ["Feb", 1, 0],
      ["Mar", 5, 44],
      ["Apr", 4, 264],
      ["May", 4, 440],
      ["Jun", 5, 616],
      ["Jul", 4, 836],
      ["Aug", 5, 1012],
    ]);
    const crossing = monthStripCells(timelineColumns(at(2025, 10, 1)), at(2025, 10, 1));
    expect(crossing.map((c) => c.label)).toEqual([
      "Sep",
      "Oct",
      "Nov",
      "Dec",
      "Jan '26",
      "Feb '26",
      "Mar '26",
    ]);
  });

  it("snaps bars to whole weeks, cut at the window, one line each in stored order", () => {
    const bars = timelineBars(
      [
        objective("jan-mar", "2025-01-10", "2025-03-20"),
        objective("start-only", "2025-03-01"),
        objective("before", "2024-01-01", "2025-02-22"),
        objective("mid", "2025-04-02", "2025-04-02"),
        objective("late", "2025-09-06", "2026-01-01"), // Saturday of the last column's week
      ],
      columns,
    );
    expect(bars.map((b) => [b.objective.id, b.firstColumn, b.lastColumn, b.top, b.left, b.width])).toEqual([
      ["jan-mar", 0, 3, 10, 2, 172],
      ["mid", 5, 5, 42, 222, 40],
      ["late", 27, 27, 74, 1190, 40],
    ]);
    expect(columns[3].start).toBe("2025-03-16");
  });

  it("places the today line inside its week by the time elapsed since Sunday midnight", () => {
    expect(todayLineX(columns, at(2025, 2, 23, 0, 0))).toBe(0);
    expect(todayLineX(columns, at(2025, 3, 5, 12, 0))).toBeCloseTo(44 + 44 * (3.5 / 7), 5);
    expect(todayLineX(columns, at(2025, 9, 7))).toBeUndefined();
  });
});

describe("week contents", () => {
  const week = { start: "2025-03-02", end: "2025-03-08" };
  const chart = (fields: Partial<WeeklyChart>): WeeklyChart => ({
    weekStart: "2025-03-02",
    weekNumber: 9,
    theme: "",
    intentions: ["", "", ""],
    ...fields,
  });
  const tasks = [
    task("low", "2025-03-04"),
    task("urgent", "2025-03-08", { urgency: "high", importance: "high" }),
    task("done", "2025-03-04", { status: "done", done: true }),
    task("someday", "someday"),
    task("next", "2025-03-09"),
    task("unscheduled", undefined),
  ];
  // Captured at local times: a thought belongs to the local day it was captured on.
  const thoughts = [
    thought("sat-before", at(2025, 3, 1, 23, 30).toISOString()),
    thought("sun", at(2025, 3, 2, 0, 30).toISOString()),
    thought("sat", at(2025, 3, 8, 23, 59).toISOString()),
  ];

  it("takes open tasks of the week in quadrant order, thoughts by local date and overlapping objectives", () => {
    const contents = weekContents(week, {
      tasks,
      thoughts,
      objectives: [
        objective("in", "2025-03-08", "2025-04-01"),
        objective("out", "2025-03-09", "2025-04-01"),
        objective("open-ended", "2025-01-01"),
      ],
      vantresses: [],
    });
    expect(contents.tasks.map((t) => t.id)).toEqual(["urgent", "low"]);
    expect(contents.thoughts.map((t) => t.id)).toEqual(["sun", "sat"]);
    expect(contents.objectives.map((o) => o.id)).toEqual(["in"]);
    expect(contents.hasPlan).toBe(false);
  });

  it.each([
    ["nothing stored", [], false],
    ["an empty chart", [chart({ theme: " ", intentions: ["", " ", ""] })], false],
    ["a chart for another Sunday", [chart({ weekStart: "2025-03-03", theme: "x" })], false],
    ["only a review", [chart({ review: "ok" })], true],
    ["one intention", [chart({ intentions: ["", "", "calm"] })], true],
    ["the first of two records", [chart({}), chart({ theme: "second" })], false],
  ])("counts as a plan with %s: %s", (_name, vantresses, expected) => {
    expect(weekContents(week, { tasks: [], thoughts: [], objectives: [], vantresses }).hasPlan).toBe(
      expected,
    );
  });

  it("fills a day card with that day's open tasks, thoughts and done count", () => {
    expect(dayContents("2025-03-04", tasks, thoughts)).toMatchObject({
      openTasks: [{ id: "low" }],
      thoughts: [],
      doneCount: 1,
    });
    expect(dayContents("2025-03-01", tasks, thoughts).thoughts.map((t) => t.id)).toEqual(["sat-before"]);
  });
});

describe("texts", () => {
  it("writes counts and ranges", () => {
    expect([countLabel(1, "task"), countLabel(0, "task"), countLabel(2, "thought")]).toEqual([
      "1 task",
      "0 tasks",
      "2 thoughts",
    ]);
    expect(rangeLabel("2025-03-03", "2025-06-30")).toBe("3 Mar – 30 Jun 2025");
  });
});
