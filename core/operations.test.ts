import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "./clock";
import {
  addTask,
  addThought,
  clearCompleted,
  completeOnboarding,
  currentVantress,
  deleteTask,
  deleteThought,
  editTask,
  editThought,
  finishTutorial,
  linkThought,
  nextStatus,
  replayTutorial,
  saveWeeklyChart,
  setGtdEnabled,
  setKanbanEnabled,
  setTaskFormStyle,
  toggleSubTask,
  toggleTask,
  togglesToDone,
  updateObjectives,
} from "./operations";
import { nextOccurrenceId } from "./recurrence";
import { defaultState, makeDefaultState, newRecordId } from "./state";
import type { AppState, Change, Task, WeeklyChart } from "./types";

const local = (y: number, m: number, d: number, h = 9) => new Date(y, m - 1, d, h);

function task(id: string, fields: Partial<Task> = {}): Task {
  return {
    id,
    title: id,
    status: "todo",
    done: false,
    urgency: "low",
    importance: "low",
    createdAt: "2025-03-01T08:00:00.000Z",
    ...fields,
  };
}

function doc(fields: Partial<AppState> = {}): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Ada" }, ...fields };
}

const apply = (state: AppState, ...changes: Change[]) => changes.reduce((d, change) => change(d), state);

beforeEach(() => setClock(local(2025, 3, 5)));
afterEach(resetClock);

describe("status cycle", () => {
  it.each([
    ["todo", true, "in-progress"],
    ["in-progress", true, "done"],
    ["done", true, "todo"],
    ["paused", true, "in-progress"],
    ["todo", false, "done"],
    ["in-progress", false, "done"],
    ["done", false, "todo"],
    ["paused", false, "done"],
  ])("%s with Kanban %s → %s", (status, kanban, next) => {
    expect(nextStatus(status, kanban)).toBe(next);
  });

  it("three presses with Kanban on go in-progress, done, todo; only the second enters done", () => {
    let state = doc({ tasks: [task("a"), task("b")] });
    const trail: [string, boolean, boolean][] = [];
    for (let press = 0; press < 3; press++) {
      const entersDone = togglesToDone(state, "a");
      state = toggleTask("a")(state);
      trail.push([state.tasks[0].status, state.tasks[0].done, entersDone]);
    }
    expect(trail).toEqual([
      ["in-progress", false, false],
      ["done", true, true],
      ["todo", false, false],
    ]);
    expect(state.tasks[1]).toEqual(task("b"));
  });

  it("reads Kanban from the document the change is applied to", () => {
    const state = doc({ tasks: [task("a", { status: "in-progress" })] });
    // Kanban turned off between drawing and toggling: the latest document decides.
    const result = apply(state, setKanbanEnabled(false), toggleTask("a"));
    expect(result.tasks[0]).toMatchObject({ status: "done", done: true });
    expect(togglesToDone(doc({ tasks: [task("a")] }), "missing")).toBe(false);
  });
});

