// Small drawn pieces shared by the objective card, its editor and the linked task rows.
import { Check, Target } from "lucide-react";
import type { TaskStatus } from "../../core/types";

/**
 * A key result's target after a target mark. The mark is drawn rather than the target emoji, which
 * shows as an empty box on a system without a colour emoji font.
 */
export function KeyResultTarget({ target }: { target: string }) {
  return (
    <>
      <Target aria-hidden="true" className="mr-1 inline size-[1em] align-[-0.125em]" />
      <span className="sr-only">Target: </span>
      {target}
    </>
  );
}

const RING_RADIUS = 7;
const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;

/** 18 × 18 px ring: a muted track and a primary arc from twelve o'clock, clockwise. */
export function ProgressRing({ percent, done, total }: { percent: number; done: number; total: number }) {
  return (
    <svg
      role="img"
      aria-label={`${percent}% of linked tasks done (${done} of ${total})`}
      width={18}
      height={18}
      viewBox="0 0 18 18"
      className="shrink-0"
    >
      <circle
        cx={9}
        cy={9}
        r={RING_RADIUS}
        fill="none"
        strokeWidth={2}
        className="stroke-muted-foreground/20"
      />
      <circle
        cx={9}
        cy={9}
        r={RING_RADIUS}
        fill="none"
        strokeWidth={2}
        strokeLinecap="round"
        strokeDasharray={RING_CIRCUMFERENCE}
        strokeDashoffset={RING_CIRCUMFERENCE * (1 - percent / 100)}
        transform="rotate(-90 9 9)"
        className="stroke-primary"
        style={{ transition: "stroke-dashoffset 0.5s ease" }}
        data-testid="progress-arc"
      />
    </svg>
  );
}

/** The done circle of milestones and done tasks: filled emerald with a white check, else a faint outline. */
export function DoneCircle({ done }: { done: boolean }) {
  return done ? (
    <span
      aria-hidden="true"
      className="flex size-4 shrink-0 items-center justify-center rounded-full bg-emerald-500 text-white"
    >
      <Check className="size-3" strokeWidth={3} />
    </span>
  ) : (
    <span
      aria-hidden="true"
      className="inline-block size-4 shrink-0 rounded-full border border-muted-foreground/40"
    />
  );
}

/** A task's status circle: done as DoneCircle, in progress an amber outline, to do a faint outline. */
export function StatusCircle({ status }: { status: TaskStatus }) {
  if (status === "in-progress") {
    return (
      <span
        aria-hidden="true"
        className="inline-block size-4 shrink-0 rounded-full border-2 border-amber-500"
      />
    );
  }
  return <DoneCircle done={status === "done"} />;
}

/** An objective title with its #tags in the tag style (the same drawing as a task title). */
export { TaskTitle as TaggedTitle } from "../tasks/TaskTitle";
