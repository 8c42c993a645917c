import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { useCallback, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Change, Task } from "../../core/types";
import { AppFrame } from "./AppFrame";
import { NO_KEPT_DATA } from "../../tests/fixtures/keptData";
import { UNDO_DEPTH } from "./useUndoHistory";
import { storeAccepts, storeRefuses } from "../../tests/fixtures/storeAnswers";

// Each view records the operations it was given; the tests call them as the views would.
const received: Record<string, Record<string, unknown>> = {};
function recorder(name: string) {
  return (props: Record<string, unknown>) => {
    received[name] = props;
    return <section aria-label={name} />;
  };
}
vi.mock("../home/HomeView", () => ({
  HomeView: (props: Record<string, unknown>) => {
    received.Home = props;
    return (
      <section aria-label="Home">
        <input aria-label="Some field" />
      </section>
    );
  },
}));
vi.mock("../tasks/TasksView", () => ({ TasksView: recorder("Tasks") }));
vi.mock("../weekly/WeeklyChartView", () => ({ WeeklyChartView: recorder("Weekly Chart") }));
vi.mock("../objectives/ObjectivesView", () => ({ ObjectivesView: recorder("Objectives") }));
vi.mock("../calendar/CalendarView", () => ({ CalendarView: recorder("Calendar") }));
vi.mock("../settings/SettingsView", () => ({ SettingsView: recorder("Settings") }));
vi.mock("../thoughts/ThoughtsPanel", () => ({ ThoughtsPanel: recorder("Thoughts panel") }));

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T08:00:00.000Z", ...fields };
}

const start: AppState = {
  ...makeDefaultState(),
  onboarding: { name: "Ada" },
  tutorialSeen: true,
  tasks: [
    task("a", { subTasks: [{ id: "s1", title: "Sub", done: false }] }),
    task("b", { status: "done", done: true }),
    task("c"),
  ],
  objectives: [{ id: "o1", title: "Ship the beta", type: "okr" }],
  thoughts: [{ id: "th1", body: "An idea", createdAt: "2025-03-01T08:00:00.000Z" }],
};

// The root's latest document.
const latest = { current: start };
// Set by a test to make the root refuse every change from then on.
let refusing = false;

/** The frame under a root that applies each change at once and keeps the latest document. */
function Harness() {
  const [doc, setDoc] = useState(start);
  const onUpdate = useCallback((change: Change) => {
    if (refusing) return storeRefuses();
    latest.current = change(latest.current);
    setDoc(latest.current);
    return storeAccepts();
  }, []);
  const onReplace = useCallback((next: AppState) => onUpdate(() => next), [onUpdate]);
  return (
    <AppFrame
      state={doc}
      onUpdate={onUpdate}
      onReplace={onReplace}
      kept={NO_KEPT_DATA}
      onReset={() => {}}
      syncEnabled={false}
      completionSound={() => {}}
    />
  );
}

const op = (view: string, name: string) => received[view]![name] as (...args: unknown[]) => unknown;
// The store's answer comes as a promise: each press waits for what follows from it.
const press = (key: string, modifiers: { ctrlKey?: boolean; shiftKey?: boolean } = { ctrlKey: true }) =>
  act(async () => {
    fireEvent.keyDown(document.body, { key, ...modifiers });
  });

beforeEach(() => {
  refusing = false;
  latest.current = start;
});
afterEach(() => vi.useRealTimers());

