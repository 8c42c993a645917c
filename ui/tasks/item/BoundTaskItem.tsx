import { memo, useCallback } from "react";
import type { Objective, Task } from "../../../core/types";
import type { TaskOperations, TaskSettings } from "../taskProps";
import { TaskItem } from "./TaskItem";

export type BoundTaskItemProps = TaskOperations &
  TaskSettings & {
    task: Task;
    objectives: Objective[];
    /** A row of a long list that comes and goes as the list scrolls. */
    virtual: boolean;
  };

/**
 * A task item with the list's operations bound to its task. Given operations that keep their
 * identity (useStableTaskOperations), it redraws only when its task or the settings change.
 */
export const BoundTaskItem = memo(function BoundTaskItem({
  task,
  onToggleTask,
  onToggleSubTask,
  onDeleteTask,
  onEditTask,
  virtual,
  ...rest
}: BoundTaskItemProps) {
  const id = task.id;
  const onToggle = useCallback(() => onToggleTask(id), [onToggleTask, id]);
  const onSubTask = useCallback((subTaskId: string) => onToggleSubTask(id, subTaskId), [onToggleSubTask, id]);
  const onDelete = useCallback(() => onDeleteTask(id), [onDeleteTask, id]);
  const onEdit = useCallback((record: Task) => onEditTask(id, record), [onEditTask, id]);
  return (
    <TaskItem
      task={task}
      onToggle={onToggle}
      onToggleSubTask={onSubTask}
      onDelete={onDelete}
      onEdit={onEdit}
      // Rows of a long list come and go as the view scrolls: no entrance for them.
      animateEntry={!virtual}
      layout={!virtual}
      {...rest}
    />
  );
});
