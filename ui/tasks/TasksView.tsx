import type { NewTask, Objective, Task, TaskChanges, TaskFormStyle } from "../../core/types";

export type TasksViewProps = {
  tasks: Task[];
  objectives: Objective[];
  onAddTask: (task: NewTask) => void;
  onToggleTask: (taskId: string) => void;
  onToggleSubTask: (taskId: string, subTaskId: string) => void;
  onDeleteTask: (taskId: string) => void;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
  onClearCompleted: () => void;
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  eisenhowerEnabled: boolean;
  kanbanEnabled: boolean;
  gtdEnabled: boolean;
};

// Placeholder until the Tasks view lands.
export function TasksView(_props: TasksViewProps) {
  return <section aria-label="Tasks" />;
}
