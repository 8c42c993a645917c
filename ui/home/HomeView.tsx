import type { AppState, NewTask, NewThought, TaskChanges, TaskFormStyle, ViewId, WeeklyChart } from "../../core/types";

export type HomeViewProps = {
  state: AppState;
  currentVantress: WeeklyChart | undefined;
  onNavigate: (view: ViewId) => void;
  onAddTask: (task: NewTask) => void;
  onToggleTask: (taskId: string) => void;
  onToggleSubTask: (taskId: string, subTaskId: string) => void;
  onDeleteTask: (taskId: string) => void;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
  onAddThought: (thought: NewThought) => void;
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  gtdEnabled: boolean;
  eisenhowerEnabled: boolean;
  kanbanEnabled: boolean;
  quotesEnabled: boolean;
};

// Placeholder until the Home view lands.
export function HomeView(_props: HomeViewProps) {
  return <section aria-label="Home" />;
}
