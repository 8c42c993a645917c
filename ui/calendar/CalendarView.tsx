import { CalendarDays, ChevronLeft, ChevronRight } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useRef, useState } from "react";
import { toDateKey } from "../../core/calendar";
import { now } from "../../core/clock";
import type { Objective, Task, Thought, WeeklyChart } from "../../core/types";
import { useHourlyNow } from "../weekly/useHourlyNow";
import {
  calendarModes,
  monthWeeks,
  periodLabel,
  startOfMonth,
  stepAnchor,
  timelineColumns,
  weekOf,
  type CalendarMode,
} from "./calendarMath";
import { MonthMode } from "./MonthMode";
import { ObjectiveDetail } from "./ObjectiveDetail";
import { TimelineMode } from "./TimelineMode";
import { WeekMode } from "./WeekMode";

export type CalendarViewProps = {
  tasks: Task[];
  objectives: Objective[];
  vantresses: WeeklyChart[];
  thoughts: Thought[];
  onNavigateToObjectives: () => void;
};

const modeNames: Record<CalendarMode, string> = { week: "Week", month: "Month", timeline: "Timeline" };
const toolButton =
  "rounded-control px-3 py-1.5 text-sm font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const iconButton =
  "rounded-control p-1.5 text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** Weeks, months and a six-month timeline of what the user planned and captured; read-only. */
export function CalendarView({
  tasks,
  objectives,
  vantresses,
  thoughts,
  onNavigateToObjectives,
}: CalendarViewProps) {
  const moment = useHourlyNow();
  const [mode, setMode] = useState<CalendarMode>("month");
  const [anchor, setAnchor] = useState<Date>(() => now());
  const [selected, setSelected] = useState<Objective | undefined>(undefined);
  // The control that opened the detail gets the focus back when the detail's Close button shuts it.
  const opener = useRef<HTMLElement | null>(null);
  const select = (objective: Objective) => {
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
    setSelected(objective);
  };
  const closeDetail = () => {
    const returnTo = opener.current;
    setSelected(undefined);
    if (returnTo?.isConnected) returnTo.focus();
  };

  const todayKey = toDateKey(moment);
  const data = { tasks, objectives, vantresses, thoughts };
  const monthKey = `${anchor.getFullYear()}-${anchor.getMonth()}`;
  // The body fades in again whenever what it shows changes.
  const bodyKey = `${mode}-${monthKey}${mode === "week" ? `-${anchor.getDate()}` : ""}`;

  let body;
  if (mode === "week") {
    body = <WeekMode week={weekOf(anchor)} data={data} todayKey={todayKey} onSelect={select} />;
  } else if (mode === "month") {
    body = (
      <MonthMode
        key={monthKey}
        weeks={monthWeeks(anchor)}
        data={data}
        todayKey={todayKey}
        onSelect={select}
      />
    );
  } else {
    body = (
      <TimelineMode
        anchor={anchor}
        columns={timelineColumns(anchor)}
        objectives={objectives}
        moment={moment}
        onSelect={select}
        onOpenMonth={(year, month) => {
          setAnchor(startOfMonth(year, month));
          setMode("month");
        }}
        onNavigateToObjectives={onNavigateToObjectives}
      />
    );
  }

  return (
    <section
      aria-labelledby="calendar-title"
      className="flex h-full min-h-0 flex-col gap-4 p-6 text-foreground"
    >
      <header className="flex flex-col gap-1">
        <div className="flex items-center gap-3">
          <CalendarDays aria-hidden="true" className="size-6 text-primary" />
          <h1 id="calendar-title" className="text-2xl font-semibold tracking-tight">
            Calendar
          </h1>
        </div>
        <p className="text-sm text-muted-foreground">Tasks and objectives across time.</p>
      </header>

      <div
        role="toolbar"
        aria-label="Calendar navigation"
        className="flex flex-wrap items-center justify-between gap-3"
      >
        <div role="group" aria-label="View" className="flex gap-1 rounded-control bg-muted p-1">
          {calendarModes.map((value) => (
            <button
              key={value}
              type="button"
              aria-pressed={mode === value}
              onClick={() => setMode(value)}
              className={`${toolButton} ${mode === value ? "bg-card text-card-foreground shadow-pop" : "text-muted-foreground hover:text-foreground"}`}
            >
              {modeNames[value]}
            </button>
          ))}
        </div>
        <div className="flex items-center gap-1">
          <button
            type="button"
            onClick={() => setAnchor(now())}
            className={`${toolButton} border border-border bg-card text-card-foreground hover:bg-muted`}
          >
            Today
          </button>
          <button
            type="button"
            aria-label="Previous"
            onClick={() => setAnchor((value) => stepAnchor(value, mode, -1))}
            className={iconButton}
          >
            <ChevronLeft aria-hidden="true" className="size-4" />
          </button>
          <span
            aria-live="polite"
            data-testid="period-label"
            className="min-w-[140px] whitespace-nowrap text-center text-sm font-semibold"
          >
            {periodLabel(mode, anchor)}
          </span>
          <button
            type="button"
            aria-label="Next"
            onClick={() => setAnchor((value) => stepAnchor(value, mode, 1))}
            className={iconButton}
          >
            <ChevronRight aria-hidden="true" className="size-4" />
          </button>
        </div>
      </div>

      <div className="flex min-h-0 flex-1">
        <motion.div
          key={bodyKey}
          initial={{ opacity: 0, y: 4 }}
          animate={{ opacity: 1, y: 0 }}
          transition={{ duration: 0.2 }}
          className={`flex min-h-0 min-w-0 flex-1 flex-col ${mode === "timeline" ? "" : "overflow-y-auto"}`}
        >
          {body}
        </motion.div>
        <AnimatePresence>
          {selected && (
            <motion.div
              key="detail"
              initial={{ opacity: 0, x: 16 }}
              animate={{ opacity: 1, x: 0 }}
              exit={{ opacity: 0, x: 16 }}
              transition={{ duration: 0.2 }}
              className="ml-4 w-64 shrink-0 border-l border-border"
            >
              <ObjectiveDetail key={selected.id} objective={selected} tasks={tasks} onClose={closeDetail} />
            </motion.div>
          )}
        </AnimatePresence>
      </div>
    </section>
  );
}