describe("tasks", () => {
  it("addTask appends with status todo, a new id and createdAt now, whatever status it was given", () => {
    setClock(Date.UTC(2025, 2, 4, 9, 15, 2, 318));
    const state = doc({ tasks: [task("a")] });
    const result = addTask(
      { title: "Write #report", tags: ["report"], status: "done", done: true, notes: undefined },
      () => "new1",
    )(state);
    expect(result.tasks).toHaveLength(2);
    expect(result.tasks[1]).toStrictEqual({
      title: "Write #report",
      tags: ["report"],
      status: "todo",
      done: false,
      id: "new1",
      createdAt: "2025-03-04T09:15:02.318Z",
    });
    expect(state.tasks).toHaveLength(1);
  });

  it("editTask lays changes over the task: present replaces, present-without-value removes", () => {
    const state = doc({ tasks: [task("a", { notes: "old", energy: "high", custom: 1 })] });
    const edited = editTask("a", { title: "New", notes: undefined })(state).tasks[0];
    expect(edited).toEqual({ ...task("a", { energy: "high", custom: 1 }), title: "New" });
    expect("notes" in edited).toBe(false);
    expect(editTask("a", { title: "Other" })(state).tasks[0].notes).toBe("old");
  });

  it("editTask keeps the id and createdAt and keeps status and done in step", () => {
    const state = doc({ tasks: [task("a")] });
    const whole = { ...task("a"), id: "other", createdAt: "2030-01-01T00:00:00.000Z", title: "Renamed" };
    expect(editTask("a", whole)(state).tasks[0]).toMatchObject({
      id: "a",
      createdAt: task("a").createdAt,
      title: "Renamed",
    });
    expect(editTask("a", { status: "done", done: true })(state).tasks[0]).toMatchObject({
      status: "done",
      done: true,
    });
    expect(editTask("a", { status: "in-progress" })(state).tasks[0]).toMatchObject({
      status: "in-progress",
      done: false,
    });
    const done = doc({ tasks: [task("a", { status: "done", done: true })] });
    expect(editTask("a", { done: false })(done).tasks[0]).toMatchObject({ status: "todo", done: false });
  });

  it("toggleSubTask flips one sub-task and leaves the task's status", () => {
    const subTasks = [
      { id: "s1", title: "one", done: true },
      { id: "s2", title: "two", done: false },
    ];
    const state = doc({ tasks: [task("a", { subTasks }), task("b")] });
    const result = toggleSubTask("a", "s2")(state);
    expect(result.tasks[0]).toMatchObject({
      status: "todo",
      done: false,
      subTasks: [subTasks[0], { ...subTasks[1], done: true }],
    });
    expect(subTasks[1].done).toBe(false);
    expect("subTasks" in toggleSubTask("b", "s1")(state).tasks[1]).toBe(false);
  });

  it("clearCompleted removes only done tasks; deleteTask removes one", () => {
    const state = doc({
      tasks: [task("a"), task("b", { status: "done", done: true }), task("c", { status: "in-progress" })],
    });
    expect(clearCompleted()(state).tasks.map((t) => t.id)).toEqual(["a", "c"]);
    expect(deleteTask("c")(state).tasks.map((t) => t.id)).toEqual(["a", "b"]);
  });

  it.each<[string, Change]>([
    ["toggleTask", toggleTask("zz")],
    ["toggleSubTask", toggleSubTask("a", "zz")],
    ["editTask", editTask("zz", { title: "x" })],
    ["deleteTask", deleteTask("zz")],
    ["editThought", editThought("zz", "x")],
    ["linkThought", linkThought("zz", "o1")],
    ["deleteThought", deleteThought("zz")],
  ])("%s on an id that names nothing leaves the lists as they are", (_name, change) => {
    const state = doc({
      tasks: [task("a", { subTasks: [] })],
      thoughts: [{ id: "t", body: "b", createdAt: "x" }],
    });
    const result = change(state);
    expect(result).not.toBe(state);
    expect(result).toEqual(state);
  });
});

