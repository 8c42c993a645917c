import { Circle, CircleCheck } from "lucide-react";
import { quadrantInfo } from "../tasks/quadrants";
import { showcaseIntentions, showcaseSwitches, showcaseTasks } from "./landingContent";
import { MiniWindow } from "./MiniWindow";

const captionClass = "text-xs font-semibold uppercase tracking-wider text-muted-foreground";

/** "Start with today": the four sample tasks in quadrant order. */
export function TodayCard() {
  return (
    <MiniWindow label="Preview of today's tasks">
      <p className={captionClass}>Today</p>
      <ul className="mt-3 flex flex-col gap-2">
        {showcaseTasks.map((task) => {
          const done = task.state === "done";
          return (
            <li
              key={task.title}
              className="flex items-center gap-3 rounded-control border border-border bg-card px-3 py-2.5 shadow-pop"
            >
              {done ? (
                <CircleCheck aria-label="Done" role="img" className="size-5 shrink-0 text-primary" />
              ) : (
                <Circle aria-label="Not done" role="img" className="size-5 shrink-0 text-muted-foreground" />
              )}
              <span className={done ? "text-sm text-muted-foreground line-through" : "text-sm"}>
                {task.title}
              </span>
              {task.state === "in-progress" && (
                <span className="rounded-full bg-accent px-2 py-0.5 text-xs font-medium text-accent-foreground">
                  In progress
                </span>
              )}
              <span
                aria-hidden="true"
                data-quadrant={task.quadrant}
                className="ml-auto size-2.5 shrink-0 rounded-full"
                style={{ backgroundColor: quadrantInfo(task.quadrant).dot }}
              />
            </li>
          );
        })}
      </ul>
    </MiniWindow>
  );
}

/** "Plan the week, not just the day": a theme, three intentions and the autosave note. */
export function WeekCard() {
  return (
    <MiniWindow label="Preview of a weekly plan">
      <p className={captionClass}>This week's theme</p>
      <p className="mt-1 text-lg font-semibold">Deep work over busywork</p>
      <p className={`${captionClass} mt-5`}>Intentions</p>
      <ul className="mt-2 list-disc space-y-1.5 pl-5 text-sm marker:text-muted-foreground">
        {showcaseIntentions.map((intention) => (
          <li key={intention}>{intention}</li>
        ))}
      </ul>
      <p className="mt-5 flex items-center gap-2 text-xs text-muted-foreground">
        <span aria-hidden="true" className="size-2 rounded-full bg-[#22c55e] motion-safe:animate-pulse" />
        Saved automatically
      </p>
    </MiniWindow>
  );
}

/** "Your system, your rules": the framework switches, drawn only (they do nothing). */
export function SystemCard() {
  return (
    <MiniWindow label="Preview of the planning models settings">
      <p className={captionClass}>Models and System</p>
      <ul className="mt-3 flex flex-col divide-y divide-border">
        {showcaseSwitches.map((item) => (
          <li key={item.label} className="flex items-center gap-4 py-3">
            <div className="min-w-0 flex-1">
              <p className="text-sm font-medium">{item.label}</p>
              <p className="text-xs text-muted-foreground">{item.description}</p>
            </div>
            <span
              data-on={item.on}
              className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full ${item.on ? "bg-primary" : "bg-muted border border-border"}`}
            >
              <span
                aria-hidden="true"
                className={`absolute size-4 rounded-full bg-card shadow-pop ${item.on ? "left-[18px]" : "left-0.5"}`}
              />
              <span className="sr-only">{item.on ? "On" : "Off"}</span>
            </span>
          </li>
        ))}
      </ul>
    </MiniWindow>
  );
}
