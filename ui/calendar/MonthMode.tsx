import { ChevronDown, ChevronRight, Compass } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useId, useState, type ReactNode } from "react";
import { dateKeyLabel } from "../../core/recurrence";
import type { DateKey, Objective } from "../../core/types";
import { countLabel, weekContents, type CalendarData, type CalendarWeek } from "./calendarMath";
import {
  faintItalic,
  IntentionList,
  ObjectiveChips,
  RepeatLine,
  sectionLabel,
  TaskLine,
  ThoughtLine,
} from "./calendarParts";

type MonthModeProps = {
  weeks: CalendarWeek[];
  data: CalendarData;
  todayKey: DateKey;
  onSelect: (objective: Objective) => void;
};

/** The weeks of one month as rows that open into each week's plan and contents. */
export function MonthMode({ weeks, data, todayKey, onSelect }: MonthModeProps) {
  // Rows start closed; the caller keys this component by month, so another month starts afresh.
  const [open, setOpen] = useState<ReadonlySet<DateKey>>(() => new Set());
  const toggle = (key: DateKey) =>
    setOpen((previous) => {
      const next = new Set(previous);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  return (
    <ol className="flex flex-col gap-2">
      {weeks.map((week) => (
        <WeekRow
          key={week.start}
          week={week}
          data={data}
          current={week.start <= todayKey && todayKey <= week.end}
          open={open.has(week.start)}
          onToggle={() => toggle(week.start)}
          onSelect={onSelect}
        />
      ))}
    </ol>
  );
}

type WeekRowProps = {
  week: CalendarWeek;
  data: CalendarData;
  current: boolean;
  open: boolean;
  onToggle: () => void;
  onSelect: (objective: Objective) => void;
};

function WeekRow({ week, data, current, open, onToggle, onSelect }: WeekRowProps) {
  const bodyId = useId();
  const contents = weekContents(week, data);
  const theme = typeof contents.chart?.theme === "string" ? contents.chart.theme : "";
  const review = typeof contents.chart?.review === "string" ? contents.chart.review : "";
  const nothing =
    !contents.hasPlan &&
    contents.tasks.length === 0 &&
    contents.repeats.length === 0 &&
    contents.thoughts.length === 0 &&
    contents.objectives.length === 0;
  return (
    <li
      aria-current={current ? "date" : undefined}
      className={`rounded-control border ${current ? "border-primary/40 bg-primary/5" : "border-border bg-card text-card-foreground"}`}
    >
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? bodyId : undefined}
        onClick={onToggle}
        className="flex w-full items-center gap-2 rounded-control px-3 py-2 text-left text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <span className={`w-9 shrink-0 font-semibold ${current ? "text-primary" : "text-muted-foreground"}`}>
          W{week.mondayNumber}
        </span>
        {contents.hasPlan && (
          <Compass role="img" aria-label="Weekly plan" className="size-3.5 shrink-0 text-primary" />
        )}
        {theme !== "" && (
          <span className="max-w-[160px] truncate" title={theme}>
            {theme}
          </span>
        )}
        <span className="ml-auto flex shrink-0 items-center gap-3 text-xs text-muted-foreground">
          {contents.tasks.length > 0 && <span>{countLabel(contents.tasks.length, "task")}</span>}
          {contents.thoughts.length > 0 && <span>{countLabel(contents.thoughts.length, "thought")}</span>}
          {open ? (
            <ChevronDown aria-hidden="true" className="size-4" />
          ) : (
            <ChevronRight aria-hidden="true" className="size-4" />
          )}
        </span>
      </button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            id={bodyId}
            key="body"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.2 }}
            className="overflow-hidden"
          >
            <div className="mx-3 flex flex-col gap-3 border-t border-border py-3">
              {contents.intentions.length > 0 && (
                <RowSection title="Intentions">
                  <IntentionList intentions={contents.intentions} />
                </RowSection>
              )}
              {contents.objectives.length > 0 && (
                <RowSection title="Objectives">
                  <ObjectiveChips objectives={contents.objectives} maxWidth={140} onSelect={onSelect} />
                </RowSection>
              )}
              {contents.tasks.length > 0 && (
                <RowSection title="Tasks">
                  <ul className="flex flex-col gap-1">
                    {contents.tasks.map((task) => (
                      <TaskLine key={task.id} task={task} wrap />
                    ))}
                  </ul>
                </RowSection>
              )}
              {contents.repeats.length > 0 && (
                <RowSection title="Repeats">
                  <ul className="flex flex-col gap-1">
                    {contents.repeats.map(({ task, date }) => (
                      <RepeatLine key={`${task.id}@${date}`} task={task} suffix={dateKeyLabel(date)} wrap />
                    ))}
                  </ul>
                </RowSection>
              )}
              {contents.thoughts.length > 0 && (
                <RowSection title="Thoughts">
                  <ul className="flex flex-col gap-1">
                    {contents.thoughts.map((thought) => (
                      <ThoughtLine key={thought.id} thought={thought} full />
                    ))}
                  </ul>
                </RowSection>
              )}
              {review.trim() !== "" && (
                <RowSection title="Review">
                  <p className="whitespace-pre-wrap text-sm">{review}</p>
                </RowSection>
              )}
              {nothing && <p className={faintItalic}>Nothing captured for this week.</p>}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </li>
  );
}

function RowSection({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-1.5">
      <h2 id={id} className={sectionLabel}>
        {title}
      </h2>
      {children}
    </section>
  );
}