describe("undo and redo in the frame", () => {
  // Every kind of change, made through the operation the frame gives its view.
  it.each<
    [string, string, (() => unknown) | ((user: ReturnType<typeof userEvent.setup>) => Promise<unknown>)]
  >([
    ["adding a task", "Home", () => op("Home", "onAddTask")({ title: "New" })],
    ["toggling a task", "Home", () => op("Home", "onToggleTask")("a")],
    ["toggling a sub-task", "Home", () => op("Home", "onToggleSubTask")("a", "s1")],
    ["deleting a task", "Home", () => op("Home", "onDeleteTask")("c")],
    [
      "editing a task",
      "Home",
      () => op("Home", "onEditTask")("c", { title: "Renamed", scheduledFor: "someday" }),
    ],
    ["clearing completed tasks", "Tasks", () => op("Tasks", "onClearCompleted")()],
    ["adding a thought", "Home", () => op("Thoughts panel", "onAdd")({ body: "Another" })],
    ["deleting a thought", "Home", () => op("Thoughts panel", "onDelete")("th1")],
    ["editing a thought", "Home", () => op("Thoughts panel", "onEdit")("th1", "Better")],
    ["linking a thought", "Home", () => op("Thoughts panel", "onLink")("th1", "o1")],
    [
      "saving the weekly chart",
      "Weekly Chart",
      () =>
        op("Weekly Chart", "onSave")({ weekStart: "", weekNumber: 0, theme: "Focus", intentions: ["Rest"] }),
    ],
    ["deleting an objective", "Objectives", () => op("Objectives", "onUpdate")([])],
    ["changing a setting", "Settings", () => op("Settings", "onToggleKanban")(!start.kanbanEnabled)],
    [
      "importing a document",
      "Settings",
      () =>
        (
          received.Settings!.yourData as ReactElement<{
            onReplace: (doc: AppState, reason: string) => unknown;
          }>
        ).props.onReplace(
          {
            ...makeDefaultState(),
            onboarding: { name: "Ada" },
            tutorialSeen: true,
            tasks: [task("z")],
          },
          "import",
        ),
    ],
  ])("Ctrl+Z undoes %s and Ctrl+Shift+Z and Ctrl+Y redo it", async (_, view, change) => {
    const user = userEvent.setup();
    render(<Harness />);
    if (view !== "Home") await user.click(screen.getByRole("button", { name: view }));
    await screen.findByRole("region", { name: view });
    await act(async () => {
      await change(user);
    });
    const after = latest.current;
    expect(after).not.toEqual(start);
    await press("z");
    expect(latest.current).toEqual(start);
    await press("Z", { ctrlKey: true, shiftKey: true });
    expect(latest.current).toEqual(after);
    await press("z");
    await press("y");
    expect(latest.current).toEqual(after);
  });

  it("offers the undo of a deletion in a toast for six seconds", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<Harness />);
    await act(async () => void op("Home", "onDeleteTask")("c"));
    const toast = () => screen.queryByRole("button", { name: "Undo" })?.parentElement ?? null;
    expect(toast()).toHaveTextContent("Task deleted — Undo");
    // Another change after it does not change what the toast undoes.
    await act(async () => void op("Home", "onToggleTask")("a"));
    fireEvent.click(within(toast()!).getByRole("button", { name: "Undo" }));
    expect(latest.current.tasks.map((t) => [t.id, t.status])).toEqual([
      ["a", "in-progress"],
      ["b", "done"],
      ["c", "todo"],
    ]);
    expect(toast()).toBeNull();

    await act(async () => void op("Home", "onDeleteTask")("a"));
    expect(toast()).toHaveTextContent("Task deleted — Undo");
    act(() => vi.advanceTimersByTime(5900));
    expect(toast()).toHaveTextContent("Task deleted — Undo");
    act(() => vi.advanceTimersByTime(200));
    expect(toast()).toBeNull();
  });

  it("leaves Ctrl+Z in a text field to the field, and keeps a refused undo for later", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await act(async () => void op("Home", "onDeleteTask")("c"));
    await user.click(screen.getByRole("textbox", { name: "Some field" }));
    await user.keyboard("{Control>}z{/Control}");
    expect(latest.current.tasks).toHaveLength(2);

    refusing = true;
    await press("z");
    expect(latest.current.tasks).toHaveLength(2);
    refusing = false;
    await press("z");
    expect(latest.current.tasks.map((t) => t.id)).toEqual(["a", "b", "c"]);
  });

  it(`remembers the last ${UNDO_DEPTH} changes`, async () => {
    render(<Harness />);
    await act(async () => {
      for (let i = 0; i < UNDO_DEPTH + 5; i++) void op("Home", "onAddTask")({ title: `Task ${i}` });
    });
    for (let i = 0; i < UNDO_DEPTH + 5; i++) await press("z");
    expect(latest.current.tasks.map((t) => t.title)).toEqual([
      "a",
      "b",
      "c",
      "Task 0",
      "Task 1",
      "Task 2",
      "Task 3",
      "Task 4",
    ]);
  });
});
