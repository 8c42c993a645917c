import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { makeDocument } from "../tests/fixtures/documents";
import { resetClock, setClock } from "./clock";
import { normalizeState, periodToDateRange } from "./normalize";
import { defaultState } from "./state";

const local = (y: number, m: number, d: number, h = 9) => new Date(y, m - 1, d, h);

beforeEach(() => setClock(local(2025, 3, 5))); // a Wednesday
afterEach(resetClock);

describe("top level", () => {
  it.each([[{}], [null], [undefined], [42], ["text"], [[1, 2]], [true]])(
    "%j gives the default document",
    (value) => {
      expect(normalizeState(value)).toEqual(defaultState);
    },
  );

  it("fills only missing flags, keeps a stored false, and carries unknown keys", () => {
    const result = normalizeState({
      gtdEnabled: false,
      kanbanEnabled: null,
      extra: { a: 1 },
      vantress: { weekStart: "2025-03-02" },
      vantresses: [],
    });
    expect(result).toMatchObject({
      gtdEnabled: false,
      kanbanEnabled: true,
      quotesEnabled: true,
      eisenhowerEnabled: true,
      extra: { a: 1 },
    });
    expect(result.vantresses).toEqual([]);
    expect(result.vantress).toEqual({ weekStart: "2025-03-02" });
    expect(Object.keys(result).slice(0, 3)).toEqual(["onboarding", "tasks", "vantresses"]);
  });

  it("guards each section: a list stored as something else is empty, the rest still normalizes", () => {
    const result = normalizeState({
      tasks: { a: { title: "x" } },
      objectives: [{ id: "o", title: "Run", tags: ["health"] }],
      vantresses: [{ weekStart: "2025-03-02", fridayReview: "ok" }],
      thoughts: "not a list",
    });
    expect(result.tasks).toEqual([]);
    expect(result.thoughts).toEqual([]);
    expect(result.objectives[0].title).toBe("Run #health");
    expect(result.vantresses[0].review).toBe("ok");
  });

  it("drops list entries that are not records", () => {
    const result = normalizeState({
      tasks: [
        null,
        3,
        "x",
        [],
        {
          id: "a",
          title: "A",
          status: "todo",
          done: false,
          urgency: "low",
          subTasks: [null, { id: "s", title: "S", done: false }],
        },
      ],
      thoughts: [null, { id: "t", body: "b", createdAt: "x" }],
      objectives: [
        7,
        { id: "o", type: "okr", keyResults: ["one", null, 5, { text: "two", target: "3", extra: 1 }] },
      ],
    });
    expect(result.tasks.map((t) => t.id)).toEqual(["a"]);
    expect(result.tasks[0].subTasks).toEqual([{ id: "s", title: "S", done: false }]);
    expect(result.thoughts.map((t) => t.id)).toEqual(["t"]);
    expect(result.objectives[0].keyResults).toEqual([{ text: "one" }, { text: "two", target: "3" }]);
  });
});

