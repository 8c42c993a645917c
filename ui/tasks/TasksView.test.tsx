import { NO_KEPT_DATA } from "../../tests/fixtures/keptData";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import * as ops from "../../core/operations";
import { makeDefaultState } from "../../core/state";
import type { AppState, Change, Objective, Task } from "../../core/types";
import { AppFrame } from "../frame/AppFrame";
import { TasksView, type TasksViewProps } from "./TasksView";
import { storeAccepts } from "../../tests/fixtures/storeAnswers";

// Wednesday 5 March 2025: tomorrow 6 March, coming Sunday 9 March, month end 31 March.
const WEDNESDAY = new Date(2025, 2, 5, 9, 30);

let serial = 0;
function task(fields: Partial<Task>): Task {
  serial += 1;
  return {
    id: `t${serial}`,
    title: `Task ${serial}`,
    status: "todo",
    done: false,
    urgency: "low",
    importance: "high",
    createdAt: "2025-03-01T10:00:00.000Z",
    ...fields,
  };
}

/** The view over a live task list, with the frame's real operations behind it. */
function renderView(initial: Task[], props: Partial<TasksViewProps> = {}) {
  const calls = { add: vi.fn(), toggle: vi.fn(), clear: vi.fn() };
  function Live() {
    const [tasks, setTasks] = useState(initial);
    const apply = (change: Change) => {
      setTasks((list) => change({ ...makeDefaultState(), tasks: list }).tasks);
      return storeAccepts();
    };
    return (
      <TasksView
        tasks={tasks}
        objectives={[]}
        onAddTask={(fields) => {
          calls.add(fields);
          return apply(ops.addTask(fields));
        }}
        onToggleTask={(id) => {
          calls.toggle(id);
          return apply(ops.toggleTask(id));
        }}
        onToggleSubTask={(id, subId) => apply(ops.toggleSubTask(id, subId))}
        onDeleteTask={(id) => apply(ops.deleteTask(id))}
        onEditTask={(id, changes) => apply(ops.editTask(id, changes))}
        onClearCompleted={() => {
          calls.clear();
          apply(ops.clearCompleted());
        }}
        deepWorkEnabled={false}
        taskFormStyle="longform"
        {...props}
      />
    );
  }
  render(<Live />);
  return { ...calls, user: userEvent.setup({ delay: null }) };
}

const section = (name: string) => screen.getByRole("region", { name });
const titlesIn = (name: string) =>
  within(section(name))
    .queryAllByRole("button", { name: /^Edit / })
    .map((button) => button.getAttribute("aria-label")!.slice(5).split(", ")[0]);

// Rendering through jsdom is slow on a shared machine; these waits are not timing assertions.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => setClock(WEDNESDAY));
afterEach(() => resetClock());

