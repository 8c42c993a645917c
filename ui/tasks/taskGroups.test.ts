import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { Objective, Task } from "../../core/types";
import {
  allTags,
  doneCount,
  matchingTasks,
  matrixGroups,
  objectiveGroups,
  searchQuery,
  tagGroup,
  timeGroups,
} from "./taskGroups";

let serial = 0;
function task(fields: Partial<Task>): Task {
  serial += 1;
  return {
    id: `t${serial}`,
    title: `Task ${serial}`,
    status: "todo",
    done: false,
    createdAt: "2025-01-01T00:00:00.000Z",
    ...fields,
  };
}

/** Section title → titles of its tasks, for the non-empty sections. */
function byTime(tasks: Task[]): Record<string, string[]> {
  return Object.fromEntries(
    timeGroups(tasks)
      .filter((group) => group.tasks.length > 0)
      .map((group) => [group.title, group.tasks.map((t) => t.title)]),
  );
}

afterEach(() => resetClock());

describe("By time", () => {
  it("always has the seven sections with their editors' buckets", () => {
    expect(timeGroups([]).map((g) => [g.title, g.defaultTimeframe])).toEqual([
      ["Today", "today"],
      ["Tomorrow", "tomorrow"],
      ["This week", "week"],
      ["This month", "month"],
      ["Future", "custom"],
      ["Someday", "someday"],
      ["Done", "custom"],
    ]);
  });

  it.each([
    {
      day: "a Sunday",
      now: new Date(2025, 2, 9, 10),
      dates: ["2025-03-09", "2025-03-10", "2025-03-15", "2025-03-31", "2025-04-01"],
      expected: {
        Today: ["2025-03-09"],
        Tomorrow: ["2025-03-10"],
        "This month": ["2025-03-15", "2025-03-31"],
        Future: ["2025-04-01"],
      },
    },
    {
      day: "a Saturday",
      now: new Date(2025, 2, 8, 23, 30),
      dates: ["2025-03-08", "2025-03-09", "2025-03-10", "2025-03-31", "2025-04-01"],
      expected: {
        Today: ["2025-03-08"],
        Tomorrow: ["2025-03-09"],
        "This month": ["2025-03-10", "2025-03-31"],
        Future: ["2025-04-01"],
      },
    },
    {
      day: "a month's last day (Friday 31 January)",
      now: new Date(2025, 0, 31, 8),
      dates: ["2025-01-31", "2025-02-01", "2025-02-02", "2025-02-03"],
      expected: {
        Today: ["2025-01-31"],
        Tomorrow: ["2025-02-01"],
        "This week": ["2025-02-02"],
        Future: ["2025-02-03"],
      },
    },
  ])("sorts dated tasks into their sections on $day", ({ now, dates, expected }) => {
    setClock(now);
    expect(byTime(dates.map((date) => task({ title: date, scheduledFor: date })))).toEqual(expected);
  });

  it("lists overdue, undated and unreadable open tasks nowhere, and done tasks under Done", () => {
    setClock(new Date(2025, 2, 5, 9));
    const tasks = [
      task({ title: "yesterday", scheduledFor: "2025-03-04" }),
      task({ title: "undated" }),
      task({ title: "odd", scheduledFor: "2025-3-6" }),
      task({ title: "later", scheduledFor: "someday" }),
      task({ title: "done undated", status: "done", done: true }),
      task({ title: "done today", status: "done", done: true, scheduledFor: "2025-03-05" }),
      task({ title: "in progress", status: "in-progress", scheduledFor: "2025-03-05" }),
    ];
    expect(byTime(tasks)).toEqual({
      Today: ["in progress"],
      Someday: ["later"],
      Done: ["done undated", "done today"],
    });
  });

  it("orders each section by quadrant, ties in stored order", () => {
    setClock(new Date(2025, 2, 5, 9));
    const levels = [
      ["A", "low", "low"],
      ["B", "high", "high"],
      ["C", "low", "high"],
      ["D", "high", "high"],
    ] as const;
    const tasks = levels.map(([title, urgency, importance]) =>
      task({ title, urgency, importance, scheduledFor: "2025-03-05" }),
    );
    expect(byTime(tasks).Today).toEqual(["B", "D", "C", "A"]);
  });
});

describe("By objective, by tag and the matrix", () => {
  const objectives: Objective[] = [
    { id: "o1", title: "Fitness", type: "habit" },
    { id: "o2", title: "Done", type: "project" },
  ];

  it("groups scheduled open tasks by objective, then No objective", () => {
    setClock(new Date(2025, 2, 5, 9));
    const tasks = [
      task({ title: "run", linkedObjectiveId: "o1", scheduledFor: "2025-03-04" }),
      task({ title: "stretch", linkedObjectiveId: "o1" }),
      task({ title: "orphan", linkedObjectiveId: "gone", scheduledFor: "2025-03-06" }),
      task({ title: "loose", scheduledFor: "someday" }),
      task({
        title: "finished",
        linkedObjectiveId: "o1",
        scheduledFor: "2025-03-05",
        status: "done",
        done: true,
      }),
    ];
    const groups = objectiveGroups(tasks, objectives);
    expect(groups.map((g) => [g.title, g.tasks.map((t) => t.title), g.objectiveId])).toEqual([
      ["Fitness", ["run"], "o1"],
      ["Done", [], "o2"],
      ["No objective", ["loose"], undefined],
    ]);
    expect(groups.every((g) => g.defaultTimeframe === "today")).toBe(true);
  });

  it("lists open tasks with exactly the tag, dated or not, and puts undated tasks in the matrix", () => {
    const tasks = [
      task({ title: "a", tags: ["work"] }),
      task({ title: "b", tags: ["Work"], scheduledFor: "2025-03-05", urgency: "high", importance: "high" }),
      task({ title: "c", tags: ["work"], status: "done", done: true }),
    ];
    expect(tagGroup(tasks, "work")).toMatchObject({ title: "#work", tasks: [tasks[0]] });
    expect(allTags(tasks)).toEqual(["Work", "work"]);
    const boxes = matrixGroups(tasks);
    expect([boxes["do-first"], boxes.eliminate]).toEqual([[tasks[1]], [tasks[0]]]);
  });
});

describe("search", () => {
  const tasks = [
    task({ title: "Fix the workbench" }),
    task({ title: "Call Ann", notes: "about WORK trip" }),
    task({ title: "Plan", tags: ["Work"] }),
    task({ title: "Garden #home", tags: ["home"], status: "done", done: true }),
  ];

  it.each([
    { text: "WORK", titles: ["Fix the workbench", "Call Ann", "Plan"] },
    { text: "  work ", titles: ["Fix the workbench", "Call Ann", "Plan"] },
    { text: "   ", titles: ["Fix the workbench", "Call Ann", "Plan", "Garden #home"] },
    { text: "#home", titles: ["Garden #home"] },
    { text: "#work", titles: [] },
  ])("'$text' matches title, notes and tags", ({ text, titles }) => {
    expect(matchingTasks(tasks, searchQuery(text)).map((t) => t.title)).toEqual(titles);
  });

  it("counts done tasks over all tasks", () => {
    expect(doneCount(tasks)).toBe(1);
  });
});
