import type { Thought, WeeklyChart } from "../../core/types";

export type WeeklyChartViewProps = {
  vantresses: WeeklyChart[];
  onSave: (chart: WeeklyChart) => void;
  thoughts: Thought[];
};

// Placeholder until the Weekly Chart view lands.
export function WeeklyChartView(_props: WeeklyChartViewProps) {
  return <section aria-label="Weekly Chart" />;
}