describe("TasksView", () => {
  it.each([
    { done: 1, clear: "Clear 1 completed", confirm: "Remove 1 completed task?" },
    { done: 3, clear: "Clear 3 completed", confirm: "Remove 3 completed tasks?" },
  ])("clears $done completed tasks after the confirmation", async ({ done, clear, confirm }) => {
    const open = task({ title: "Still open", scheduledFor: "2025-03-05", status: "in-progress" });
    const finished = Array.from({ length: done }, (_, i) =>
      task({ title: `Finished ${i}`, status: "done", done: true }),
    );
    const { clear: onClear, user } = renderView([open, ...finished]);
    await user.click(screen.getByRole("button", { name: clear }));
    expect(screen.getByText(confirm)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClear).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: clear }));
    await user.click(screen.getByRole("button", { name: "Yes, clear" }));
    expect(onClear).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("button", { name: /^Clear / })).toBeNull();
    expect(screen.getByRole("button", { name: /^Done/ })).toHaveTextContent("(0)");
    expect(titlesIn("Today")).toEqual(["Still open"]);
  });

  it("drops a pending clear confirmation when the done count changes or reaches 0", async () => {
    const finished = [task({ status: "done", done: true }), task({ status: "done", done: true })];
    const user = userEvent.setup({ delay: null });
    const props = {
      objectives: [],
      onAddTask: vi.fn(storeAccepts),
      onToggleTask: vi.fn(storeAccepts),
      onToggleSubTask: vi.fn(storeAccepts),
      onDeleteTask: vi.fn(storeAccepts),
      onEditTask: vi.fn(storeAccepts),
      onClearCompleted: vi.fn(),
      deepWorkEnabled: false,
      taskFormStyle: "compact" as const,
    };
    const view = render(<TasksView {...props} tasks={finished} />);
    const reopen = (list: Task[]) => view.rerender(<TasksView {...props} tasks={list} />);

    await user.click(screen.getByRole("button", { name: "Clear 2 completed" }));
    reopen([finished[0], { ...finished[1], status: "todo", done: false }]);
    expect(screen.getByRole("button", { name: "Clear 1 completed" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Clear 1 completed" }));
    reopen([]);
    reopen(finished);
    expect(screen.queryByRole("button", { name: "Yes, clear" })).toBeNull();
    expect(screen.getByRole("button", { name: "Clear 2 completed" })).toBeInTheDocument();
    expect(props.onClearCompleted).not.toHaveBeenCalled();
  });

  it("filters every grouping as the user types but keeps every tag chip", async () => {
    const tasks = [
      task({ title: "Fix the workbench", scheduledFor: "2025-03-05" }),
      task({ title: "Call Ann", notes: "about work", scheduledFor: "2025-03-06" }),
      task({ title: "Plan #Work", tags: ["Work"], scheduledFor: "someday" }),
      task({ title: "Shop #home", tags: ["home"], scheduledFor: "2025-03-05" }),
      task({ title: "Old #work", tags: ["work"], status: "done", done: true }),
    ];
    const { user } = renderView(tasks);
    await user.type(screen.getByRole("textbox", { name: "Search tasks" }), "WORK");
    // Cards that leave a list fade out first.
    await waitFor(() => expect(titlesIn("Today")).toEqual(["Fix the workbench"]));
    expect(titlesIn("Tomorrow")).toEqual(["Call Ann"]);
    expect(titlesIn("Someday")).toEqual(["Plan #Work"]);
    expect(screen.getByRole("button", { name: /^Done/ })).toHaveTextContent("(1)");
    expect(screen.getByRole("button", { name: "Clear 1 completed" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "By #" }));
    const chips = within(screen.getByRole("group", { name: "Tags" })).getAllByRole("button");
    expect(chips.map((chip) => chip.textContent)).toEqual(["#Work", "#home", "#work"]);
    await user.click(screen.getByRole("button", { name: "#home" }));
    await waitFor(() => expect(titlesIn("#home")).toEqual([]));
    await user.click(screen.getByRole("button", { name: "Clear search" }));
    expect(titlesIn("#home")).toEqual(["Shop #home"]);
    expect(screen.getByRole("textbox", { name: "Search tasks" })).toHaveValue("");
  });

  it("drops the tag section when the last task with that tag is deleted", async () => {
    const { user } = renderView([task({ title: "Call #solo", tags: ["solo"] })]);
    await user.click(screen.getByRole("button", { name: "By #" }));
    await user.click(screen.getByRole("button", { name: "#solo" }));
    await user.click(screen.getByRole("button", { name: "Edit Call #solo" }));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.click(screen.getByRole("button", { name: "Yes, delete" }));
    expect(screen.queryByRole("region", { name: "#solo" })).toBeNull();
    expect(screen.getByText("No tags yet — add #tags inline when creating tasks.")).toBeInTheDocument();
  });

  it("starts Done and any section titled Done collapsed", async () => {
    const objectives: Objective[] = [{ id: "o1", title: "Done", type: "project" }];
    const { user } = renderView([task({ status: "done", done: true })], { objectives });
    const done = screen.getByRole("button", { name: /^Done/ });
    expect(done).toHaveAttribute("aria-expanded", "false");
    expect(done).toHaveTextContent("Done(1)▸");
    expect(screen.getByRole("button", { name: /^Today/ })).toHaveAttribute("aria-expanded", "true");
    await user.click(screen.getByRole("button", { name: "By objective" }));
    expect(screen.getByRole("button", { name: /^Done/ })).toHaveAttribute("aria-expanded", "false");
    expect(screen.getByRole("button", { name: /^No objective/ })).toHaveAttribute("aria-expanded", "true");
  });

  it("adds from a section with its bucket: This month on the month's last day, Future on Date...", async () => {
    const { add, user } = renderView([]);
    await user.click(screen.getByRole("button", { name: "Add to This month" }));
    await user.keyboard("Taxes{Enter}");
    expect(add).toHaveBeenLastCalledWith(
      expect.objectContaining({ title: "Taxes", scheduledFor: "2025-03-31" }),
    );
    expect(titlesIn("This month")).toEqual(["Taxes"]);
    // The editor closes once the store has the task, and hands the focus back to its button.
    await waitFor(() => expect(screen.getByRole("button", { name: "Add to This month" })).toHaveFocus());

    await user.click(screen.getByRole("button", { name: "Add to Future" }));
    expect(screen.getByRole("button", { name: "Date...", pressed: true })).toBeInTheDocument();
    expect(screen.getByLabelText("Date")).toHaveValue("2025-03-06");
  });

  it("links a task added from an objective's section", async () => {
    const objectives: Objective[] = [{ id: "o1", title: "Fitness", type: "habit" }];
    const { add, user } = renderView([], { objectives });
    await user.click(screen.getByRole("button", { name: "By objective" }));
    await user.click(screen.getByRole("button", { name: "Add to Fitness" }));
    await user.keyboard("Run{Enter}");
    expect(add).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Run", linkedObjectiveId: "o1", scheduledFor: "2025-03-05" }),
    );
    expect(titlesIn("Fitness")).toEqual(["Run"]);
  });

  it("shows the matrix only while the Eisenhower framework is on", async () => {
    const tasks = [task({ title: "Urgent #ops", urgency: "high", importance: "high", tags: ["ops"] })];
    const { user } = renderView(tasks);
    await user.click(screen.getByRole("button", { name: "Matrix" }));
    expect(within(section("Do First")).getByText("#ops")).toBeInTheDocument();
    expect(within(section("Schedule")).getByText("Nothing here.")).toBeInTheDocument();
    expect(within(section("Do First")).queryByRole("button")).toBeNull();
  });

  it("offers three groupings and no quadrant pill with the Eisenhower framework off", () => {
    renderView([task({ urgency: "high", importance: "high", scheduledFor: "2025-03-05" })], {
      eisenhowerEnabled: false,
    });
    expect(within(screen.getByRole("group", { name: "Grouping" })).getAllByRole("button")).toHaveLength(3);
    expect(screen.queryByText("Do First")).toBeNull();
  });
});

