import { Repeat, X } from "lucide-react";
import { useId, type ReactNode } from "react";
import type { Objective, Task } from "../../core/types";
import { KeyResultTarget, ProgressRing } from "../objectives/objectiveParts";
import {
  effectiveObjectiveType,
  habitFrequencyLabel,
  linkedTaskProgress,
  milestoneCount,
  objectiveRange,
  objectiveTypeInfo,
} from "../objectives/objectiveRules";
import { sortByQuadrant } from "../tasks/quadrants";
import { TaskTitle } from "../tasks/TaskTitle";
import { rangeLabel } from "./calendarMath";
import { faintItalic, sectionLabel } from "./calendarParts";

type ObjectiveDetailProps = {
  objective: Objective;
  tasks: readonly Task[];
  onClose: () => void;
};

/** Read-only details of one objective, beside the Calendar's body. */
export function ObjectiveDetail({ objective, tasks, onClose }: ObjectiveDetailProps) {
  const info = objectiveTypeInfo(objective.type);
  const type = effectiveObjectiveType(objective.type);
  const range = objectiveRange(objective);
  const progress = linkedTaskProgress(objective, tasks);
  const linked = sortByQuadrant(progress.tasks);
  const keyResults = type !== "project" && type !== "habit" ? (objective.keyResults ?? []) : [];
  const milestones = type === "project" ? (objective.milestones ?? []) : [];
  const habit = type === "habit" ? objective.habit : undefined;
  const empty = linked.length === 0 && keyResults.length === 0 && milestones.length === 0 && !habit;

  return (
    <aside aria-label={objective.title} className="flex h-full flex-col gap-3 overflow-y-auto p-4 text-sm">
      <div className="flex items-start gap-2">
        <span
          aria-hidden="true"
          className="mt-1.5 size-2.5 shrink-0 rounded-full"
          style={{ background: info.colours.dot }}
        />
        <h2 className="min-w-0 flex-1 break-words font-semibold">
          <TaskTitle title={objective.title} />
        </h2>
        <button
          type="button"
          aria-label={`Close details of ${objective.title}`}
          onClick={onClose}
          className="rounded-control p-1 text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <X aria-hidden="true" className="size-4" />
        </button>
      </div>

      {range && <p className="text-xs text-muted-foreground">{rangeLabel(range.start, range.end)}</p>}

      <div className="flex items-center gap-2">
        <span className="rounded-full border border-border px-2 py-0.5 text-xs font-medium">
          {info.label}
        </span>
        {progress.total > 0 && (
          <>
            <ProgressRing percent={progress.percent} done={progress.done} total={progress.total} />
            <span className="text-xs text-muted-foreground">
              {progress.done}/{progress.total} tasks
            </span>
          </>
        )}
      </div>

      {keyResults.length > 0 && (
        <DetailSection title="Key Results">
          {keyResults.map((result, index) => (
            <li key={index} className="flex items-start gap-2">
              <span aria-hidden="true" className="text-primary">
                ◈
              </span>
              <span className="min-w-0 flex-1 break-words">{result.text}</span>
              {result.target && (
                <span className="max-w-[45%] shrink-0 text-xs text-muted-foreground">
                  <KeyResultTarget target={result.target} />
                </span>
              )}
            </li>
          ))}
        </DetailSection>
      )}

      {milestones.length > 0 && (
        <DetailSection title={`Milestones ${milestoneCount(milestones).label}`}>
          {milestones.map((milestone, index) => (
            <CheckLine key={index} done={milestone.done} text={milestone.text} />
          ))}
        </DetailSection>
      )}

      {habit && (
        <p className="flex items-center gap-1.5">
          <Repeat aria-hidden="true" className="size-3.5 shrink-0 text-muted-foreground" />
          <span className="font-medium">{habitFrequencyLabel(habit)}</span>
          {habit.definition && <span className="text-muted-foreground">{`\u00b7 ${habit.definition}`}</span>}
        </p>
      )}

      {linked.length > 0 && (
        <DetailSection title="Tasks">
          {linked.map((task) => (
            <CheckLine key={task.id} done={task.status === "done"} text={task.title} />
          ))}
        </DetailSection>
      )}

      {empty && <p className={faintItalic}>No tasks or details added yet.</p>}
    </aside>
  );
}

function DetailSection({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="flex flex-col gap-1.5">
      <h3 id={id} className={sectionLabel}>
        {title}
      </h3>
      <ul className="flex flex-col gap-1">{children}</ul>
    </section>
  );
}

/** A small circle (filled with the primary colour when done) and the text, struck through when done. */
function CheckLine({ done, text }: { done: boolean; text: string }) {
  return (
    <li className={`flex items-start gap-2 ${done ? "opacity-65" : ""}`}>
      <span
        aria-hidden="true"
        className={`mt-1 size-2.5 shrink-0 rounded-full ${done ? "bg-primary" : "border border-muted-foreground/40"}`}
      />
      <span className={`min-w-0 break-words ${done ? "line-through" : ""}`}>
        {done && <span className="sr-only">Done: </span>}
        {text}
      </span>
    </li>
  );
}
