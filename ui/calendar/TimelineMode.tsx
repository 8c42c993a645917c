import type { Objective } from "../../core/types";
import { objectiveTypeInfo } from "../objectives/objectiveRules";
import {
  BAR_HEIGHT,
  COLUMN_WIDTH,
  drawingWidth,
  monthStripCells,
  timelineBars,
  todayLineX,
  type CalendarWeek,
} from "./calendarMath";

type TimelineModeProps = {
  anchor: Date;
  columns: CalendarWeek[];
  objectives: readonly Objective[];
  moment: Date;
  onSelect: (objective: Objective) => void;
  onOpenMonth: (year: number, month: number) => void;
  onNavigateToObjectives: () => void;
};

const STRIP_HEIGHT = 32;
const MIN_PLOT_HEIGHT = 200;

/** Six months of weeks as columns, with one bar per objective that has a date range. */
export function TimelineMode({
  anchor,
  columns,
  objectives,
  moment,
  onSelect,
  onOpenMonth,
  onNavigateToObjectives,
}: TimelineModeProps) {
  const bars = timelineBars(objectives, columns);
  const cells = monthStripCells(columns, anchor);
  const todayX = todayLineX(columns, moment);
  const width = drawingWidth(columns.length);
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      {bars.length === 0 && (
        <div className="flex items-center justify-between gap-3 rounded-control bg-muted px-4 py-2.5 text-sm text-muted-foreground">
          <span>Add date ranges to objectives to see them on the timeline.</span>
          <button
            type="button"
            onClick={onNavigateToObjectives}
            className="shrink-0 rounded-control px-2 py-1 font-medium text-primary hover:bg-primary/10 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            Go to Objectives →
          </button>
        </div>
      )}
      <div className="flex min-h-0 flex-1 overflow-x-auto overflow-y-hidden rounded-card border border-border bg-card text-card-foreground">
        <div className="flex shrink-0 flex-col" style={{ width }}>
          <div
            role="group"
            aria-label="Months"
            className="relative shrink-0 border-b border-border"
            style={{ height: STRIP_HEIGHT }}
          >
            {cells.map((cell) => (
              <button
                key={`${cell.year}-${cell.month}`}
                type="button"
                title={`Open ${cell.label} in the month view`}
                onClick={() => onOpenMonth(cell.year, cell.month)}
                className="absolute top-0 flex h-full items-center border-r border-border/60 px-2 text-xs font-medium text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset"
                style={{ left: cell.left, width: cell.width }}
              >
                {cell.label}
              </button>
            ))}
          </div>
          <div
            data-testid="timeline-plot"
            className="relative flex-1 overflow-hidden"
            style={{ minHeight: MIN_PLOT_HEIGHT }}
          >
            {columns.map((column, index) => (
              <div
                key={column.start}
                aria-hidden="true"
                className="absolute inset-y-0 w-px bg-border/50"
                style={{ left: COLUMN_WIDTH * index }}
              />
            ))}
            {todayX !== undefined && (
              <div
                data-testid="today-line"
                aria-hidden="true"
                className="absolute inset-y-0 z-10 w-px bg-primary/70"
                style={{ left: todayX }}
              />
            )}
            {bars.map((bar) => (
              <button
                key={bar.objective.id + "-" + bar.line}
                type="button"
                title={bar.objective.title}
                onClick={() => onSelect(bar.objective)}
                className="absolute z-20 truncate rounded-full px-2.5 text-left text-[11px] font-medium text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-1"
                style={{
                  top: bar.top,
                  left: bar.left,
                  width: bar.width,
                  height: BAR_HEIGHT,
                  lineHeight: `${BAR_HEIGHT}px`,
                  background: objectiveTypeInfo(bar.objective.type).colours.bar,
                }}
              >
                {bar.objective.title}
              </button>
            ))}
            {bars.length === 0 && (
              <p className="absolute inset-0 flex items-center justify-center text-sm text-muted-foreground">
                No objectives with date ranges in this window.
              </p>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
