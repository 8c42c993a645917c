import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../../core/clock";
import type { Objective, Task } from "../../../core/types";
import { TaskItem, type TaskItemProps } from "./TaskItem";
import { storeAccepts } from "../../../tests/fixtures/storeAnswers";

// Wednesday 5 March 2025: tomorrow 6 March, coming Sunday 9 March, month end 31 March.
const WEDNESDAY = new Date(2025, 2, 5, 9, 30);

function makeTask(fields: Partial<Task> = {}): Task {
  return {
    id: "t1",
    title: "Write report #work",
    status: "todo",
    done: false,
    urgency: "high",
    importance: "high",
    createdAt: "2025-03-01T10:00:00.000Z",
    ...fields,
  };
}

function renderItem(props: Partial<TaskItemProps> = {}) {
  const handlers = {
    onToggle: vi.fn(storeAccepts),
    onToggleSubTask: vi.fn(storeAccepts),
    onDelete: vi.fn(storeAccepts),
    onEdit: vi.fn((_task: Task) => storeAccepts()),
  };
  const all = { task: makeTask(), ...handlers, ...props };
  const view = render(<TaskItem {...all} />);
  const rerender = (task: Task) => view.rerender(<TaskItem {...all} task={task} />);
  return { ...handlers, rerender, user: userEvent.setup({ delay: null }) };
}

const badge = () => screen.queryByText("In Progress");

// Rendering through jsdom is slow on a shared machine; these waits are not timing assertions.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => setClock(WEDNESDAY));
afterEach(() => {
  resetClock();
  vi.useRealTimers();
});

describe("TaskItem badge", () => {
  it("shows the badge at once for a task shown in progress", () => {
    renderItem({ task: makeTask({ status: "in-progress" }) });
    expect(badge()).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /: in progress$/ })).toBeInTheDocument();
  });

  it("shows the badge 5 s after the task enters in-progress", () => {
    vi.useFakeTimers();
    const { rerender } = renderItem();
    rerender(makeTask({ status: "in-progress" }));
    act(() => vi.advanceTimersByTime(4999));
    expect(badge()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(badge()).toBeInTheDocument();
  });

  it("never shows the badge when the task moves on to done within 5 s", () => {
    vi.useFakeTimers();
    const { rerender } = renderItem();
    rerender(makeTask({ status: "in-progress" }));
    act(() => vi.advanceTimersByTime(3000));
    rerender(makeTask({ status: "done", done: true }));
    act(() => vi.advanceTimersByTime(10_000));
    expect(badge()).toBeNull();
    expect(screen.getByText("Write report").parentElement).toHaveClass("line-through");
    expect(screen.getByRole("button", { name: /: done$/ })).toBeInTheDocument();
  });

  it("looks not started while in progress with Kanban off", () => {
    renderItem({ task: makeTask({ status: "in-progress" }), kanbanEnabled: false });
    expect(badge()).toBeNull();
    expect(screen.getByRole("button", { name: /: not started$/ })).toBeInTheDocument();
  });
});

