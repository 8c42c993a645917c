import { isDeepStrictEqual } from "node:util";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { mergeDocuments, type MergeConflict } from "./merge";
import { normalizeState } from "./normalize";
import {
  addTask,
  addThought,
  clearCompleted,
  deleteTask,
  deleteThought,
  editTask,
  editThought,
  linkThought,
  setKanbanEnabled,
  setTaskFormStyle,
  toggleSubTask,
  toggleTask,
  updateObjectives,
} from "./operations";
import { makeDefaultState } from "./state";
import type {
  AppState,
  Level,
  Objective,
  ObjectiveType,
  SubTask,
  Task,
  TaskFormStyle,
  TaskStatus,
  Thought,
  WeeklyChart,
} from "./types";

function task(id: string, fields: Partial<Task> = {}): Task {
  return {
    id,
    title: `Task ${id}`,
    status: "todo",
    done: false,
    urgency: "low",
    importance: "low",
    tags: [],
    createdAt: "2025-03-01T08:00:00.000Z",
    ...fields,
  };
}

const sub = (id: string, done = false, title = `Step ${id}`): SubTask => ({ id, title, done });
const thought = (id: string, body = `Thought ${id}`): Thought => ({
  id,
  body,
  createdAt: "2025-03-01T08:00:00.000Z",
});
const week = (weekStart: string, fields: Partial<WeeklyChart> = {}): WeeklyChart => ({
  weekStart,
  weekNumber: 10,
  theme: "",
  intentions: ["", "", ""],
  ...fields,
});
const okr = (id: string, fields: Partial<Objective> = {}): Objective => ({
  id,
  title: `Objective ${id}`,
  type: "okr",
  keyResults: [{ text: "Run 10 km" }],
  ...fields,
});

/** A named user's document with the default settings and the given fields. */
function doc(fields: Partial<AppState> = {}): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true, ...fields };
}

type Case = {
  rule: string;
  base: AppState;
  local: AppState;
  remote: AppState;
  merged: AppState;
  conflicts?: MergeConflict[];
};

