import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { Objective, Task, TaskChanges, Thought } from "../../core/types";
import { ObjectiveCard } from "./ObjectiveCard";
import { storeAccepts } from "../../tests/fixtures/storeAnswers";

const task = (id: string, fields: Partial<Task> = {}): Task => ({
  id,
  title: id,
  status: "todo",
  done: false,
  linkedObjectiveId: "o1",
  createdAt: "2025-03-01T09:00:00.000Z",
  ...fields,
});

// Holds the objective and tasks the way the frame does, so every stored change is shown again.
function setup(initial: Objective, initialTasks: Task[] = [], thoughts: Thought[] = []) {
  const onUpdate = vi.fn<(objective: Objective) => void>();
  const onDelete = vi.fn();
  const onEditTask = vi.fn<(taskId: string, changes: TaskChanges) => void>();
  const onDeleteThought = vi.fn<(id: string) => void>();
  function Harness() {
    const [obj, setObj] = useState(initial);
    const [tasks, setTasks] = useState(initialTasks);
    return (
      <ObjectiveCard
        obj={obj}
        tasks={tasks}
        thoughts={thoughts}
        onUpdate={(next) => {
          onUpdate(next);
          setObj(next);
          return storeAccepts();
        }}
        onDelete={onDelete}
        onEditTask={(id, changes) => {
          onEditTask(id, changes);
          setTasks((list) =>
            list.map((t) => {
              if (t.id !== id) return t;
              const merged: Task = { ...t, ...changes } as Task;
              for (const [key, value] of Object.entries(changes)) if (value === undefined) delete merged[key];
              return merged;
            }),
          );
        }}
        onDeleteThought={onDeleteThought}
      />
    );
  }
  const user = userEvent.setup({ delay: null });
  render(<Harness />);
  return {
    user,
    onUpdate,
    onDelete,
    onEditTask,
    onDeleteThought,
    lastSaved: () => onUpdate.mock.lastCall![0],
  };
}

const headerButton = (title: RegExp) => screen.getByRole("button", { name: title });

// Height animations measure with window.scrollTo, which jsdom only reports as missing.
beforeAll(() => {
  window.scrollTo = vi.fn() as unknown as typeof window.scrollTo;
});
beforeEach(() => setClock(new Date(2025, 2, 10, 12)));
afterEach(() => resetClock());

