// The four urgency/importance quadrants: classification, presentation table and sort order.
import type { Task } from "../../core/types";

export type Quadrant = "do-first" | "schedule" | "delegate" | "eliminate";

export type QuadrantInfo = {
  rank: number;
  label: string;
  description: string;
  /** Fill of small circular markers. */
  dot: string;
  /** Text of labelled pills and matrix boxes: a stylesheet variable, lighter on dark palettes. */
  text: string;
  /** Border of labelled pills and matrix boxes. */
  border: string;
};

/** Quadrants in rank order (the matrix order). */
export const quadrants: readonly Quadrant[] = ["do-first", "schedule", "delegate", "eliminate"];

const table: Readonly<Record<Quadrant, QuadrantInfo>> = {
  "do-first": {
    rank: 0,
    label: "Do First",
    description: "Urgent + Important",
    dot: "oklch(70.4% 0.191 22.216)",
    text: "var(--quadrant-do-first-text)",
    border: "oklch(88.5% 0.062 18.334)",
  },
  schedule: {
    rank: 1,
    label: "Schedule",
    description: "Important, not urgent",
    dot: "oklch(70.7% 0.165 254.624)",
    text: "var(--quadrant-schedule-text)",
    border: "oklch(88.2% 0.059 254.128)",
  },
  delegate: {
    rank: 2,
    label: "Delegate",
    description: "Urgent, not important",
    dot: "oklch(82.8% 0.189 84.429)",
    text: "var(--quadrant-delegate-text)",
    border: "oklch(92.4% 0.12 95.746)",
  },
  eliminate: {
    rank: 3,
    label: "Eliminate",
    description: "Not urgent, not important",
    dot: "color-mix(in oklab, var(--muted-foreground) 40%, transparent)",
    text: "var(--muted-foreground)",
    border: "var(--border)",
  },
};

export function quadrantInfo(quadrant: Quadrant): QuadrantInfo {
  return table[quadrant];
}

export function quadrantRank(quadrant: Quadrant): number {
  return table[quadrant].rank;
}

/** Reads only urgency and importance; a missing level on either side means "eliminate". */
export function classifyQuadrant(task: Pick<Task, "urgency" | "importance">): Quadrant {
  const { urgency, importance } = task;
  if (importance === "high") {
    if (urgency === "high") return "do-first";
    if (urgency === "low") return "schedule";
  } else if (importance === "low" && urgency === "high") {
    return "delegate";
  }
  return "eliminate";
}

/** A new list ordered by quadrant rank; tasks of one quadrant keep their given order. */
export function sortByQuadrant<T extends Pick<Task, "urgency" | "importance">>(tasks: readonly T[]): T[] {
  // Bucketing by rank is a stable sort in one pass.
  const buckets: T[][] = [[], [], [], []];
  for (const task of tasks) buckets[quadrantRank(classifyQuadrant(task))].push(task);
  return buckets.flat();
}