const cases: Case[] = [
  {
    rule: "a task changed on this device only takes this device's version",
    base: doc({ tasks: [task("a"), task("b")] }),
    local: doc({ tasks: [task("a", { title: "Call mum" }), task("b")] }),
    remote: doc({ tasks: [task("a"), task("b")] }),
    merged: doc({ tasks: [task("a", { title: "Call mum" }), task("b")] }),
  },
  {
    rule: "a task changed in the row only takes the row's version",
    base: doc({ tasks: [task("a"), task("b")] }),
    local: doc({ tasks: [task("a"), task("b")] }),
    remote: doc({ tasks: [task("a"), task("b", { notes: "Before noon" })] }),
    merged: doc({ tasks: [task("a"), task("b", { notes: "Before noon" })] }),
  },
  {
    rule: "different fields of one task changed on both sides are both kept",
    base: doc({ tasks: [task("a", { notes: "old" })] }),
    local: doc({ tasks: [task("a", { title: "Call mum", scheduledFor: "2025-03-05", notes: "old" })] }),
    remote: doc({ tasks: [task("a", { energy: "high" })] }),
    merged: doc({ tasks: [task("a", { title: "Call mum", scheduledFor: "2025-03-05", energy: "high" })] }),
  },
  {
    rule: "a field removed on one side and changed on the other takes the row's version",
    base: doc({ tasks: [task("a", { notes: "old", scheduledFor: "someday" })] }),
    local: doc({ tasks: [task("a", { scheduledFor: "2025-03-05" })] }),
    remote: doc({ tasks: [task("a", { notes: "new", scheduledFor: "someday" })] }),
    merged: doc({ tasks: [task("a", { notes: "new", scheduledFor: "2025-03-05" })] }),
    conflicts: [{ record: "task:a", field: "notes" }],
  },
  {
    rule: "one field changed differently on both sides takes the row's value and is reported",
    base: doc({ tasks: [task("a")] }),
    local: doc({ tasks: [task("a", { title: "Mine", urgency: "high" })] }),
    remote: doc({ tasks: [task("a", { title: "Theirs" })] }),
    merged: doc({ tasks: [task("a", { title: "Theirs", urgency: "high" })] }),
    conflicts: [{ record: "task:a", field: "title" }],
  },
  {
    rule: "the same change on both sides is no conflict",
    base: doc({ tasks: [task("a")], kanbanEnabled: true }),
    local: doc({ tasks: [task("a", { title: "Same" })], kanbanEnabled: false }),
    remote: doc({ tasks: [task("a", { title: "Same" })], kanbanEnabled: false }),
    merged: doc({ tasks: [task("a", { title: "Same" })], kanbanEnabled: false }),
  },
  {
    rule: "records added on both sides are kept, the row's order first and this device's after",
    base: doc({ tasks: [task("a")], thoughts: [thought("h")] }),
    local: doc({ tasks: [task("a"), task("l1"), task("l2")], thoughts: [thought("h"), thought("lh")] }),
    remote: doc({ tasks: [task("a"), task("r1")], thoughts: [thought("rh"), thought("h")] }),
    merged: doc({
      tasks: [task("a"), task("r1"), task("l1"), task("l2")],
      thoughts: [thought("rh"), thought("h"), thought("lh")],
    }),
  },
  {
    rule: "a record deleted on one side and untouched on the other is gone",
    base: doc({ tasks: [task("a"), task("b"), task("c")] }),
    local: doc({ tasks: [task("a"), task("c")] }),
    remote: doc({ tasks: [task("a"), task("b")] }),
    merged: doc({ tasks: [task("a")] }),
  },
  {
    rule: "an edit in the row beats a delete on this device",
    base: doc({ tasks: [task("a"), task("b")] }),
    local: doc({ tasks: [task("a")] }),
    remote: doc({ tasks: [task("a"), task("b", { title: "Edited" })] }),
    merged: doc({ tasks: [task("a"), task("b", { title: "Edited" })] }),
  },
  {
    rule: "an edit on this device beats a delete in the row and keeps its place",
    base: doc({ tasks: [task("a"), task("b"), task("c")] }),
    local: doc({ tasks: [task("a"), task("b", { title: "Edited" }), task("c"), task("l")] }),
    remote: doc({ tasks: [task("a"), task("c"), task("r")] }),
    merged: doc({ tasks: [task("a"), task("b", { title: "Edited" }), task("c"), task("r"), task("l")] }),
  },
  {
    rule: "records each side deleted while the other changed them stay in the base order",
    base: doc({ tasks: [task("a"), task("b")] }),
    local: doc({ tasks: [task("b", { notes: "Mine" }), task("l")] }),
    remote: doc({ tasks: [task("a", { notes: "Theirs" })] }),
    merged: doc({ tasks: [task("a", { notes: "Theirs" }), task("b", { notes: "Mine" }), task("l")] }),
  },
  {
    rule: "records that share an id meet their namesakes by order of occurrence",
    base: doc({ tasks: [task("a"), task("a", { title: "Second" })], vantresses: [week("2025-03-02")] }),
    local: doc({
      tasks: [task("a"), task("a", { title: "Mine", notes: "Mine" })],
      vantresses: [week("2025-03-02"), week("2025-03-02", { theme: "Twin" })],
    }),
    remote: doc({ tasks: [task("a", { urgency: "high" }), task("a", { title: "Theirs" })], vantresses: [] }),
    merged: doc({
      tasks: [task("a", { urgency: "high" }), task("a", { title: "Theirs", notes: "Mine" })],
      vantresses: [week("2025-03-02", { theme: "Twin" })],
    }),
    conflicts: [{ record: "task:a", field: "title" }],
  },
  {
    rule: "status and done move together: a status changed on one side brings its done",
    base: doc({ tasks: [task("a")] }),
    local: doc({ tasks: [task("a", { status: "done", done: true })] }),
    remote: doc({ tasks: [task("a", { title: "Renamed" })] }),
    merged: doc({ tasks: [task("a", { title: "Renamed", status: "done", done: true })] }),
  },
  {
    rule: "status and done changed differently on both sides take the row's pair",
    base: doc({ tasks: [task("a", { status: "in-progress" })] }),
    local: doc({ tasks: [task("a", { status: "done", done: true })] }),
    remote: doc({ tasks: [task("a", { status: "todo" })] }),
    merged: doc({ tasks: [task("a", { status: "todo" })] }),
    conflicts: [{ record: "task:a", field: "status" }],
  },
  {
    rule: "sub-tasks merge by id inside their task",
    base: doc({ tasks: [task("a", { subTasks: [sub("s1"), sub("s2"), sub("s3")] })] }),
    local: doc({ tasks: [task("a", { subTasks: [sub("s1", true), sub("s2"), sub("s3"), sub("s4")] })] }),
    remote: doc({ tasks: [task("a", { subTasks: [sub("s1"), sub("s2", true), sub("s5")] })] }),
    merged: doc({
      tasks: [task("a", { subTasks: [sub("s1", true), sub("s2", true), sub("s5"), sub("s4")] })],
    }),
  },
  {
    rule: "a sub-task renamed differently on both sides is reported under its task",
    base: doc({ tasks: [task("a", { subTasks: [sub("s1")] })] }),
    local: doc({ tasks: [task("a", { subTasks: [sub("s1", false, "Mine")] })] }),
    remote: doc({ tasks: [task("a", { subTasks: [sub("s1", true, "Theirs")] })] }),
    merged: doc({ tasks: [task("a", { subTasks: [sub("s1", true, "Theirs")] })] }),
    conflicts: [{ record: "task:a/subtask:s1", field: "title" }],
  },
  {
    rule: "sub-tasks added on both sides to a task that had none are all kept",
    base: doc({ tasks: [task("a")] }),
    local: doc({ tasks: [task("a", { subTasks: [sub("l")] })] }),
    remote: doc({ tasks: [task("a", { subTasks: [sub("r")] })] }),
    merged: doc({ tasks: [task("a", { subTasks: [sub("r"), sub("l")] })] }),
  },
  {
    rule: "tags are one field: both sides' lists are not mixed",
    base: doc({ tasks: [task("a", { tags: ["x"] })] }),
    local: doc({ tasks: [task("a", { tags: ["x", "home"] })] }),
    remote: doc({ tasks: [task("a", { tags: ["work"] })] }),
    merged: doc({ tasks: [task("a", { tags: ["work"] })] }),
    conflicts: [{ record: "task:a", field: "tags" }],
  },
  {
    rule: "weekly charts merge by week start, intentions as one field",
    base: doc({ vantresses: [week("2025-03-02", { theme: "Focus" })] }),
    local: doc({
      vantresses: [week("2025-03-02", { theme: "Rest", intentions: ["Walk", "", ""] }), week("2025-03-09")],
    }),
    remote: doc({
      vantresses: [week("2025-03-02", { theme: "Focus", intentions: ["Read", "", ""], review: "Good" })],
    }),
    merged: doc({
      vantresses: [
        week("2025-03-02", { theme: "Rest", intentions: ["Read", "", ""], review: "Good" }),
        week("2025-03-09"),
      ],
    }),
    conflicts: [{ record: "week:2025-03-02", field: "intentions" }],
  },
  {
    rule: "a week saved on both sides for the first time is merged field by field",
    base: doc(),
    local: doc({ vantresses: [week("2025-03-09", { theme: "Mine", weekNumber: 11 })] }),
    remote: doc({ vantresses: [week("2025-03-09", { theme: "Theirs", weekNumber: 11, review: "Ok" })] }),
    merged: doc({ vantresses: [week("2025-03-09", { theme: "Theirs", weekNumber: 11, review: "Ok" })] }),
    conflicts: [{ record: "week:2025-03-09", field: "theme" }],
  },
  {
    rule: "an objective's new type comes with its list while the other side edits another field",
    base: doc({ objectives: [okr("o")] }),
    local: doc({ objectives: [{ id: "o", title: "Objective o", type: "project", milestones: [] }] }),
    remote: doc({ objectives: [okr("o", { endDate: "2025-06-30" })] }),
    merged: doc({
      objectives: [{ id: "o", title: "Objective o", type: "project", milestones: [], endDate: "2025-06-30" }],
    }),
  },
  {
    rule: "a new type on one side against an edited list on the other keeps the row's type and list",
    base: doc({ objectives: [okr("o")] }),
    local: doc({
      objectives: [{ id: "o", title: "Objective o", type: "habit", habit: { frequency: "daily" } }],
    }),
    remote: doc({ objectives: [okr("o", { keyResults: [{ text: "Run 20 km" }] })] }),
    merged: doc({ objectives: [okr("o", { keyResults: [{ text: "Run 20 km" }] })] }),
    conflicts: [{ record: "objective:o", field: "type" }],
  },
  {
    rule: "settings merge key by key",
    base: doc(),
    local: doc({ kanbanEnabled: false, quotesEnabled: false }),
    remote: doc({ thoughtsEnabled: true, quotesEnabled: false, taskFormStyle: "longform" }),
    merged: doc({
      kanbanEnabled: false,
      thoughtsEnabled: true,
      quotesEnabled: false,
      taskFormStyle: "longform",
    }),
  },
  {
    rule: "one top-level key changed differently on both sides takes the row's value",
    base: doc({ layout: "grid" }),
    local: doc({ layout: "list", tutorialSeen: false }),
    remote: doc({ layout: "board", gtdEnabled: false }),
    merged: doc({ layout: "board", gtdEnabled: false, tutorialSeen: false }),
    conflicts: [{ record: "document", field: "layout" }],
  },
  {
    rule: "unknown keys at the top and inside records are merged like known ones",
    base: doc({ tasks: [task("a", { colour: "red" })], vantress: { theme: "old" }, extra: 1 }),
    local: doc({ tasks: [task("a", { colour: "blue" })], vantress: { theme: "old" }, added: true }),
    remote: doc({
      tasks: [task("a", { title: "Renamed", colour: "red", pin: 1 })],
      vantress: { theme: "new" },
    }),
    merged: doc({
      tasks: [task("a", { title: "Renamed", colour: "blue", pin: 1 })],
      vantress: { theme: "new" },
      added: true,
    }),
  },
  {
    rule: "onboarding is one field",
    base: doc({ onboarding: { name: "Ada" } }),
    local: doc({ onboarding: { name: "Ann" } }),
    remote: doc({ onboarding: { name: "Ada", pace: "quick" } }),
    merged: doc({ onboarding: { name: "Ada", pace: "quick" } }),
    conflicts: [{ record: "document", field: "onboarding" }],
  },
  {
    rule: "a reset on this device deletes every record the row did not change meanwhile",
    base: doc({ tasks: [task("a"), task("b")], thoughts: [thought("h")], kanbanEnabled: false }),
    local: makeDefaultState(),
    remote: doc({
      tasks: [task("a"), task("b", { title: "Edited" }), task("r")],
      thoughts: [thought("h")],
      kanbanEnabled: false,
    }),
    merged: { ...makeDefaultState(), tasks: [task("b", { title: "Edited" }), task("r")] },
  },
  {
    rule: "a reset in the row keeps only what this device changed or added since",
    base: doc({ tasks: [task("a"), task("b")], vantresses: [week("2025-03-02")] }),
    local: doc({
      tasks: [task("a", { notes: "Mine" }), task("b"), task("l")],
      vantresses: [week("2025-03-02")],
    }),
    remote: makeDefaultState(),
    merged: { ...makeDefaultState(), tasks: [task("a", { notes: "Mine" }), task("l")] },
  },
];

