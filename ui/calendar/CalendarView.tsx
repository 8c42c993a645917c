import type { Objective, Task, Thought, WeeklyChart } from "../../core/types";

export type CalendarViewProps = {
  tasks: Task[];
  objectives: Objective[];
  vantresses: WeeklyChart[];
  thoughts: Thought[];
  onNavigateToObjectives: () => void;
};

// Placeholder until the Calendar lands.
export function CalendarView(_props: CalendarViewProps) {
  return <section aria-label="Calendar" />;
}