describe("tasks", () => {
  it.each([
    [
      "priority medium only",
      { title: "T", priority: "medium" },
      { title: "T", urgency: "low", importance: "high", status: "todo", done: false },
    ],
    [
      "priority high overwrites importance",
      { title: "T", priority: "high", importance: "low" },
      { title: "T", urgency: "high", importance: "high", status: "todo", done: false },
    ],
    [
      "a priority named like an object property",
      { title: "T", priority: "constructor" },
      { title: "T", urgency: "low", importance: "low", status: "todo", done: false },
    ],
    [
      "unknown priority",
      { title: "T", priority: "urgent" },
      { title: "T", urgency: "low", importance: "low", status: "todo", done: false },
    ],
    [
      "empty urgency counts as missing",
      { title: "T", urgency: "", importance: "high" },
      { title: "T", urgency: "low", importance: "low", status: "todo", done: false },
    ],
    [
      "urgency present keeps priority",
      { title: "T", urgency: "high", priority: "low", status: "todo", done: false },
      { title: "T", urgency: "high", priority: "low", status: "todo", done: false },
    ],
    ["done without status", { urgency: "low", done: true }, { urgency: "low", status: "done", done: true }],
    [
      "in-progress with done true",
      { urgency: "low", status: "in-progress", done: true },
      { urgency: "low", status: "in-progress", done: false },
    ],
    [
      "unknown status kept",
      { urgency: "low", status: "paused" },
      { urgency: "low", status: "paused", done: false },
    ],
    [
      "done that is not true",
      { urgency: "low", done: "yes" },
      { urgency: "low", status: "todo", done: false },
    ],
    [
      "week becomes the coming Sunday",
      { urgency: "low", status: "todo", done: false, scheduledFor: "week" },
      { urgency: "low", status: "todo", done: false, scheduledFor: "2025-03-09" },
    ],
    [
      "other scheduledFor kept",
      { urgency: "low", status: "todo", done: false, scheduledFor: "Week" },
      { urgency: "low", status: "todo", done: false, scheduledFor: "Week" },
    ],
    [
      "unknown keys kept",
      { urgency: "low", status: "todo", done: false, mood: ":)" },
      { urgency: "low", status: "todo", done: false, mood: ":)" },
    ],
    [
      "a repeat rule kept",
      {
        urgency: "low",
        status: "todo",
        done: false,
        repeat: { unit: "week", interval: 2, weekdays: [1, 4] },
      },
      {
        urgency: "low",
        status: "todo",
        done: false,
        repeat: { unit: "week", interval: 2, weekdays: [1, 4] },
      },
    ],
    [
      "a repeat rule of a later release kept as stored",
      { urgency: "low", status: "todo", done: false, repeat: { unit: "hour", interval: 6 } },
      { urgency: "low", status: "todo", done: false, repeat: { unit: "hour", interval: 6 } },
    ],
  ])("%s", (_name, stored, expected) => {
    // Every task here has the fields a view needs; the table is about the older forms.
    const base = { id: "t", title: "T", createdAt: "2025-03-01T09:00:00.000Z" };
    const [task] = normalizeState({ tasks: [{ ...base, ...stored }] }).tasks;
    expect(task).toStrictEqual({ ...base, ...expected });
  });

  it("a week normalized on a Sunday is that Sunday", () => {
    setClock(local(2025, 3, 9, 23));
    expect(normalizeState({ tasks: [{ urgency: "low", scheduledFor: "week" }] }).tasks[0].scheduledFor).toBe(
      "2025-03-09",
    );
  });

  it("does not change the stored value", () => {
    const stored = { tasks: [{ priority: "high", done: true, scheduledFor: "week" }] };
    const copy = structuredClone(stored);
    normalizeState(stored);
    expect(stored).toEqual(copy);
  });
});

describe("weekly charts", () => {
  it("builds the list from the legacy single record, stamped with its week, and keeps the legacy key", () => {
    const result = normalizeState({
      vantress: { weekStart: "2025-03-02", weekNumber: 3, theme: "Old", intentions: [] },
    });
    expect(result.vantresses).toEqual([
      { weekStart: "2025-03-02", weekNumber: 9, theme: "Old", intentions: [] },
    ]);
    expect(result.vantress).toEqual({ weekStart: "2025-03-02", weekNumber: 3, theme: "Old", intentions: [] });
  });

  it("a legacy record without a readable week start has no week number", () => {
    expect(normalizeState({ vantress: { theme: "x" } }).vantresses).toEqual([
      { theme: "x", weekNumber: null },
    ]);
  });

  it.each([
    ["friday review moves to review", { fridayReview: "Good", review: "" }, { review: "Good" }],
    ["both kept when review is set", { fridayReview: "A", review: "B" }, { fridayReview: "A", review: "B" }],
    ["empty friday review stays", { fridayReview: "" }, { fridayReview: "" }],
  ])("%s", (_name, stored, expected) => {
    expect(
      normalizeState({ vantresses: [{ weekStart: "2025-03-02", ...stored }] }).vantresses[0],
    ).toStrictEqual({ weekStart: "2025-03-02", ...expected });
  });
});