describe("mergeDocuments", () => {
  // A loop rather than it.each: its "$rule" titles are cut short in reports.
  for (const { rule, base, local, remote, merged, conflicts = [] } of cases) {
    it(rule, () => {
      // Every side as it arrives from storage or the network: parsed, sharing no objects.
      const copy = (value: AppState) => JSON.parse(JSON.stringify(value)) as AppState;
      const result = mergeDocuments(copy(base), copy(local), copy(remote));
      expect(result.doc).toEqual(merged);
      expect(result.conflicts).toEqual(conflicts);
      expect(normalizeState(result.doc)).toEqual(result.doc);
    });
  }

  it("reports nothing when only one side changed, whatever the values", () => {
    const base = doc({ tasks: [task("a")] });
    const local = doc({ tasks: [task("a", { title: "Mine", status: "done", done: true })] });
    expect(mergeDocuments(base, local, base)).toEqual({ doc: local, conflicts: [] });
    expect(mergeDocuments(base, base, local)).toEqual({ doc: local, conflicts: [] });
  });

  it("keeps the row's objects for everything this device did not change", () => {
    const base = doc({ tasks: [task("a"), task("b")], thoughts: [thought("h")] });
    const parse = () => JSON.parse(JSON.stringify(base)) as AppState;
    const remote = parse();
    remote.tasks[1] = task("b", { title: "Theirs" });
    const local = parse();
    local.thoughts[0] = thought("h", "Mine");

    const { doc: merged } = mergeDocuments(parse(), local, remote);
    expect(merged.tasks).toBe(remote.tasks);
    expect(merged.thoughts[0]).toBe(local.thoughts[0]);
    expect(merged.vantresses).toBe(remote.vantresses);
    // Nothing left from this device: the row's document itself.
    expect(mergeDocuments(parse(), parse(), remote).doc).toBe(remote);
  });

  it("keeps every record of a large document merged into another without a common base", () => {
    // More additions than the engine takes as arguments to one call.
    const thoughts = Array.from({ length: 160_000 }, (_, i) => ({
      id: `l${i}`,
      body: "Idea",
      createdAt: "",
    }));
    const local = doc({ thoughts });
    const remote = doc({ thoughts: [thought("r")] });
    const { doc: merged, conflicts } = mergeDocuments(makeDefaultState(), local, remote);
    expect(conflicts).toEqual([]);
    expect(merged.thoughts).toHaveLength(160_001);
    expect(merged.thoughts[1]).toBe(thoughts[0]);
    // Generous: this bounds a hung run on a busy shared machine, it is not a speed check.
  }, 20_000);

  it("gives a side's list as it is when the other side left it as the base had it, order included", () => {
    const week = (weekStart: string, theme = "") => ({
      weekStart,
      weekNumber: 10,
      theme,
      intentions: ["", "", ""],
    });
    const base = { ...makeDefaultState(), vantresses: [week("2025-03-09")] };
    // Taken out and put back after another week: same records, another order.
    const local = { ...base, vantresses: [week("2025-03-02"), week("2025-03-09", "Focus")] };
    const remote = JSON.parse(JSON.stringify(base)) as AppState;
    expect(mergeDocuments(base, local, remote).doc.vantresses).toEqual(local.vantresses);
    expect(mergeDocuments(base, remote, local).doc.vantresses).toEqual(local.vantresses);
  });

  it("keeps a parsed __proto__ key as a plain field", () => {
    const base = JSON.parse('{"tasks":[{"id":"a","title":"A","status":"todo","done":false}]}') as AppState;
    const local = JSON.parse(
      '{"tasks":[{"id":"a","title":"Mine","status":"todo","done":false,"__proto__":{"polluted":1}}]}',
    ) as AppState;
    const remote = JSON.parse('{"tasks":[{"id":"a","title":"A","status":"done","done":true}]}') as AppState;

    const merged = mergeDocuments(base, local, remote).doc.tasks[0];
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    expect(Object.prototype.hasOwnProperty.call(merged, "__proto__")).toBe(true);
    expect({ ...merged, __proto__: undefined }).toMatchObject({ title: "Mine", status: "done", done: true });
  });

  it("never throws: what cannot be walked gives the row's document and a conflict over all of it", () => {
    const nested = (depth: number) => {
      const outer: unknown[] = [];
      let inner = outer;
      for (let i = 0; i < depth; i++) inner = (inner[0] = []) as unknown[];
      return outer;
    };
    // Too deep to compare without running out of stack.
    const base = doc({ tasks: [task("a", { deep: nested(200_000) })] });
    const remote = doc({ tasks: [task("a", { deep: nested(200_000) })] });
    const local = doc({ tasks: [task("a", { title: "Mine", deep: nested(200_000) })] });
    const whole = [{ record: "document", field: "*" }];
    // Compared by identity: a deep comparison here would run out of stack too.
    const cases: [AppState, AppState, AppState][] = [
      [local, remote, remote],
      [null as unknown as AppState, remote, remote],
      [local, null as unknown as AppState, local],
    ];
    for (const [mine, theirs, expected] of cases) {
      const result = mergeDocuments(base, mine, theirs);
      expect(result.doc === expected).toBe(true);
      expect(result.conflicts).toEqual(whole);
    }
  });
});

