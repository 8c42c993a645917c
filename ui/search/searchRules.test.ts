import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { foldText, searchDocument } from "./searchRules";

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T08:00:00.000Z", ...fields };
}

const doc: AppState = {
  ...makeDefaultState(),
  tasks: [
    task("t1", { title: "Call the plumber" }),
    task("t2", { title: "Meet at the Café Noir", scheduledFor: "someday" }),
    task("t3", { title: "Pack", status: "done", done: true, notes: "Passport and the cafe voucher" }),
    task("t4", {
      title: "Renovate",
      subTasks: [{ id: "s", title: "Ask the PLUMBER for a quote", done: false }],
    }),
    task("t5", { title: "Taxes", tags: ["Finanzamt", "Ärger"] }),
  ],
  objectives: [
    {
      id: "o1",
      title: "Open a bakery",
      type: "project",
      keyResults: [{ text: "Find a café space" }],
      milestones: [{ text: "Sign the lease", done: false }],
    },
    { id: "o2", title: "Learn the café trade", type: "okr" },
  ],
  thoughts: [
    { id: "th1", body: "Plumbing noise at night\nmaybe the boiler", createdAt: "2025-03-01T08:00:00.000Z" },
  ],
  vantresses: [
    { weekStart: "2025-03-03", weekNumber: 10, theme: "Cafés and calm", intentions: ["Phone the plumber"] },
  ],
};

const summary = (query: string) =>
  searchDocument(doc, query).map((group) => [
    group.label,
    group.hits.map((hit) => (hit.inTitle ? hit.title : `${hit.title} (${hit.context})`)),
  ]);

describe("search across everything", () => {
  it.each([
    [
      "folds case and accents both ways",
      "CAFE",
      [
        ["Tasks", ["Meet at the Café Noir", "Pack (Notes: Passport and the cafe voucher)"]],
        ["Objectives", ["Learn the café trade", "Open a bakery (Key result: Find a café space)"]],
        ["Weekly Charts", ["Week 10: Cafés and calm"]],
      ],
    ],
    [
      "finds sub-tasks, thoughts and intentions, title matches first",
      "plumb",
      [
        ["Tasks", ["Call the plumber", "Renovate (Sub-task: Ask the PLUMBER for a quote)"]],
        ["Thoughts", ["Plumbing noise at night"]],
        ["Weekly Charts", ["Week 10: Cafés and calm (Intention: Phone the plumber)"]],
      ],
    ],
    ["finds tags, with or without #, and accented tags", "#arger", [["Tasks", ["Taxes (Tag: #Ärger)"]]]],
    ["finds milestones", "lease", [["Objectives", ["Open a bakery (Milestone: Sign the lease)"]]]],
    [
      "finds the rest of a thought",
      "boiler",
      [["Thoughts", ["Plumbing noise at night (Plumbing noise at night\nmaybe the boiler)"]]],
    ],
    ["finds nothing for white space", "   ", []],
    ["finds nothing for an absent word", "zebra", []],
  ])("%s", (_, query, expected) => {
    expect(summary(query)).toEqual(expected);
  });

  it("folds composed and decomposed accents alike", () => {
    expect(foldText("Cafe\u0301")).toBe(foldText("Café"));
    expect(foldText("Ærø Straße")).toBe("ærø straße");
  });

  it("caps each group and still ranks title matches first", () => {
    const many: AppState = {
      ...doc,
      tasks: [
        ...Array.from({ length: 80 }, (_, i) => task(`n${i}`, { title: `Item ${i}`, notes: "errand" })),
        task("last", { title: "Errand in the title" }),
      ],
    };
    const [tasks] = searchDocument(many, "errand", 10);
    expect(tasks!.hits).toHaveLength(10);
    expect(tasks!.hits[0]!.title).toBe("Errand in the title");
  });

  it("sees an edited record afresh", () => {
    const before = searchDocument(doc, "plumber");
    const edited = {
      ...doc,
      tasks: doc.tasks.map((t) => (t.id === "t1" ? { ...t, title: "Call the electrician" } : t)),
    };
    expect(searchDocument(edited, "plumber")[0]!.hits.map((hit) => hit.id)).not.toContain("t1");
    expect(before[0]!.hits.map((hit) => hit.id)).toContain("t1");
  });
});