describe("status cycle through the frame", () => {
  function renderFrame(kanbanEnabled: boolean) {
    const sound = vi.fn();
    const initial: AppState = {
      ...makeDefaultState(),
      onboarding: { name: "Ada" },
      tutorialSeen: true,
      kanbanEnabled,
      tasks: [task({ id: "t-cycle", title: "Cycle me", scheduledFor: "2025-03-05" })],
    };
    function Root() {
      const [state, setState] = useState(initial);
      return (
        <AppFrame
          state={state}
          onUpdate={(change) => {
            setState(change);
            return storeAccepts();
          }}
          onReset={() => {}}
          onReplace={async () => ({ ok: true as const })}
          kept={NO_KEPT_DATA}
          syncEnabled={false}
          completionSound={sound}
        />
      );
    }
    render(<Root />);
    return { sound, user: userEvent.setup({ delay: null }) };
  }

  it.each([
    { kanbanEnabled: true, cycle: ["in progress", "done", "not started"], soundAfter: [0, 1, 1] },
    { kanbanEnabled: false, cycle: ["done", "not started", "done"], soundAfter: [1, 1, 2] },
  ])(
    "cycles with Kanban $kanbanEnabled and sounds only on entering done",
    async ({ kanbanEnabled, cycle, soundAfter }) => {
      const { sound, user } = renderFrame(kanbanEnabled);
      await user.click(
        within(screen.getByRole("navigation", { name: "Views" })).getByRole("button", { name: "Tasks" }),
      );
      // Done starts folded; open it so the card stays in reach once it is done. (Folding it again
      // left the card in reach only until the fold's animation ended, which made the next press
      // a race with that animation.)
      await user.click(screen.getByRole("button", { name: /^Done/ }));
      for (const [press, status] of cycle.entries()) {
        // A card that just moved to another section stays in the old one until its exit ends.
        await waitFor(
          () => expect(screen.getAllByRole("button", { name: /^Status of Cycle me/ })).toHaveLength(1),
          { timeout: 5000 },
        );
        await user.click(screen.getByRole("button", { name: /^Status of Cycle me/ }));
        await waitFor(
          () =>
            expect(screen.getByRole("button", { name: `Status of Cycle me: ${status}` })).toBeInTheDocument(),
          { timeout: 5000 },
        );
        expect(sound).toHaveBeenCalledTimes(soundAfter[press]);
      }
    },
    // Each press waits for a card to leave one section and arrive in another: slow on a busy machine.
    20_000,
  );
});
