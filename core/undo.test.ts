import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { resetClock, setClock } from "./clock";
import * as ops from "./operations";
import { makeDefaultState } from "./state";
import type { AppState, Change, Task } from "./types";
import { diffDocuments, isEmptyDiff, removedCount, restoreSide } from "./undo";

beforeAll(() => setClock(new Date(2025, 2, 5, 9)));
afterAll(() => resetClock());

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T08:00:00.000Z", ...fields };
}

const start: AppState = {
  ...makeDefaultState(),
  onboarding: { name: "Sam" },
  tutorialSeen: true,
  tasks: [
    task("a", { subTasks: [{ id: "s1", title: "Sub", done: false }] }),
    task("b", { status: "done", done: true }),
    task("c", { notes: "Call first" }),
    task("d", { status: "done", done: true }),
  ],
  objectives: [
    { id: "o1", title: "Ship the beta", type: "okr", keyResults: [{ text: "100 users" }] },
    { id: "o2", title: "Run a half marathon", type: "habit" },
  ],
  thoughts: [{ id: "th1", body: "An idea", createdAt: "2025-03-01T08:00:00.000Z" }],
  vantresses: [{ weekStart: "2025-02-24", weekNumber: 9, theme: "Rest", intentions: ["Sleep"] }],
};

let ids = 0;
const nextId = () => `new-${++ids}`;

// Every kind of change the frame makes, including a whole imported document.
const changes: [string, Change][] = [
  ["adding a task", ops.addTask({ title: "New" }, nextId)],
  ["toggling a task", ops.toggleTask("a")],
  ["toggling a sub-task", ops.toggleSubTask("a", "s1")],
  ["deleting a task", ops.deleteTask("c")],
  [
    "editing a task",
    ops.editTask("c", { title: "Call the plumber", notes: undefined, scheduledFor: "someday" }),
  ],
  ["clearing completed tasks", ops.clearCompleted()],
  ["adding a thought", ops.addThought({ body: "Another" }, nextId)],
  ["deleting a thought", ops.deleteThought("th1")],
  ["editing a thought", ops.editThought("th1", "A better idea")],
  ["linking a thought", ops.linkThought("th1", "o1")],
  [
    "saving the weekly chart",
    ops.saveWeeklyChart({ weekStart: "", weekNumber: 0, theme: "Focus", intentions: [] }),
  ],
  [
    "editing, removing and reordering objectives",
    ops.updateObjectives([{ id: "o2", title: "Run a marathon", type: "habit" }]),
  ],
  ["changing a setting", ops.setKanbanEnabled(false)],
  [
    "changing the form style",
    ops.setTaskFormStyle(start.taskFormStyle === "compact" ? "longform" : "compact"),
  ],
  [
    "importing a document",
    () => ({
      ...makeDefaultState(),
      onboarding: { name: "Alex" },
      tasks: [task("b", { title: "Imported b" }), task("z")],
      quotesEnabled: false,
    }),
  ],
];

describe("undo and redo", () => {
  it.each(changes)("undoing %s gives the document back, and redoing gives the change again", (_, change) => {
    const after = change(start);
    const diff = diffDocuments(start, after);
    expect(isEmptyDiff(diff)).toBe(false);
    const undone = restoreSide(diff, "before")(after);
    expect(undone).toEqual(start);
    expect(restoreSide(diff, "after")(undone)).toEqual(after);
  });

  it("puts back only what the undone change touched, keeping another device's edits to other records", () => {
    const after = ops.clearCompleted()(start);
    const diff = diffDocuments(start, after);
    expect(removedCount(diff, "tasks")).toBe(2);
    // Meanwhile another device renamed "a", added a task and a thought, and turned quotes off.
    const elsewhere: AppState = {
      ...after,
      tasks: [task("a", { title: "Renamed elsewhere" }), after.tasks[1]!, task("e")],
      thoughts: [
        ...after.thoughts,
        { id: "th2", body: "From the phone", createdAt: "2025-03-02T08:00:00.000Z" },
      ],
      quotesEnabled: false,
    };
    const undone = restoreSide(diff, "before")(elsewhere);
    expect(undone.tasks.map((t) => [t.id, t.title])).toEqual([
      ["a", "Renamed elsewhere"],
      ["b", "b"],
      ["c", "c"],
      ["d", "d"],
      ["e", "e"],
    ]);
    expect(undone.thoughts.map((t) => t.id)).toEqual(["th1", "th2"]);
    expect(undone.quotesEnabled).toBe(false);
  });

  it("sees no change in a change that gives back equal records, and leaves an absent thought list absent", () => {
    expect(isEmptyDiff(diffDocuments(start, ops.deleteTask("missing")(start)))).toBe(true);
    expect(isEmptyDiff(diffDocuments(start, structuredClone(start)))).toBe(true);
    const withoutThoughts = { ...start } as Partial<AppState>;
    delete withoutThoughts.thoughts;
    const after = ops.toggleTask("a")(withoutThoughts as AppState);
    const undone = restoreSide(diffDocuments(withoutThoughts as AppState, after), "before")(after);
    expect(undone).toEqual(withoutThoughts);
  });

  it("undoes the deletion of a record another device has meanwhile deleted too, once", () => {
    const after = ops.deleteTask("c")(start);
    const diff = diffDocuments(start, after);
    const undone = restoreSide(diff, "before")(restoreSide(diff, "before")(after));
    expect(undone.tasks.filter((t) => t.id === "c")).toHaveLength(1);
  });
});