// ---- Random documents edited on two sides ----

const titles = ["Call mum", "Pay rent #home", "Write #work report", "Run"];
const dates = ["2025-03-02", "2025-03-09", "2025-03-16"];
const level = fc.constantFrom<Level>("high", "low");
const optional = <T>(value: fc.Arbitrary<T>) => fc.option(value, { nil: undefined });

/** A record with the optional fields that came out undefined left out, as stored. */
function compact<T extends object>(record: T): T {
  for (const key of Object.keys(record) as (keyof T)[]) if (record[key] === undefined) delete record[key];
  return record;
}

const subTaskArb = fc.record({
  id: fc.constantFrom("s1", "s2", "s3"),
  title: fc.constantFrom("Step", "Other step"),
  done: fc.boolean(),
});
const taskArb = fc
  .record({
    id: fc.constantFrom("t1", "t2", "t3", "t4", "t5"),
    title: fc.constantFrom(...titles),
    status: fc.constantFrom<TaskStatus>("todo", "in-progress", "done"),
    urgency: level,
    importance: level,
    scheduledFor: optional(fc.constantFrom("someday", ...dates)),
    notes: optional(fc.constantFrom("Soon", "Later")),
    subTasks: optional(fc.uniqueArray(subTaskArb, { selector: (s) => s.id, maxLength: 3 })),
    pin: optional(fc.integer({ min: 0, max: 2 })),
  })
  .map((fields): Task =>
    compact({ ...fields, done: fields.status === "done", tags: [], createdAt: "2025-03-01T08:00:00.000Z" }),
  );