describe("ObjectiveCard header", { timeout: 20_000 }, () => {
  it("shows type, habit frequency and due text, and presents an unknown type as an OKR", () => {
    setup({ id: "o1", title: "Run #health", type: "habit", habit: { frequency: "custom", timesPerWeek: 3 } });
    expect(screen.getByText("Habit")).toBeInTheDocument();
    expect(screen.getByText("3\u00d7 per week")).toBeInTheDocument();
    expect(screen.getByText("#health")).toHaveAttribute("data-tag");
  });

  it.each([
    [{ type: "goal" as Objective["type"], endDate: "2025-03-09" }, "OKR", "Overdue \u00b7 9 Mar"],
    [{ type: "project" as const, endDate: "2025-03-17" }, "Project", "Due in 7 days"],
  ])("%j shows %s and %s", (fields, label, due) => {
    setup({ id: "o1", title: "Goal", ...fields });
    expect(screen.getByText(label)).toBeInTheDocument();
    expect(screen.getByText(due)).toBeInTheDocument();
  });

  it("folds and unfolds from the header, but not while editing, and hides the chevron then", async () => {
    const { user } = setup({
      id: "o1",
      title: "Launch",
      type: "okr",
      keyResults: [{ text: "Grow signups" }],
    });
    const header = headerButton(/Launch/);
    expect(header).toHaveAttribute("aria-expanded", "false");
    await user.click(header);
    expect(header).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("Grow signups")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Edit objective" }));
    expect(screen.getByRole("textbox", { name: "Objective title" })).toHaveFocus();
    expect(header.querySelector(".lucide-chevron-down, .lucide-chevron-right")).toBeNull();
    await user.click(header);
    expect(header).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByRole("textbox", { name: "Objective title" })).toBeInTheDocument();
  });

  it("deletes only after the trash button's confirmation", async () => {
    const { user, onDelete } = setup({ id: "o1", title: "Launch", type: "okr" });
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    // By keyboard: focus moves to "Cancel" when the confirmation shows and back to the trash button.
    screen.getByRole("button", { name: "Delete objective" }).focus();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Delete objective" })).toHaveFocus();
    expect(onDelete).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Delete objective" }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });
});

describe("ObjectiveCard editor", { timeout: 20_000 }, () => {
  async function openEditor(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole("button", { name: "Edit objective" }));
  }

  it("saves an okr turned project without key results, with the working milestones, keeping notes", async () => {
    const { user, onUpdate, lastSaved } = setup({
      id: "o1",
      title: "Launch",
      type: "okr",
      keyResults: [{ text: "Grow signups", target: "1k" }],
      notes: "why",
      endDate: "2025-04-01",
    });
    await openEditor(user);
    await user.click(screen.getByRole("button", { name: /^Project/ }));
    await user.clear(screen.getByRole("textbox", { name: "Objective title" }));
    await user.click(screen.getByRole("button", { name: "Save" }));

    expect(onUpdate).toHaveBeenCalledTimes(1);
    expect(lastSaved()).toEqual({
      id: "o1",
      title: "Launch", // an empty title keeps the old one
      type: "project",
      milestones: [],
      notes: "why",
      endDate: "2025-04-01",
    });
    // Saving leaves the card unfolded, showing details.
    expect(screen.getByText("Project")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Notes" })).toBeInTheDocument();
  });

  it("drops the end date and milestones when a project becomes a habit", async () => {
    const { user, lastSaved } = setup({
      id: "o1",
      title: "Beta",
      type: "project",
      milestones: [{ text: "Draft", done: true }],
      startDate: "2025-03-01",
      endDate: "2025-05-01",
    });
    await openEditor(user);
    expect(screen.getByLabelText("Deadline")).toHaveValue("2025-05-01");
    await user.click(screen.getByRole("button", { name: /^Habit/ }));
    expect(screen.queryByLabelText("Deadline")).toBeNull();
    await user.click(screen.getByRole("button", { name: "\u00d7 / week" }));
    await user.type(screen.getByRole("spinbutton", { name: "times per week" }), "3");
    await user.type(screen.getByRole("textbox", { name: "What counts as done" }), " 20 min ");
    await user.click(screen.getByRole("button", { name: "Save" }));

    expect(lastSaved()).toEqual({
      id: "o1",
      title: "Beta",
      type: "habit",
      habit: { frequency: "custom", timesPerWeek: 3, definition: " 20 min " },
      startDate: "2025-03-01",
    });
    expect(screen.getAllByText("3\u00d7 per week").length).toBeGreaterThan(0);
  });

  it("keeps each type's working list when switching back and forth", async () => {
    const { user, lastSaved } = setup({
      id: "o1",
      title: "Launch",
      type: "okr",
      keyResults: [{ text: "Grow signups" }],
    });
    await openEditor(user);
    const newKr = () => screen.getByRole("textbox", { name: "New key result" });

    // Enter with a blank text adds nothing; a blank target stores no target.
    await user.type(screen.getByRole("textbox", { name: "New key result target" }), "5{Enter}");
    expect(screen.getByRole("button", { name: "Add" })).toBeDisabled();
    await user.type(newKr(), "  Cut churn  {Enter}");
    await user.type(newKr(), "Ship docs");
    await user.clear(screen.getByRole("textbox", { name: "New key result target" }));
    await user.click(screen.getByRole("button", { name: "Add" }));

    await user.click(screen.getByRole("button", { name: /^Project/ }));
    await user.type(screen.getByRole("textbox", { name: "New milestone" }), "Alpha{Enter}");
    await user.click(screen.getByRole("button", { name: /^Habit/ }));
    await user.click(screen.getByRole("button", { name: /^OKR/ }));
    expect(screen.getByText("Grow signups")).toBeInTheDocument();
    expect(screen.getByText("Ship docs")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /^Project/ }));
    expect(screen.getByText("Alpha")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /^OKR/ }));
    await user.click(screen.getByRole("button", { name: "Save" }));

    expect(lastSaved().keyResults).toEqual([
      { text: "Grow signups" },
      { text: "Cut churn", target: "5" },
      { text: "Ship docs" },
    ]);
    expect(lastSaved()).not.toHaveProperty("milestones");
  });

  it("edits milestones in the working list only until Save; Cancel stores nothing", async () => {
    const { user, onUpdate, lastSaved } = setup({
      id: "o1",
      title: "Beta",
      type: "project",
      milestones: [{ text: "Draft", done: false, date: "2025-03-20" }],
    });
    await openEditor(user);
    await user.click(screen.getByRole("button", { name: "Done: Draft" }));
    fireEvent.change(screen.getByLabelText("Date of Draft"), { target: { value: "" } });
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onUpdate).not.toHaveBeenCalled();

    await openEditor(user);
    expect(screen.getByRole("button", { name: "Done: Draft" })).toHaveAttribute("aria-pressed", "false");
    fireEvent.change(screen.getByLabelText("Date of Draft"), { target: { value: "" } });
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(lastSaved().milestones).toEqual([{ text: "Draft", done: false }]);
  });
});

