import { describe, expect, it } from "vitest";
import { mergeDocuments, type MergeConflict } from "./merge";
import { normalizeState } from "./normalize";
import { makeDefaultState } from "./state";
import type { AppState, Objective, SubTask, Task, Thought, WeeklyChart } from "./types";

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
  it.each(cases)("$rule", ({ base, local, remote, merged, conflicts = [] }) => {
    // Every side as it arrives from storage or the network: parsed, sharing no objects.
    const copy = (value: AppState) => JSON.parse(JSON.stringify(value)) as AppState;
    const result = mergeDocuments(copy(base), copy(local), copy(remote));
    expect(result.doc).toEqual(merged);
    expect(result.conflicts).toEqual(conflicts);
    expect(normalizeState(result.doc)).toEqual(result.doc);
  });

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

  it("never throws: a side that is no document leaves the other and reports the whole document", () => {
    const remote = doc({ tasks: [task("a")] });
    const deep: unknown[] = [];
    let inner = deep;
    for (let i = 0; i < 100_000; i++) inner = (inner[0] = []) as unknown[];
    const local = doc({ tasks: [task("a", { title: "Mine", deep })] });

    expect(mergeDocuments(doc(), local, remote).conflicts.length).toBeGreaterThan(0);
    const broken = mergeDocuments(doc(), null as unknown as AppState, remote);
    expect(broken).toEqual({ doc: remote, conflicts: [{ record: "document", field: "*" }] });
  });
});