const thoughtArb = fc
  .record({
    id: fc.constantFrom("h1", "h2", "h3"),
    body: fc.constantFrom("Idea", "Question"),
    linkedObjectiveId: optional(fc.constantFrom("o1", "o2")),
  })
  .map((fields): Thought => compact({ ...fields, createdAt: "2025-03-01T08:00:00.000Z" }));

function objectiveOfType(id: string, title: string, type: ObjectiveType, item = "Ship"): Objective {
  if (type === "okr") return { id, title, type, keyResults: [{ text: item }] };
  if (type === "project") return { id, title, type, milestones: [{ text: item, done: false }] };
  return { id, title, type, habit: { frequency: "daily", definition: item } };
}
const objectiveType = fc.constantFrom<ObjectiveType>("okr", "project", "habit");
const objectiveArb = fc
  .tuple(fc.constantFrom("o1", "o2", "o3"), fc.constantFrom("Read", "Run"), objectiveType)
  .map(([id, title, type]) => objectiveOfType(id, title, type));
const weekArb = fc
  .record({ weekStart: fc.constantFrom(...dates), theme: fc.constantFrom("", "Focus") })
  .map((fields): WeeklyChart => ({ ...fields, weekNumber: 10, intentions: ["", "", ""] }));

const documentArb = fc
  .record({
    tasks: fc.uniqueArray(taskArb, { selector: (t) => t.id, maxLength: 5 }),
    thoughts: fc.uniqueArray(thoughtArb, { selector: (t) => t.id, maxLength: 3 }),
    objectives: fc.uniqueArray(objectiveArb, { selector: (o) => o.id, maxLength: 3 }),
    vantresses: fc.uniqueArray(weekArb, { selector: (w) => w.weekStart, maxLength: 2 }),
    kanbanEnabled: fc.boolean(),
    taskFormStyle: fc.constantFrom<TaskFormStyle>("compact", "longform"),
    extra: optional(fc.constantFrom("a", "b")),
  })
  // Through JSON like every stored document: plain objects, no undefined fields.
  .map((fields) => JSON.parse(JSON.stringify(doc(fields))) as AppState);