describe("repeating tasks", () => {
  const rent = () =>
    task("rent", {
      title: "Pay rent #home",
      tags: ["home"],
      scheduledFor: "2025-03-01",
      linkedObjectiveId: "o1",
      urgency: "high",
      notes: "Standing order?",
      subTasks: [{ id: "s1", title: "Check balance", done: true }],
      repeat: { unit: "month", monthDay: 1 },
      colour: "teal",
    });
  const nextId = nextOccurrenceId("rent");
  const complete = (id = "rent") => editTask(id, { status: "done" });
  const reopen = (id = "rent") => editTask(id, { status: "todo" });
  const idsOf = (state: AppState) => state.tasks.map((t) => t.id);

  it("completing an occurrence adds the next one and moves the rule to it", () => {
    const state = apply(doc({ tasks: [rent()] }), complete());
    expect(idsOf(state)).toEqual(["rent", nextId]);
    expect(state.tasks[1]).toEqual({
      ...rent(),
      id: nextId,
      scheduledFor: "2025-04-01",
      subTasks: [{ id: "s1", title: "Check balance", done: false }],
      createdAt: local(2025, 3, 5).toISOString(),
    });
  });

  it("the status cycle completes it too, with Kanban on and off", () => {
    const kanban = apply(doc({ tasks: [rent()] }), toggleTask("rent"), toggleTask("rent"));
    expect(idsOf(kanban)).toEqual(["rent", nextId]);
    const direct = apply(doc({ tasks: [rent()], kanbanEnabled: false }), toggleTask("rent"));
    expect(idsOf(direct)).toEqual(["rent", nextId]);
  });

  it("toggled back and forth, there is one next occurrence while it is done and none while it is not", () => {
    let state = doc({ tasks: [rent()], kanbanEnabled: false });
    for (let round = 0; round < 3; round++) {
      state = toggleTask("rent")(state);
      expect(idsOf(state)).toEqual(["rent", nextId]);
      state = toggleTask("rent")(state);
      expect(idsOf(state)).toEqual(["rent"]);
      expect(state.tasks[0].repeat).toEqual(rent().repeat);
    }
  });

  it("taking back a completion keeps a next occurrence someone worked on; the series goes on from it alone", () => {
    let state = apply(
      doc({ tasks: [rent()] }),
      complete(),
      editTask(nextId, { notes: "Paid by card" }),
      reopen(),
    );
    expect(idsOf(state)).toEqual(["rent", nextId]);
    expect(state.tasks[0].repeat).toBeUndefined();
    state = complete()(state);
    expect(idsOf(state)).toEqual(["rent", nextId]);
  });

  it("two devices completing the same task create the same record, and a merged document gets no second one", () => {
    const shared = doc({ tasks: [rent()] });
    const first = complete()(shared);
    setClock(local(2025, 3, 6));
    const second = complete()(shared);
    expect(first.tasks[1].id).toBe(second.tasks[1].id);
    // A per-record merge keyed by id keeps one record per id.
    const merged = doc({
      tasks: [...new Map([...first.tasks, ...second.tasks].map((t) => [t.id, t])).values()],
    });
    expect(idsOf(merged)).toEqual(["rent", nextId]);
    // The completion arriving again (re-applied after a merge) adds nothing.
    const again = complete()({
      ...merged,
      tasks: [{ ...merged.tasks[0], status: "todo", done: false }, merged.tasks[1]],
    });
    expect(idsOf(again)).toEqual(["rent", nextId]);
  });

  it.each<[string, Partial<Task>]>([
    ["a task without a rule", { repeat: undefined }],
    ["a rule this release cannot follow", { repeat: { unit: "fortnight" } }],
    ["the last of a counted series", { repeat: { unit: "day", count: 2, index: 2 } }],
  ])("%s adds nothing when completed", (_name, fields) => {
    const state = apply(doc({ tasks: [{ ...rent(), ...fields }] }), complete());
    expect(idsOf(state)).toEqual(["rent"]);
    expect(state.tasks[0].status).toBe("done");
  });
});

describe("thoughts", () => {
  it("add, edit, link, unlink and delete; an absent list counts as empty", () => {
    setClock(Date.UTC(2025, 2, 4, 9, 15, 2, 318));
    const state = { ...doc(), thoughts: undefined } as unknown as AppState;
    const ids = ["t1", "t2"];
    const added = apply(
      state,
      addThought({ body: "Idea" }, () => ids.shift()!),
      addThought({ body: "Other", linkedObjectiveId: "o1" }, () => ids.shift()!),
    );
    expect(added.thoughts).toEqual([
      { body: "Idea", id: "t1", createdAt: "2025-03-04T09:15:02.318Z" },
      { body: "Other", linkedObjectiveId: "o1", id: "t2", createdAt: "2025-03-04T09:15:02.318Z" },
    ]);
    const changed = apply(
      added,
      editThought("t1", "Better idea"),
      linkThought("t1", "o2"),
      linkThought("t2"),
    );
    expect(changed.thoughts.map((t) => [t.body, t.linkedObjectiveId])).toEqual([
      ["Better idea", "o2"],
      ["Other", undefined],
    ]);
    expect("linkedObjectiveId" in changed.thoughts[1]).toBe(false);
    expect(deleteThought("t1")(changed).thoughts.map((t) => t.id)).toEqual(["t2"]);
  });
});