describe("ObjectiveCard details", { timeout: 20_000 }, () => {
  it("stores a milestone flip at once, and the editor starts from the flipped state", async () => {
    const { user, onUpdate, lastSaved } = setup({
      id: "o1",
      title: "Beta",
      type: "project",
      milestones: [
        { text: "Draft", done: false, date: "2025-03-20" },
        { text: "Build", done: true },
      ],
    });
    await user.click(headerButton(/Beta/));
    expect(screen.getByText("1/2")).toBeInTheDocument();
    expect(screen.getByText("20 Mar")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Draft/ }));
    expect(onUpdate).toHaveBeenCalledTimes(1);
    expect(lastSaved().milestones).toEqual([
      { text: "Draft", done: true, date: "2025-03-20" },
      { text: "Build", done: true },
    ]);
    expect(screen.getByText("2/2")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Edit objective" }));
    expect(screen.getByRole("button", { name: "Done: Draft" })).toHaveAttribute("aria-pressed", "true");
    await user.type(screen.getByRole("textbox", { name: "Objective title" }), " v2{Enter}");
    expect(lastSaved()).toMatchObject({ title: "Beta v2", milestones: [{ done: true }, { done: true }] });
  });

  it("stores notes on every change and removes them when emptied", async () => {
    const { user, onUpdate, lastSaved } = setup({ id: "o1", title: "Launch", type: "okr" });
    await user.click(headerButton(/Launch/));
    await user.click(screen.getByRole("button", { name: "Notes" }));
    const notes = screen.getByRole("textbox", { name: "Notes" });
    expect(notes).toHaveFocus();
    await user.type(notes, "ab");
    expect(onUpdate.mock.calls.map(([o]) => o.notes)).toEqual(["a", "ab"]);
    await user.clear(notes);
    expect(lastSaved()).toEqual({ id: "o1", title: "Launch", type: "okr" });
  });

  it("opens the notes at first only when there are some, then keeps them as left across folding", async () => {
    const { user } = setup({ id: "o1", title: "Launch", type: "okr", notes: "why" });
    await user.click(headerButton(/Launch/));
    expect(screen.getByRole("textbox", { name: "Notes" })).toHaveValue("why");
    await user.click(screen.getByRole("button", { name: "Notes" }));
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Notes" })).toBeNull());
    await user.click(headerButton(/Launch/));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Notes" })).toBeNull());
    await user.click(headerButton(/Launch/));
    expect(screen.getByRole("button", { name: "Notes" })).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("textbox", { name: "Notes" })).toBeNull();
  });

  it("lists only thoughts linked to it and deletes one without confirmation", async () => {
    const thoughts: Thought[] = [
      { id: "t1", body: "Ask Mira", linkedObjectiveId: "o1", createdAt: "2025-03-01T09:00:00.000Z" },
      { id: "t2", body: "Elsewhere", linkedObjectiveId: "o2", createdAt: "2025-03-01T09:00:00.000Z" },
    ];
    const { user, onDeleteThought } = setup({ id: "o1", title: "Launch", type: "okr" }, [], thoughts);
    await user.click(headerButton(/Launch/));
    expect(screen.getByText("Ask Mira")).toBeInTheDocument();
    expect(screen.queryByText("Elsewhere")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Delete thought" }));
    expect(onDeleteThought).toHaveBeenCalledWith("t1");
  });
});