/** One user action, as the planner's operations make it; `at` picks a record of the document. */
type Edit = { kind: number; at: number; pick: number };
const editArb = fc.record({ kind: fc.nat(23), at: fc.nat(9), pick: fc.nat(9) });

function applyEdit(state: AppState, edit: Edit, newId: () => string): AppState {
  const { at, pick } = edit;
  const taskId = state.tasks.length > 0 ? state.tasks[at % state.tasks.length].id : "none";
  const thoughtId = state.thoughts.length > 0 ? state.thoughts[at % state.thoughts.length].id : "none";
  const choose = <T>(values: readonly T[]) => values[pick % values.length];
  const editObjective = (update: (objective: Objective) => Objective | undefined) => {
    const index = at % Math.max(1, state.objectives.length);
    const objectives = state.objectives.flatMap((objective, i) =>
      i === index ? (update(objective) ?? []) : [objective],
    );
    return updateObjectives(objectives)(state);
  };
  switch (edit.kind) {
    case 0:
      return addTask({ title: choose(titles), urgency: "low", importance: "high", tags: [] }, newId)(state);
    case 1:
      return toggleTask(taskId)(state);
    case 2:
      return editTask(taskId, { title: choose(titles) })(state);
    case 3:
      return editTask(taskId, { notes: choose(["Soon", "Later", undefined]) })(state);
    case 4:
      return editTask(taskId, { scheduledFor: choose(["someday", undefined, ...dates]) })(state);
    case 5:
      return editTask(taskId, { status: choose<TaskStatus>(["todo", "in-progress", "done"]) })(state);
    case 6: {
      const task = state.tasks.find((t) => t.id === taskId);
      return editTask(taskId, {
        subTasks: [...(task?.subTasks ?? []), { id: newId(), title: "New", done: false }],
      })(state);
    }
    case 7: {
      const subTasks = state.tasks.find((t) => t.id === taskId)?.subTasks ?? [];
      return subTasks.length > 0 ? toggleSubTask(taskId, choose(subTasks).id)(state) : state;
    }
    case 8: {
      const subTasks = state.tasks.find((t) => t.id === taskId)?.subTasks ?? [];
      const removed = subTasks.length > 0 ? choose(subTasks).id : "";
      return editTask(taskId, { subTasks: subTasks.filter((s) => s.id !== removed) })(state);
    }
    case 9:
      return editTask(taskId, {
        tags: choose([[], ["home"], ["work", "home"]]),
        pin: choose([1, 2, undefined]),
      })(state);
    case 10:
      return deleteTask(taskId)(state);
    case 11:
      return pick === 0
        ? clearCompleted()(state)
        : editTask(taskId, { urgency: choose<Level>(["high", "low"]) })(state);
    case 12:
      return addThought({ body: choose(["Idea", "New idea"]) }, newId)(state);
    case 13:
      return editThought(thoughtId, choose(["Idea", "Question", "Answer"]))(state);
    case 14:
      return linkThought(thoughtId, choose(["o1", "o2", null]))(state);
    case 15:
      return deleteThought(thoughtId)(state);
    case 16:
      return editObjective((o) => ({ ...o, title: choose(["Read", "Run", "Rest"]) }));
    case 17:
      return editObjective((o) =>
        objectiveOfType(o.id, o.title, choose<ObjectiveType>(["okr", "project", "habit"])),
      );
    case 18:
      return editObjective((o) => objectiveOfType(o.id, o.title, o.type, choose(["Ship", "Launch", "Walk"])));
    case 19:
      return pick < 5
        ? editObjective(() => undefined)
        : updateObjectives([...state.objectives, objectiveOfType(newId(), "New", "okr")])(state);
    case 20: {
      const saved = {
        weekStart: choose(dates),
        weekNumber: 10,
        theme: choose(["", "Focus", "Rest"]),
        intentions: ["", "", ""],
      };
      const exists = state.vantresses.some((w) => w.weekStart === saved.weekStart);
      const vantresses = exists
        ? state.vantresses.map((w) => (w.weekStart === saved.weekStart ? { ...w, theme: saved.theme } : w))
        : [...state.vantresses, saved];
      return { ...state, vantresses };
    }
    case 21:
      return pick < 5
        ? setKanbanEnabled(pick % 2 === 0)(state)
        : setTaskFormStyle(choose<TaskFormStyle>(["compact", "longform"]))(state);
    case 22:
      return compact({ ...state, extra: choose(["a", "b", "c", undefined]) });
    default:
      return pick === 0 ? makeDefaultState() : { ...state, onboarding: { name: choose(["Ada", "Ann"]) } };
  }
}

