import { useLayoutEffect, useMemo, useRef } from "react";
import type { TaskOperations } from "./taskProps";

/**
 * Task operations that keep their identity for the life of a list and always call the newest ones
 * given, so memoised task items redraw only when their own task changes, whatever the caller
 * hands down with each new document.
 */
export function useStableTaskOperations(operations: TaskOperations): TaskOperations {
  const latest = useRef(operations);
  useLayoutEffect(() => {
    latest.current = operations;
  });
  return useMemo(
    () => ({
      onToggleTask: (taskId) => latest.current.onToggleTask(taskId),
      onToggleSubTask: (taskId, subTaskId) => latest.current.onToggleSubTask(taskId, subTaskId),
      onDeleteTask: (taskId) => latest.current.onDeleteTask(taskId),
      onEditTask: (taskId, changes) => latest.current.onEditTask(taskId, changes),
    }),
    [],
  );
}
