import type { CSSProperties } from "react";
import { AMBER } from "./colours";

function statusText(status: string, kanbanEnabled: boolean): string {
  if (status === "done") return "done";
  if (status === "in-progress" && kanbanEnabled) return "in progress";
  return "not started";
}

/** The circle before a card's title that steps the task's status on. */
export function StatusCircle({
  title,
  status,
  kanbanEnabled,
  doneColour,
  onToggle,
}: {
  title: string;
  status: string;
  kanbanEnabled: boolean;
  doneColour: string;
  onToggle: () => void;
}) {
  const done = status === "done";
  const inProgress = kanbanEnabled && status === "in-progress";
  const style: CSSProperties = done
    ? { background: doneColour, borderColor: doneColour }
    : inProgress
      ? { borderColor: AMBER, background: `linear-gradient(to right, transparent 50%, ${AMBER} 50%)` }
      : {};
  return (
    // Plain CSS for the press and the tick: this button is drawn once per card in every list.
    <button
      type="button"
      aria-label={`Status of ${title}: ${statusText(status, kanbanEnabled)}`}
      onClick={onToggle}
      className={`mt-0.5 flex size-5 shrink-0 items-center justify-center rounded-full border-2 transition-[color,border-color,transform] duration-100 active:scale-[0.85] focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring ${
        done || inProgress ? "" : "border-muted-foreground/35 hover:border-primary"
      }`}
      style={style}
    >
      {done && (
        <svg viewBox="0 0 16 16" className="size-3" aria-hidden="true">
          <path
            className="task-tick"
            d="M3.5 8.5l3 3 6-7"
            fill="none"
            stroke="white"
            strokeWidth={2.2}
            strokeLinecap="round"
            strokeLinejoin="round"
            pathLength={1}
          />
        </svg>
      )}
    </button>
  );
}