/** The document after the edits, through a JSON round trip as when read from storage or the row. */
function edited(base: AppState, edits: Edit[], side: string): AppState {
  let count = 0;
  const newId = () => `${side}${++count}`;
  const state = edits.reduce((doc, edit) => applyEdit(doc, edit, newId), base);
  return JSON.parse(JSON.stringify(state)) as AppState;
}

type Rec = Record<string, unknown>;
const LISTS = { tasks: "id", thoughts: "id", objectives: "id", vantresses: "weekStart" } as const;
const byKey = (list: Rec[], key: string) => new Map(list.map((record) => [String(record[key]), record]));
const same = isDeepStrictEqual;

/** The groups of fields that change as one: a task's status and done; an objective's type and its list. */
function fieldGroups(list: string, records: (Rec | undefined)[]): string[][] {
  const keys = [...new Set(records.flatMap((record) => Object.keys(record ?? {})))];
  let grouped: string[] = [];
  if (list === "tasks") grouped = ["status", "done"];
  const types = records.map((record) => record?.type);
  if (list === "objectives" && !(same(types[0], types[1]) && same(types[0], types[2])))
    grouped = ["type", "keyResults", "milestones", "habit"];
  return [grouped, ...keys.filter((key) => !grouped.includes(key)).map((key) => [key])].filter(
    (g) => g.length > 0,
  );
}

/** Checks that every change made on one side only is in the merged document. */
function expectOneSidedChangesKept(
  base: AppState,
  local: AppState,
  remote: AppState,
  merged: AppState,
): void {
  const field = (record: Rec | undefined, keys: string[]) => keys.map((key) => record?.[key]);
  const keys = new Set([...Object.keys(base), ...Object.keys(local), ...Object.keys(remote)]);
  for (const key of keys) {
    if (key in LISTS) continue;
    if (same(local[key], base[key])) expect(merged[key]).toEqual(remote[key]);
    else if (same(remote[key], base[key])) expect(merged[key]).toEqual(local[key]);
  }
  for (const [list, id] of Object.entries(LISTS)) {
    const [b, l, r, m] = [base, local, remote, merged].map((d) => byKey(d[list] as Rec[], id));
    for (const key of new Set([...b.keys(), ...l.keys(), ...r.keys()])) {
      const [before, mine, theirs, result] = [b, l, r, m].map((records) => records.get(key));
      if (mine === undefined || theirs === undefined) {
        const kept = mine ?? theirs;
        // Deleted on one side: gone unless the other side changed (or added) it.
        if (kept === undefined || (before !== undefined && same(kept, before)))
          expect(result).toBeUndefined();
        else expect(result).toEqual(kept);
        continue;
      }
      expect(result).toBeDefined();
      for (const group of fieldGroups(list, [before, mine, theirs])) {
        if (same(field(mine, group), field(before, group)))
          expect(field(result, group)).toEqual(field(theirs, group));
        else if (same(field(theirs, group), field(before, group)))
          expect(field(result, group)).toEqual(field(mine, group));
      }
    }
  }
}