describe("weekly chart save", () => {
  const chart = (weekStart: string, theme: string, extra: Partial<WeeklyChart> = {}): WeeklyChart => ({
    weekStart,
    weekNumber: 0,
    theme,
    intentions: ["", "", ""],
    ...extra,
  });

  it("stamps this week's Sunday and today's ISO week, replacing the week's record in place", () => {
    const state = doc({
      vantresses: [
        chart("2025-02-23", "old week"),
        chart("2025-03-02", "first"),
        chart("2025-02-16", "older"),
      ],
    });
    setClock(local(2025, 3, 2, 20)); // Sunday: the ISO week that ends today
    const sunday = saveWeeklyChart(chart("1999-01-01", "Focus", { weekNumber: 77 }))(state);
    expect(sunday.vantresses.map((c) => [c.weekStart, c.weekNumber, c.theme])).toEqual([
      ["2025-02-23", 0, "old week"],
      ["2025-03-02", 9, "Focus"],
      ["2025-02-16", 0, "older"],
    ]);
    setClock(local(2025, 3, 3, 8)); // Monday: same week, next ISO week
    const monday = saveWeeklyChart(chart("2025-03-02", "Focus more"))(sunday);
    expect(monday.vantresses[1]).toEqual(chart("2025-03-02", "Focus more", { weekNumber: 10 }));
    expect(currentVantress(monday)?.theme).toBe("Focus more");
  });

  it("replaces every record of the week and appends when there is none", () => {
    setClock(local(2025, 3, 5));
    const twice = doc({ vantresses: [chart("2025-03-02", "a"), chart("2025-03-02", "b")] });
    expect(saveWeeklyChart(chart("", "c"))(twice).vantresses.map((c) => c.theme)).toEqual(["c", "c"]);
    expect(saveWeeklyChart(chart("", "c"))(doc()).vantresses).toEqual([
      chart("2025-03-02", "c", { weekNumber: 10 }),
    ]);
  });

  it("52 becomes 1 at the turn of an ISO year", () => {
    setClock(local(2024, 12, 29));
    const sunday = saveWeeklyChart(chart("", "t"))(doc());
    setClock(local(2024, 12, 30));
    const monday = saveWeeklyChart(chart("", "t"))(sunday);
    expect([
      sunday.vantresses[0].weekNumber,
      monday.vantresses[0].weekNumber,
      monday.vantresses.length,
    ]).toEqual([52, 1, 1]);
  });

  it("currentVantress is none until this week is saved", () => {
    setClock(local(2025, 3, 9));
    expect(currentVantress(doc({ vantresses: [chart("2025-03-02", "last week")] }))).toBeUndefined();
  });
});

describe("settings, tutorial and onboarding", () => {
  it("setters take the value rather than flipping it", () => {
    const state = doc({ gtdEnabled: false });
    expect(apply(state, setGtdEnabled(false)).gtdEnabled).toBe(false);
    expect(apply(state, setGtdEnabled(true), setTaskFormStyle("longform"), replayTutorial())).toMatchObject({
      gtdEnabled: true,
      taskFormStyle: "longform",
      tutorialSeen: false,
    });
    expect(finishTutorial()(state).tutorialSeen).toBe(true);
    expect(
      updateObjectives([{ id: "o", title: "T", type: "okr", keyResults: [] }])(state).objectives,
    ).toHaveLength(1);
  });

  it("completing onboarding gives the default document with only the name, whatever was loaded", () => {
    const result = completeOnboarding({ name: "Ada" })(
      doc({ onboarding: null, tasks: [task("a")], extra: 1 }),
    );
    expect(result).toEqual({ ...defaultState, onboarding: { name: "Ada" } });
    expect(Object.keys(result)[0]).toBe("onboarding");
  });
});

describe("state helpers", () => {
  it("defaultState cannot be changed by a careless caller", () => {
    expect(() => (defaultState.tasks as Task[]).push(task("x"))).toThrow();
    expect(makeDefaultState().tasks).not.toBe(makeDefaultState().tasks);
  });

  it.each([
    [0.5, "i"],
    [0.25, "9"],
  ])("newRecordId writes %s in base 36 without 0.", (draw, id) => {
    expect(newRecordId(() => draw)).toBe(id);
  });

  it("newRecordId never returns an empty id", () => {
    expect(newRecordId(() => 0)).toMatch(/^[0-9a-z]+$/);
  });
});
