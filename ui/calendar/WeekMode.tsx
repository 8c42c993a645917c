import { dayNamesShort } from "../../core/calendar";
import type { DateKey, Objective } from "../../core/types";
import { dayContents, daysOfWeek, weekContents, type CalendarData, type CalendarWeek } from "./calendarMath";
import {
  faintItalic,
  IntentionList,
  ObjectiveChips,
  RepeatLine,
  TaskLine,
  ThoughtLine,
} from "./calendarParts";

type WeekModeProps = {
  week: CalendarWeek;
  data: CalendarData;
  todayKey: DateKey;
  onSelect: (objective: Objective) => void;
};

/** One week: the week's plan and objectives, then a card per day. */
export function WeekMode({ week, data, todayKey, onSelect }: WeekModeProps) {
  const contents = weekContents(week, data);
  const theme = contents.chart?.theme;
  return (
    <div className="@container flex flex-col gap-4">
      <section
        aria-label="Week plan"
        className="flex flex-col gap-3 rounded-card border border-border bg-card p-4 text-card-foreground shadow-card"
      >
        {typeof theme === "string" && theme !== "" ? (
          <span className="self-start rounded-full bg-primary/10 px-3 py-1 text-sm font-semibold text-primary">
            {theme}
          </span>
        ) : (
          <p className={faintItalic}>No theme set for this week yet — set one in Weekly Chart.</p>
        )}
        {contents.intentions.length > 0 && <IntentionList intentions={contents.intentions} />}
        {contents.objectives.length > 0 && (
          <ObjectiveChips objectives={contents.objectives} maxWidth={160} onSelect={onSelect} />
        )}
      </section>

      {/* Seven columns when the body is wide enough, by the body's width rather than the window's:
          the objective panel takes 16 rem of it. Narrower, the days stack in order. */}
      <ol className="grid grid-cols-1 gap-2 @xl:grid-cols-7">
        {daysOfWeek(week).map(({ date, key }) => {
          const day = dayContents(key, data.tasks, data.thoughts);
          const isToday = key === todayKey;
          const repeats = contents.repeats.filter((occurrence) => occurrence.date === key);
          const empty =
            day.openTasks.length === 0 &&
            day.doneCount === 0 &&
            day.thoughts.length === 0 &&
            repeats.length === 0;
          const heading = `${dayNamesShort[date.getDay()]} ${date.getDate()}`;
          return (
            <li
              key={key}
              aria-label={heading}
              aria-current={isToday ? "date" : undefined}
              className={`flex min-h-28 min-w-0 flex-col gap-1.5 overflow-hidden rounded-control border p-2 ${isToday ? "border-primary/40 bg-primary/5" : "border-border bg-card text-card-foreground"}`}
            >
              {/* Narrow cards (a small window with the objective panel open) wrap rather than spill. */}
              <div className="flex flex-wrap items-baseline gap-x-1.5">
                <h2 className={`whitespace-nowrap text-sm font-semibold ${isToday ? "text-primary" : ""}`}>
                  {heading}
                </h2>
                {empty && <span className={`min-w-0 break-words ${faintItalic}`}>Nothing captured</span>}
              </div>
              {day.openTasks.length > 0 && (
                <ul aria-label="Open tasks" className="flex flex-col gap-1">
                  {day.openTasks.map((task) => (
                    <TaskLine key={task.id} task={task} />
                  ))}
                </ul>
              )}
              {repeats.length > 0 && (
                <ul aria-label="Repeats" className="flex flex-col gap-1">
                  {repeats.map(({ task }) => (
                    <RepeatLine key={task.id} task={task} />
                  ))}
                </ul>
              )}
              {day.thoughts.length > 0 && (
                <ul aria-label="Thoughts" className="flex flex-col gap-1">
                  {day.thoughts.map((thought) => (
                    <ThoughtLine key={thought.id} thought={thought} />
                  ))}
                </ul>
              )}
              {day.doneCount > 0 && (
                <p className="text-[0.625rem] text-muted-foreground">{day.doneCount} done</p>
              )}
            </li>
          );
        })}
      </ol>
    </div>
  );
}