/** The merged documents of both orders hold the same records with the same content. */
function expectSameContent(one: AppState, other: AppState): void {
  const keys = new Set([...Object.keys(one), ...Object.keys(other)]);
  for (const key of keys) {
    if (!(key in LISTS)) {
      expect(one[key]).toEqual(other[key]);
      continue;
    }
    const id = LISTS[key as keyof typeof LISTS];
    const [mapOne, mapOther] = [one, other].map((d) => byKey(d[key] as Rec[], id));
    expect([...mapOne.keys()].sort()).toEqual([...mapOther.keys()].sort());
    for (const [recordKey, record] of mapOne) {
      const twin = mapOther.get(recordKey) as Rec;
      // Sub-tasks by id: both sides' additions may come in either order, like records.
      const { subTasks, ...fields } = record;
      const { subTasks: twinSubTasks, ...twinFields } = twin;
      expect(fields).toEqual(twinFields);
      if (Array.isArray(subTasks))
        expect(byKey(subTasks as Rec[], "id")).toEqual(byKey(twinSubTasks as Rec[], "id"));
      else expect(twinSubTasks).toEqual(subTasks);
    }
  }
}

/** The keys of a list's records that came from the base, in their order. */
const baseOrder = (list: Rec[], base: Rec[], id: string) => {
  const inBase = new Set(base.map((record) => record[id]));
  return list.map((record) => record[id]).filter((key) => inBase.has(key));
};

describe("mergeDocuments on random documents edited on two sides", () => {
  const sides = fc.record({
    base: documentArb,
    mine: fc.array(editArb, { maxLength: 6 }),
    theirs: fc.array(editArb, { maxLength: 6 }),
  });
  const sorted = (conflicts: MergeConflict[]) => conflicts.map((c) => `${c.record} ${c.field}`).sort();

  it("keeps every one-sided change, gives a normalized document and reports conflicts alike in both orders", () => {
    fc.assert(
      fc.property(sides, ({ base, mine, theirs }) => {
        const local = edited(base, mine, "l");
        const remote = edited(base, theirs, "r");
        const merged = mergeDocuments(base, local, remote);
        expectOneSidedChangesKept(base, local, remote, merged.doc);
        expect(normalizeState(merged.doc)).toEqual(merged.doc);
        expect(sorted(mergeDocuments(base, remote, local).conflicts)).toEqual(sorted(merged.conflicts));
      }),
      { numRuns: 400 },
    );
  }, 30_000);

  it("gives the same records in both orders when no field was changed differently on both sides", () => {
    fc.assert(
      fc.property(sides, ({ base, mine, theirs }) => {
        const local = edited(base, mine, "l");
        const remote = edited(base, theirs, "r");
        const one = mergeDocuments(base, local, remote);
        fc.pre(one.conflicts.length === 0);
        const other = mergeDocuments(base, remote, local);
        expect(other.conflicts).toEqual([]);
        expectSameContent(one.doc, other.doc);
        for (const [list, id] of Object.entries(LISTS))
          expect(baseOrder(one.doc[list] as Rec[], base[list] as Rec[], id)).toEqual(
            baseOrder(other.doc[list] as Rec[], base[list] as Rec[], id),
          );
      }),
      { numRuns: 400 },
    );
  }, 30_000);

  it("gives the edited side when the other side is still the base", () => {
    fc.assert(
      fc.property(documentArb, fc.array(editArb, { maxLength: 8 }), (base, edits) => {
        const changed = edited(base, edits, "x");
        const copy = JSON.parse(JSON.stringify(base)) as AppState;
        expect(mergeDocuments(base, changed, copy)).toEqual({ doc: changed, conflicts: [] });
        expect(mergeDocuments(base, copy, changed)).toEqual({ doc: changed, conflicts: [] });
      }),
      { numRuns: 300 },
    );
  }, 30_000);
});