describe("Linked task row", { timeout: 20_000 }, () => {
  const tasks = [
    task("a", { title: "Write copy", scheduledFor: "someday" }),
    task("b", {
      title: "Book venue #work",
      tags: ["work"],
      scheduledFor: "2025-03-12",
      status: "done",
      done: true,
    }),
    task("c", { title: "Not mine", linkedObjectiveId: "o2" }),
  ];

  it("lists linked tasks by quadrant rank, ties in stored order", async () => {
    const ranked = [
      task("p", { title: "Plain", urgency: "low", importance: "low" }),
      task("q", { title: "Urgent", urgency: "high", importance: "high" }),
      task("r", { title: "Later", urgency: "low", importance: "low" }),
    ];
    const { user } = setup({ id: "o1", title: "Launch", type: "okr" }, ranked);
    await user.click(headerButton(/Launch/));
    const rows = screen.getAllByRole("button", { name: /^(Plain|Urgent|Later)/ });
    expect(rows.map((row) => row.textContent)).toEqual(["Urgent", "Plain", "Later"]);
  });

  it("sets a status at once, leaving the row open, and the ring follows", async () => {
    const { user, onEditTask } = setup({ id: "o1", title: "Launch", type: "okr" }, tasks);
    expect(screen.getByRole("img", { name: /^50%/ })).toBeInTheDocument();
    await user.click(headerButton(/Launch/));
    expect(screen.queryByText("Not mine")).toBeNull();
    const row = screen.getByRole("button", { name: /Write copy/ });
    expect(row).toHaveTextContent(/^Write copy$/); // "someday" shows no date
    expect(screen.getByRole("button", { name: /Book venue/ })).toHaveTextContent("12 Mar");

    await user.click(row);
    expect(screen.getByRole("textbox", { name: "Task title" })).toHaveFocus();
    expect(screen.getByLabelText("Task date")).toHaveValue("");
    await user.click(screen.getByRole("button", { name: "Done" }));
    expect(onEditTask).toHaveBeenCalledWith("a", { status: "done", done: true });
    expect(screen.getByRole("img", { name: /^100%/ })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Done" })).toHaveAttribute("aria-pressed", "true");

    await user.click(screen.getByRole("button", { name: "In progress" }));
    expect(onEditTask).toHaveBeenLastCalledWith("a", { status: "in-progress", done: false });
  });

  it("saves the trimmed title, keeps a non-date schedule unless a date is picked, and cancels", async () => {
    const { user, onEditTask } = setup({ id: "o1", title: "Launch", type: "okr" }, tasks);
    await user.click(headerButton(/Launch/));
    await user.click(screen.getByRole("button", { name: /Write copy/ }));
    await user.clear(screen.getByRole("textbox", { name: "Task title" }));
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "   {Enter}");
    expect(onEditTask).toHaveBeenLastCalledWith("a", {
      title: "Write copy",
      tags: [],
      scheduledFor: "someday",
    });
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Task title" })).toBeNull());

    await user.click(screen.getByRole("button", { name: /Book venue/ }));
    // A renamed task's tags follow its new title rather than keeping the dropped #work.
    const title = screen.getByRole("textbox", { name: "Task title" });
    await user.clear(title);
    await user.type(title, " Book hall #home ");
    fireEvent.change(screen.getByLabelText("Task date"), { target: { value: "" } });
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEditTask).toHaveBeenLastCalledWith("b", {
      title: "Book hall #home",
      tags: ["home"],
      scheduledFor: undefined,
    });

    await user.click(screen.getByRole("button", { name: /Book hall/ }));
    const calls = onEditTask.mock.calls.length;
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "x");
    await user.click(within(screen.getByRole("article")).getByRole("button", { name: "Cancel" }));
    expect(onEditTask).toHaveBeenCalledTimes(calls);
  });
});
