// Small pieces the Calendar's modes share: objective chips, task dots, thought lines.
import { Lightbulb, Repeat } from "lucide-react";
import type { Objective, Task, Thought } from "../../core/types";
import { objectiveTypeInfo } from "../objectives/objectiveRules";
import { pillStyle } from "../objectives/objectiveStyle";
import { classifyQuadrant, quadrantInfo } from "../tasks/quadrants";

export const faintItalic = "text-xs italic text-muted-foreground";
export const sectionLabel = "text-[0.6875rem] font-semibold uppercase tracking-wide text-muted-foreground";

type ObjectiveChipProps = {
  objective: Objective;
  maxWidth: number;
  onSelect: (objective: Objective) => void;
};

/** A pressable chip in the objective's type pill colours, its title cut to one line. */
export function ObjectiveChip({ objective, maxWidth, onSelect }: ObjectiveChipProps) {
  return (
    <button
      type="button"
      title={objective.title}
      onClick={() => onSelect(objective)}
      style={{ ...pillStyle(objectiveTypeInfo(objective.type)), maxWidth }}
      className="objective-pill truncate rounded-full px-2 py-0.5 text-xs font-medium focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      {objective.title}
    </button>
  );
}

export function ObjectiveChips({
  objectives,
  maxWidth,
  onSelect,
}: {
  objectives: Objective[];
  maxWidth: number;
  onSelect: (objective: Objective) => void;
}) {
  return (
    <div className="flex flex-wrap gap-1.5">
      {objectives.map((objective) => (
        <ObjectiveChip key={objective.id} objective={objective} maxWidth={maxWidth} onSelect={onSelect} />
      ))}
    </div>
  );
}

/** A task title after a dot in its quadrant colour. */
export function TaskLine({ task, wrap = false }: { task: Task; wrap?: boolean }) {
  return (
    <li className="flex min-w-0 items-center gap-1.5 text-xs">
      <span
        aria-hidden="true"
        className="size-1.5 shrink-0 rounded-full"
        style={{ background: quadrantInfo(classifyQuadrant(task)).dot }}
      />
      <span className={wrap ? "break-words" : "truncate"} title={wrap ? undefined : task.title}>
        {task.title}
      </span>
    </li>
  );
}

/** A repeating task's title on a date ahead, after a repeat icon, muted: it is not a task yet. */
export function RepeatLine({ task, wrap = false, suffix }: { task: Task; wrap?: boolean; suffix?: string }) {
  return (
    <li className="flex min-w-0 items-center gap-1.5 text-xs text-muted-foreground">
      <Repeat aria-hidden="true" className="size-3 shrink-0" />
      <span className={wrap ? "break-words" : "truncate"} title={wrap ? undefined : task.title}>
        {task.title}
        {suffix && <span className="text-muted-foreground/70"> · {suffix}</span>}
      </span>
    </li>
  );
}

/** A thought after a light bulb; one line or its full body. */
export function ThoughtLine({ thought, full = false }: { thought: Thought; full?: boolean }) {
  return (
    <li className="flex min-w-0 items-start gap-1.5 text-xs">
      <Lightbulb aria-hidden="true" className="mt-px size-3 shrink-0 text-muted-foreground" />
      <span
        className={full ? "whitespace-pre-wrap break-words" : "truncate"}
        title={full ? undefined : thought.body}
      >
        {thought.body}
      </span>
    </li>
  );
}

/** Numbered intentions with small circular badges. */
export function IntentionList({ intentions }: { intentions: string[] }) {
  return (
    <ol className="flex flex-col gap-1">
      {intentions.map((text, index) => (
        <li key={index} className="flex items-center gap-2 text-sm">
          <span
            aria-hidden="true"
            className="flex size-5 shrink-0 items-center justify-center rounded-full bg-primary/10 text-[0.6875rem] font-semibold text-primary"
          >
            {index + 1}
          </span>
          <span className="min-w-0 break-words">{text}</span>
        </li>
      ))}
    </ol>
  );
}
