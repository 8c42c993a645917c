import { render } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import type { ComponentProps } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import * as ops from "../../core/operations";
import { makeDefaultState } from "../../core/state";
import type { Task } from "../../core/types";
import { TasksView, type TasksViewProps } from "./TasksView";

// Every time a section draws one of its rows, the row's task id is recorded (the real item is
// drawn underneath, and compares its inputs as before).
const drawn = vi.hoisted(() => [] as string[]);
vi.mock("./item/BoundTaskItem", async (importOriginal) => {
  const real = await importOriginal<typeof import("./item/BoundTaskItem")>();
  function Recorded(props: ComponentProps<typeof real.BoundTaskItem>) {
    drawn.push(props.task.id);
    return <real.BoundTaskItem {...props} />;
  }
  return { ...real, BoundTaskItem: Recorded };
});

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});
// Wednesday 5 March 2025: tomorrow is 6 March, the coming Sunday 9 March.
beforeEach(() => setClock(new Date(2025, 2, 5, 9, 0)));
afterEach(resetClock);

const task = (id: string, scheduledFor: string, fields: Partial<Task> = {}): Task => ({
  id,
  title: id,
  status: "todo",
  done: false,
  createdAt: "2025-03-01T10:00:00.000Z",
  scheduledFor,
  ...fields,
});

// The operations as the frame hands them: the same functions for the life of the frame.
const operations = {
  onAddTask: vi.fn(),
  onToggleTask: vi.fn(),
  onToggleSubTask: vi.fn(),
  onDeleteTask: vi.fn(),
  onEditTask: vi.fn(),
  onClearCompleted: vi.fn(),
};

const objectives: TasksViewProps["objectives"] = [];
const view = (tasks: Task[]): TasksViewProps => ({
  tasks,
  objectives,
  ...operations,
  deepWorkEnabled: false,
  taskFormStyle: "compact",
  kanbanEnabled: true,
});

describe("TasksView redraws", () => {
  it("draws again only the section holding a changed task, and sections it moves into", () => {
    const tasks = [
      task("Call bank", "2025-03-05"),
      task("Pay rent", "2025-03-05"),
      task("Book train", "2025-03-06"),
      task("Plan week", "2025-03-08"),
      task("Tax return", "2025-03-20"),
    ];
    const { rerender } = render(<TasksView {...view(tasks)} />);
    expect(new Set(drawn)).toEqual(new Set(tasks.map((t) => t.id)));

    // Started: it stays in Today, and no other section is drawn again.
    drawn.length = 0;
    let doc = ops.toggleTask("Pay rent")({ ...makeDefaultState(), tasks });
    rerender(<TasksView {...view(doc.tasks)} />);
    expect(drawn.sort()).toEqual(["Call bank", "Pay rent"]);

    // Done: it leaves Today for Done (folded, so not drawn); This week and the rest are untouched.
    drawn.length = 0;
    doc = ops.toggleTask("Pay rent")(doc);
    rerender(<TasksView {...view(doc.tasks)} />);
    expect(drawn).toEqual(["Call bank"]);
  });
});