describe("objectives", () => {
  it.each([
    [
      "no type, tags folded in",
      { id: "o", title: "Run 5k #health", tags: ["#health", "focus"], period: "garbage", color: "red" },
      { id: "o", title: "Run 5k #health #focus", type: "okr", keyResults: [] },
    ],
    [
      "a longer tag is not the tag",
      { id: "o", title: "Launch #launchpad", type: "okr", tags: ["launch"] },
      { id: "o", title: "Launch #launchpad #launch", type: "okr", keyResults: [] },
    ],
    [
      "tags are compared literally",
      { title: "Mix #a+b", tags: ["a+b", "a.b", "(x)", "  ", "#"] },
      { title: "Mix #a+b #a.b #(x)", type: "okr", keyResults: [] },
    ],
    [
      "a tag already at the end",
      { title: "Read #books", tags: ["books", "books"] },
      { title: "Read #books", type: "okr", keyResults: [] },
    ],
    ["no title", { tags: ["x"] }, { title: "#x", type: "okr", keyResults: [] }],
    [
      "project milestones from key results",
      {
        type: "project",
        title: "Ship",
        keyResults: ["Design", { text: "Build", done: 1, date: "2025-04-01", x: 1 }],
      },
      {
        title: "Ship",
        type: "project",
        milestones: [
          { text: "Design", done: false },
          { text: "Build", done: true, date: "2025-04-01" },
        ],
      },
    ],
    [
      "project milestones kept over key results",
      { type: "project", title: "P", milestones: [{ text: "M", done: false }], keyResults: ["ignored"] },
      { title: "P", type: "project", milestones: [{ text: "M", done: false }] },
    ],
    [
      "habit definition from strings",
      { type: "habit", title: "Walk", keyResults: ["20 min", 3, "before 9am"] },
      { title: "Walk", type: "habit", habit: { frequency: "daily", definition: "20 min; before 9am" } },
    ],
    [
      "habit without criteria",
      { type: "habit", title: "W" },
      { title: "W", type: "habit", habit: { frequency: "daily" } },
    ],
    [
      "habit record kept",
      {
        type: "habit",
        title: "W",
        habit: { frequency: null, timesPerWeek: 3, other: 1 },
        notes: " as typed ",
      },
      { title: "W", type: "habit", habit: { frequency: "daily", timesPerWeek: 3 }, notes: " as typed " },
    ],
    [
      "unknown type gets no lists",
      { type: "goal", title: "G", keyResults: ["x"] },
      { title: "G", type: "goal" },
    ],
    [
      "quarter period",
      { title: "Q", period: "2025-Q3" },
      { title: "Q", type: "okr", keyResults: [], startDate: "2025-07-01", endDate: "2025-09-30" },
    ],
    [
      "month period",
      { title: "M", period: "2025-02", startDate: "" },
      { title: "M", type: "okr", keyResults: [], startDate: "2025-02-01", endDate: "2025-02-28" },
    ],
    [
      "period ignored beside a date",
      { title: "D", period: "2025-02", endDate: "2025-06-30" },
      { title: "D", type: "okr", keyResults: [], endDate: "2025-06-30" },
    ],
  ])("%s", (_name, stored, expected) => {
    expect(normalizeState({ objectives: [{ id: "o", ...stored }] }).objectives[0]).toStrictEqual({
      id: "o",
      ...expected,
    });
  });

  it.each([
    ["2024-02", { startDate: "2024-02-01", endDate: "2024-02-29" }],
    ["1900-02", { startDate: "1900-02-01", endDate: "1900-02-28" }],
    ["2000-02", { startDate: "2000-02-01", endDate: "2000-02-29" }],
    ["2025-Q1", { startDate: "2025-01-01", endDate: "2025-03-31" }],
    ["2025-Q2", { startDate: "2025-04-01", endDate: "2025-06-30" }],
    ["2025-Q4", { startDate: "2025-10-01", endDate: "2025-12-31" }],
    ["2025-Q5", undefined],
    ["2025-13", undefined],
    ["2025-00", undefined],
    ["2025-3", undefined],
    ["2025", undefined],
  ])("periodToDateRange(%s)", (period, range) => {
    expect(periodToDateRange(period)).toEqual(range);
  });
});

it("a document in the current form comes back equal, records shared rather than copied", () => {
  const doc = makeDocument(200);
  const stored = JSON.parse(JSON.stringify(doc));
  const result = normalizeState(stored);
  expect(result).toStrictEqual(doc);
  expect(result.tasks[0]).toBe(stored.tasks[0]);
});

