// What every list of task items hands down to each item: the operations on a task by its id and
// the framework settings that change how an item looks.
import type { TaskChanges, TaskFormStyle } from "../../core/types";

export type TaskOperations = {
  onToggleTask: (taskId: string) => void;
  onToggleSubTask: (taskId: string, subTaskId: string) => void;
  onDeleteTask: (taskId: string) => void;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
};

export type TaskSettings = {
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  eisenhowerEnabled: boolean;
  kanbanEnabled: boolean;
  gtdEnabled: boolean;
};