describe("TaskItem closed card", () => {
  it.each([
    { urgency: "high", importance: "high", eisenhowerEnabled: true, pill: "Do First" },
    { urgency: "low", importance: "high", eisenhowerEnabled: true, pill: undefined },
    { urgency: "high", importance: "low", eisenhowerEnabled: true, pill: "Delegate" },
    { urgency: "high", importance: undefined, eisenhowerEnabled: true, pill: "Eliminate" },
    { urgency: "high", importance: "high", eisenhowerEnabled: false, pill: undefined },
  ] as const)(
    "shows the quadrant pill $pill for $urgency/$importance",
    ({ pill, eisenhowerEnabled, ...levels }) => {
      renderItem({ task: makeTask(levels), eisenhowerEnabled });
      for (const label of ["Do First", "Schedule", "Delegate", "Eliminate"]) {
        expect(screen.queryByText(label) !== null).toBe(label === pill);
      }
    },
  );

  it("calls onToggle from the circle without opening the edit mode", async () => {
    const { onToggle, user } = renderItem();
    await user.click(screen.getByRole("button", { name: /^Status of Write report #work/ }));
    expect(onToggle).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Task title" })).toBeNull());
  });

  it("shows the objective link, sub-task progress and energy only when they apply", () => {
    const objectives: Objective[] = [{ id: "o1", title: "Ship v2", type: "project" }];
    const subTasks = [
      { id: "s1", title: "Draft", done: true },
      { id: "s2", title: "Edit", done: false },
      { id: "s3", title: "Send", done: false },
    ];
    const task = makeTask({ linkedObjectiveId: "o1", subTasks, energy: "high", notes: "see email" });
    const { rerender } = renderItem({ task, objectives, deepWorkEnabled: true });
    expect(screen.getByText("↗ Ship v2")).toBeInTheDocument();
    expect(screen.getByText("1/3")).toBeInTheDocument();
    expect(screen.getByText("High")).toBeInTheDocument();
    // The body's name reads out everything it shows, in order.
    expect(
      screen.getByRole("button", {
        name: "Edit Write report #work, Ship v2 (objective), 1/3 (sub-tasks done), see email",
      }),
    ).toBeInTheDocument();
    rerender({ ...task, linkedObjectiveId: "gone" });
    expect(screen.queryByText(/↗/)).toBeNull();
  });
});

describe("TaskItem edit mode", () => {
  async function openEdit(props: Partial<TaskItemProps> = {}) {
    const rendered = renderItem(props);
    await rendered.user.click(screen.getByRole("button", { name: /^Edit / }));
    return rendered;
  }

  it.each([
    { stored: "2025-03-05", reads: "Today" },
    { stored: "2025-03-06", reads: "Tomorrow" },
    { stored: "2025-03-01", reads: "1 Mar" },
    { stored: "2025-03-08", reads: "This week" },
    { stored: "2025-03-20", reads: "This month" },
    { stored: "2025-06-02", reads: "Future" },
    { stored: "someday", reads: "Someday" },
  ])("keeps $stored (read as $reads) when When is not touched", async ({ stored, reads }) => {
    const { onEdit, user } = await openEdit({ task: makeTask({ scheduledFor: stored }) });
    expect(screen.getByRole("button", { name: reads })).toBeInTheDocument();
    await user.keyboard(" now{Enter}");
    expect(onEdit).toHaveBeenCalledTimes(1);
    expect(onEdit.mock.calls[0][0]).toMatchObject({ title: "Write report #work now", scheduledFor: stored });
  });

  it("keeps a date read as Today when midnight passes while the edit mode is open", async () => {
    setClock(new Date(2025, 2, 5, 23, 59));
    const { onEdit, user } = await openEdit({ task: makeTask({ scheduledFor: "2025-03-05" }) });
    setClock(new Date(2025, 2, 6, 0, 1));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[0][0].scheduledFor).toBe("2025-03-05");
  });

  it.each(["Save", "Cancel"])("hands the focus back to the card after %s", async (button) => {
    const { user } = await openEdit();
    await user.click(screen.getAllByRole("button", { name: button }).at(-1)!);
    await waitFor(() => expect(screen.getByRole("button", { name: /^Edit / })).toHaveFocus());
  });

  it("leaves the edit mode without saving on Escape, from the title or an open panel", async () => {
    const { onEdit, user } = await openEdit();
    await user.keyboard(" changed{Escape}");
    await waitFor(() =>
      expect(screen.getByRole("button", { name: "Edit Write report #work" })).toHaveFocus(),
    );
    await user.keyboard("{Enter}");
    await user.click(screen.getByRole("button", { name: "Notes" }));
    await user.keyboard("draft{Escape}");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Task title" })).toBeNull());
    expect(onEdit).not.toHaveBeenCalled();
  });

  it("moves a This week date once a bucket is chosen", async () => {
    const { onEdit, user } = await openEdit({ task: makeTask({ scheduledFor: "2025-03-08" }) });
    await user.click(screen.getByRole("button", { name: "This week" }));
    expect(
      within(screen.getByRole("group", { name: "When" })).queryByRole("button", { pressed: true }),
    ).toBeNull();
    await user.click(screen.getByRole("button", { name: "Tomorrow", pressed: false }));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[0][0].scheduledFor).toBe("2025-03-06");
  });

  it.each([
    { gtdEnabled: true, stored: undefined },
    { gtdEnabled: false, stored: "someday" },
  ])("saves an undated task as $stored with gtdEnabled $gtdEnabled", async ({ gtdEnabled, stored }) => {
    const { onEdit, user } = await openEdit({ task: makeTask(), gtdEnabled });
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[0][0].scheduledFor).toBe(stored);
  });

  it("saves every edited field and removes the cleared ones", async () => {
    const objectives: Objective[] = [{ id: "o1", title: "Ship v2", type: "project" }];
    const task = makeTask({ energy: "high", notes: "old", linkedObjectiveId: "o1", extra: "kept" });
    const { onEdit, user } = await openEdit({ task, objectives, deepWorkEnabled: true });
    await user.click(screen.getByRole("button", { name: "High energy" }));
    await user.click(screen.getByRole("button", { name: "Not set" }));
    await user.click(screen.getByRole("button", { name: "Ship v2" }));
    await user.click(screen.getByRole("button", { name: "None" }));
    await user.click(screen.getByRole("button", { name: "old" }));
    await user.clear(screen.getByRole("textbox", { name: "Notes" }));
    const title = screen.getByRole("textbox", { name: "Task title" });
    await user.clear(title);
    await user.type(title, "  Plan #q2 #team  ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    const record = onEdit.mock.calls[0][0];
    expect(record).toMatchObject({
      id: "t1",
      title: "Plan #q2 #team",
      tags: ["q2", "team"],
      extra: "kept",
      status: "todo",
    });
    for (const removed of ["energy", "notes", "linkedObjectiveId"]) {
      expect(removed in record && record[removed] === undefined).toBe(true);
    }
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Task title" })).toBeNull());
  });

  it("keeps unset levels unset and labels the stale objective chip Objective", async () => {
    const objectives: Objective[] = [{ id: "o1", title: "Ship v2", type: "project" }];
    const task = makeTask({ urgency: undefined, importance: "high", linkedObjectiveId: "gone" });
    const { onEdit, user } = await openEdit({ task, objectives });
    expect(screen.getByRole("button", { name: "Eliminate" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Objective" })).not.toHaveClass("border-dashed");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[0][0].urgency).toBeUndefined();
    expect(onEdit.mock.calls[0][0].importance).toBe("high");
  });

  it("stores sub-task changes at once and drops the unsaved title on Cancel", async () => {
    const subTasks = [{ id: "s1", title: "Draft", done: false }];
    const { onEdit, onToggleSubTask, user } = await openEdit({ task: makeTask({ subTasks }) });
    await user.type(screen.getByRole("textbox", { name: "Task title" }), " changed");
    await user.click(screen.getByRole("button", { name: "0/1 sub-tasks" }));
    await user.click(screen.getByRole("checkbox", { name: "Draft" }));
    expect(onToggleSubTask).toHaveBeenCalledWith("s1");
    await user.type(screen.getByRole("textbox", { name: "New sub-task" }), "Review{Enter}");
    const added = onEdit.mock.calls[0][0];
    expect(added.title).toBe("Write report #work");
    expect(added.subTasks).toEqual([subTasks[0], { id: expect.any(String), title: "Review", done: false }]);
    await user.type(screen.getByRole("textbox", { name: "New sub-task" }), "   {Enter}");
    // The Enter that ends an input-method composition only confirms the text.
    await user.type(screen.getByRole("textbox", { name: "New sub-task" }), "Pas");
    fireEvent.keyDown(screen.getByRole("textbox", { name: "New sub-task" }), {
      key: "Enter",
      isComposing: true,
    });
    await user.click(screen.getByRole("button", { name: "Remove sub-task Draft" }));
    expect(onEdit.mock.calls[1][0].subTasks).toEqual([]);
    await user.click(screen.getAllByRole("button", { name: "Cancel" })[0]);
    expect(onEdit).toHaveBeenCalledTimes(2);
  });

  it.each([
    { keys: "{Control>}a{/Control}Final{Enter}", stored: "Final" },
    { keys: "{Control>}a{/Control}   {Enter}", stored: undefined },
    { keys: "X{Escape}", stored: undefined },
  ])("renames a sub-task: $keys", async ({ keys, stored }) => {
    const subTasks = [{ id: "s1", title: "Draft", done: false }];
    const { onEdit, user } = await openEdit({ task: makeTask({ subTasks }) });
    await user.click(screen.getByRole("button", { name: "0/1 sub-tasks" }));
    await user.dblClick(screen.getByRole("button", { name: "Rename sub-task Draft" }));
    expect(screen.getByRole("textbox", { name: "Rename Draft" })).toHaveFocus();
    await user.keyboard(keys);
    expect(screen.queryByRole("textbox", { name: "Rename Draft" })).toBeNull();
    if (stored === undefined) expect(onEdit).not.toHaveBeenCalled();
    else expect(onEdit.mock.calls[0][0].subTasks).toEqual([{ id: "s1", title: stored, done: false }]);
  });

  it("deletes only after the confirmation and refuses a blank title", async () => {
    const { onDelete, onEdit, user } = await openEdit();
    await user.clear(screen.getByRole("textbox", { name: "Task title" }));
    await user.keyboard("{Enter}");
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
    expect(onEdit).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByText("Delete this task?")).toBeInTheDocument();
    await user.click(screen.getAllByRole("button", { name: "Cancel" })[0]);
    expect(onDelete).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.click(screen.getByRole("button", { name: "Yes, delete" }));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });
});

describe("TaskItem repeat", () => {
  it("marks a repeating task on the card and names its rule", () => {
    renderItem({ task: makeTask({ repeat: { unit: "week", interval: 2, weekdays: [1, 4] } }) });
    expect(screen.getByTestId("repeat-icon")).toHaveAttribute("title", "Every 2 weeks on Mon, Thu");
    expect(
      screen.getByRole("button", { name: /^Edit Write report #work, Every 2 weeks on Mon, Thu \(repeats\)/ }),
    ).toBeInTheDocument();
  });

  it("edits the rule from its chip and removes it with Does not repeat", async () => {
    const { onEdit, user } = renderItem({
      task: makeTask({ scheduledFor: "2025-03-05", repeat: { unit: "day" } }),
      taskFormStyle: "compact",
    });
    await user.click(screen.getByRole("button", { name: /^Edit / }));
    await user.click(screen.getByRole("button", { name: "Repeat: Every day" }));
    await user.selectOptions(screen.getByRole("combobox", { name: "Repeat" }), "Does not repeat");
    await user.click(screen.getByRole("button", { name: "Save" }));
    const saved = onEdit.mock.calls[0][0];
    expect(saved).toHaveProperty("repeat", undefined);
  });

  it("keeps a stored rule it cannot follow when the task is saved without touching Repeat", async () => {
    const later = { unit: "hour", interval: 6 };
    const { onEdit, user } = renderItem({ task: makeTask({ repeat: later }) });
    expect(screen.queryByTestId("repeat-icon")).toBeNull();
    await user.click(screen.getByRole("button", { name: /^Edit / }));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[0][0].repeat).toEqual(later);
  });
});

describe("TaskItem time and reminder", () => {
  // 11:30 in New York on 5 March 2025 is 16:30 in London, where these tests run.
  const setInNewYork = makeTask({
    scheduledFor: "2025-03-05",
    time: { at: "11:30", zone: "America/New_York" },
    reminder: { kind: "before", minutes: 60 },
  });

  it("shows the time in this device's zone and names the reminder", () => {
    renderItem({ task: setInNewYork });
    expect(screen.getByText("16:30")).toBeInTheDocument();
    expect(screen.getByTestId("reminder-icon")).toHaveAttribute("title", "Reminder: 1 hour before");
    expect(
      screen.getByRole("button", { name: /^Edit Write report #work, at 16:30, 1 hour before \(reminder\)/ }),
    ).toBeInTheDocument();
  });

  it("keeps the stored time and its zone unless the time is changed; a changed one is stored here", async () => {
    const { onEdit, user } = renderItem({ task: setInNewYork, taskFormStyle: "compact" });
    await user.click(screen.getByRole("button", { name: /^Edit / }));
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[0][0].time).toEqual({ at: "11:30", zone: "America/New_York" });

    await user.click(screen.getByRole("button", { name: /^Edit / }));
    await user.click(screen.getByRole("button", { name: "Time: 16:30" }));
    fireEvent.change(screen.getByLabelText("Time", { selector: "input" }), { target: { value: "17:00" } });
    await user.click(screen.getByRole("button", { name: "Reminder: 1 hour before" }));
    await user.selectOptions(screen.getByRole("combobox", { name: "Reminder" }), "No reminder");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onEdit.mock.calls[1][0].time).toEqual({ at: "17:00", zone: "Europe/London" });
    expect(onEdit.mock.calls[1][0].reminder).toBeUndefined();
  });
});
