// What every list of task items hands down to each item: the operations on a task by its id and
// the framework settings that change how an item looks.
import type { TaskChanges, TaskFormStyle } from "../../core/types";
import type { SaveOutcome } from "../common/saveOutcome";

export type TaskOperations = {
  onToggleTask: (taskId: string) => SaveOutcome;
  onToggleSubTask: (taskId: string, subTaskId: string) => SaveOutcome;
  onDeleteTask: (taskId: string) => SaveOutcome;
  onEditTask: (taskId: string, changes: TaskChanges) => SaveOutcome;
};

export type TaskSettings = {
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  eisenhowerEnabled: boolean;
  kanbanEnabled: boolean;
  gtdEnabled: boolean;
};
