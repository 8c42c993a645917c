import { fireEvent, render, screen, within } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { memo, type ComponentProps } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import { defaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { HomeView, type HomeViewProps } from "./HomeView";

// Every draw of a task item is recorded by its task's id; the real item is drawn underneath, and
// the wrapper compares its inputs the way the real (memoised) item does.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock("../tasks/item/TaskItem", async (importOriginal) => {
  const real = await importOriginal<typeof import("../tasks/item/TaskItem")>();
  const Recorded = memo(function Recorded(props: ComponentProps<typeof real.TaskItem>) {
    drawn.push(props.task.id);
    return <real.TaskItem {...props} />;
  });
  return { ...real, TaskItem: Recorded };
});

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});
// Wednesday 5 March 2025, 09:00 local time.
beforeEach(() => setClock(new Date(2025, 2, 5, 9, 0)));
afterEach(resetClock);

function task(id: string, scheduledFor?: string): Task {
  const record: Task = { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T10:00:00.000Z" };
  return scheduledFor === undefined ? record : { ...record, scheduledFor };
}

const tasks = [
  task("Pay rent", "2025-03-03"),
  task("Renew licence", "2025-03-04"),
  task("Sort receipts"),
  task("Write report", "2025-03-05"),
  task("Call bank", "2025-03-05"),
];

const doc: AppState = {
  ...defaultState,
  onboarding: { name: "Ada", pace: "full" },
  tasks,
  kanbanEnabled: false,
};

/** The operations as the frame hands them: new functions with every document. */
function frameOperations() {
  return { onToggleTask: vi.fn(), onToggleSubTask: vi.fn(), onDeleteTask: vi.fn(), onEditTask: vi.fn() };
}

function props(state: AppState, operations: ReturnType<typeof frameOperations>): HomeViewProps {
  return {
    state,
    currentVantress: undefined,
    onNavigate: vi.fn(),
    onAddTask: vi.fn(),
    ...operations,
    deepWorkEnabled: false,
    taskFormStyle: "longform",
  };
}

describe("HomeView redraws", () => {
  it("redraws only the changed task's item when a new document and new operations arrive", () => {
    const first = frameOperations();
    const view = render(<HomeView {...props(doc, first)} />);
    expect(new Set(drawn)).toEqual(new Set(tasks.map((t) => t.id)));

    drawn.length = 0;
    const toggled = {
      ...doc,
      tasks: doc.tasks.map((t) => (t.id === "Write report" ? { ...t, title: "Write the report" } : t)),
    };
    const second = frameOperations();
    view.rerender(<HomeView {...props(toggled, second)} />);
    expect(drawn).toEqual(["Write report"]);

    // The rows that were not redrawn still call the operations handed with the latest document.
    const overdue = screen.getByRole("region", { name: "Overdue" });
    fireEvent.click(within(overdue).getByRole("button", { name: /^Status of Pay rent/ }));
    expect(first.onToggleTask).not.toHaveBeenCalled();
    expect(second.onToggleTask).toHaveBeenCalledWith("Pay rent");
  });
});
