import type { Objective, Task, TaskChanges, Thought } from "../../core/types";

export type ObjectivesViewProps = {
  objectives: Objective[];
  tasks: Task[];
  onUpdate: (objectives: Objective[]) => void;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
  thoughts: Thought[];
  onDeleteThought: (thoughtId: string) => void;
};

// Placeholder until the Objectives view lands.
export function ObjectivesView(_props: ObjectivesViewProps) {
  return <section aria-label="Objectives" />;
}