describe("field types the views rely on", () => {
  it.each([
    ["a number title", { title: 42 }, "42"],
    ["a null title", { title: null }, ""],
    ["a missing title", {}, ""],
    ["an object title", { title: { text: "x" } }, ""],
  ])("a task with %s gets a text title and keeps its other fields", (_name, fields, title) => {
    const [task] = normalizeState({
      tasks: [{ id: "t", urgency: "low", status: "todo", notes: "kept", mood: 1, ...fields }],
    }).tasks;
    expect(task).toMatchObject({ id: "t", title, notes: "kept", mood: 1, createdAt: "" });
  });

  it("reads every record's fields as their types, dropping only what cannot be read", () => {
    const doc = normalizeState({
      onboarding: { name: 7, pace: ["x"] },
      tasks: [
        {
          id: 5,
          title: "T",
          urgency: 3,
          scheduledFor: {},
          notes: 12,
          tags: ["a", 1, null],
          subTasks: [{ title: 9, done: "yes" }, "x"],
        },
      ],
      thoughts: [{ body: null, createdAt: 0, linkedObjectiveId: 4 }],
      vantresses: [{ weekStart: 20250302, weekNumber: "9", theme: 1, intentions: ["a", null], review: {} }],
      objectives: [{ title: ["x"], type: 3, keyResults: [{ text: 1, target: {} }], notes: [] }],
      gtdEnabled: "false",
      taskFormStyle: 2,
    });
    expect(doc.onboarding).toEqual({ name: "7" });
    const [task] = doc.tasks;
    expect(task).toMatchObject({ id: "5", title: "T", urgency: "low", notes: "12", tags: ["a", "1"] });
    expect(task).not.toHaveProperty("scheduledFor");
    expect(task.subTasks).toEqual([{ id: expect.any(String), title: "9", done: false }]);
    expect(doc.thoughts).toEqual([
      { id: expect.any(String), body: "", createdAt: "", linkedObjectiveId: "4" },
    ]);
    expect(doc.vantresses).toEqual([{ weekNumber: null, theme: "1", intentions: ["a", ""] }]);
    expect(doc.objectives).toEqual([
      { id: expect.any(String), title: "", type: "okr", keyResults: [{ text: "1" }] },
    ]);
    expect([doc.gtdEnabled, doc.taskFormStyle]).toEqual([true, "compact"]);
    // The filled-in ids stay once saved: the next load changes nothing.
    expect(normalizeState(JSON.parse(JSON.stringify(doc)))).toStrictEqual(doc);
  });

  it("a tag that cannot become text costs only that tag, never the neighbouring objectives", () => {
    let deep: unknown = [];
    for (let level = 0; level < 20_000; level++) deep = [deep];
    const objectives = normalizeState({
      objectives: [
        { id: "a", title: "Run", tags: [{ toString: 1 }, "health"] },
        { id: "b", title: "Read", tags: [deep, "books"] },
        { id: "c", title: "Rest" },
      ],
    }).objectives;
    expect(objectives.map((objective) => objective.title)).toEqual(["Run #health", "Read #books", "Rest"]);
  });
});

describe("any JSON value", () => {
  // Values shaped like stored documents, so the generator reaches the section rules.
  const anyValue = fc.jsonValue({ maxDepth: 3 });
  const entry = fc.oneof(
    anyValue,
    fc.dictionary(
      fc.constantFrom(
        "id",
        "title",
        "status",
        "done",
        "urgency",
        "importance",
        "priority",
        "__proto__",
        "scheduledFor",
        "subTasks",
        "tags",
        "type",
        "keyResults",
        "milestones",
        "habit",
        "period",
        "startDate",
        "endDate",
        "weekStart",
        "review",
        "fridayReview",
        "text",
        "target",
        "date",
      ),
      fc.oneof(
        anyValue,
        fc.constantFrom(
          "week",
          "done",
          "high",
          "medium",
          "okr",
          "project",
          "habit",
          "2025-Q2",
          "constructor",
          "toString",
          "2025-03-02",
          "",
        ),
      ),
    ),
  );
  const stored = fc.oneof(
    anyValue,
    fc.record(
      {
        tasks: fc.oneof(fc.array(entry), anyValue),
        objectives: fc.oneof(fc.array(entry), anyValue),
        vantresses: fc.oneof(fc.array(entry), anyValue),
        vantress: entry,
        thoughts: fc.oneof(fc.array(entry), anyValue),
        gtdEnabled: anyValue,
        onboarding: anyValue,
      },
      { requiredKeys: [] },
    ),
  );

  it("never throws, gives lists of records with every key, and normalizing again changes nothing", () => {
    fc.assert(
      fc.property(stored, (value) => {
        const once = normalizeState(value);
        for (const key of Object.keys(defaultState)) expect(once).toHaveProperty(key);
        for (const list of [once.tasks, once.vantresses, once.objectives, once.thoughts]) {
          expect(Array.isArray(list)).toBe(true);
          for (const record of list)
            expect(typeof record === "object" && record !== null && !Array.isArray(record)).toBe(true);
        }
        for (const task of once.tasks) {
          expect([undefined, null, ""]).not.toContain(task.urgency);
          expect(task.done).toBe(task.status === "done");
        }
        // A saved and reloaded document normalizes to itself.
        expect(normalizeState(JSON.parse(JSON.stringify(once)))).toStrictEqual(
          JSON.parse(JSON.stringify(once)),
        );
        expect(normalizeState(once)).toStrictEqual(once);
      }),
      { numRuns: 500 },
    );
    // Generous: the machine is shared and 500 runs can take a few seconds.
  }, 30_000);
});
