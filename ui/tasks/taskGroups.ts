// Membership rules of the Tasks view's groupings. Pure: the date boundaries come from the clock
// (through the schedule rules) at each call.
import type { Objective, Task } from "../../core/types";
import { classifyQuadrant, quadrants, sortByQuadrant, type Quadrant } from "./quadrants";
import { scheduledForToTimeframe, type Timeframe } from "./schedule";

export type Grouping = "time" | "objective" | "tag" | "eisenhower";

export type TaskGroup = {
  key: string;
  title: string;
  tasks: Task[];
  defaultTimeframe: Timeframe;
  /** Set for an objective's section: tasks added there are linked to it. */
  objectiveId?: string;
};

/**
 * A section starts folded exactly when its title is "Done": the Done bucket, and also an objective
 * or tag section that happens to carry that title, so a section's starting state follows what the
 * user reads in its header.
 */
export function startsCollapsed(title: string): boolean {
  return title === "Done";
}

/** The search text trimmed and lower-cased; empty filters nothing. */
export function searchQuery(text: string): string {
  return text.trim().toLowerCase();
}

type Haystack = { title: string; notes: string; tags: string[] };

// Tasks are immutable records, so their lower-cased text can be kept per record.
const haystacks = new WeakMap<Task, Haystack>();

function haystack(task: Task): Haystack {
  let entry = haystacks.get(task);
  if (!entry) {
    entry = {
      title: String(task.title ?? "").toLowerCase(),
      notes: typeof task.notes === "string" ? task.notes.toLowerCase() : "",
      tags: Array.isArray(task.tags) ? task.tags.map((tag) => String(tag).toLowerCase()) : [],
    };
    haystacks.set(task, entry);
  }
  return entry;
}

/** Tasks whose title, notes or one of whose stored tags contains the query (already lower case). */
export function matchingTasks(tasks: readonly Task[], query: string): Task[] {
  if (query === "") return tasks.slice();
  return tasks.filter((task) => {
    const text = haystack(task);
    return (
      text.title.includes(query) || text.notes.includes(query) || text.tags.some((tag) => tag.includes(query))
    );
  });
}

/** Every tag of every task, without duplicates, in plain code-unit order (capitals first). */
export function allTags(tasks: readonly Task[]): string[] {
  const tags = new Set<string>();
  for (const task of tasks) if (Array.isArray(task.tags)) for (const tag of task.tags) tags.add(tag);
  return [...tags].sort();
}

export function doneCount(tasks: readonly Task[]): number {
  let count = 0;
  for (const task of tasks) if (task.status === "done") count++;
  return count;
}

const timeSectionDefs: { title: string; bucket: Timeframe | "done"; defaultTimeframe: Timeframe }[] = [
  { title: "Today", bucket: "today", defaultTimeframe: "today" },
  { title: "Tomorrow", bucket: "tomorrow", defaultTimeframe: "tomorrow" },
  { title: "This week", bucket: "week", defaultTimeframe: "week" },
  { title: "This month", bucket: "month", defaultTimeframe: "month" },
  { title: "Future", bucket: "future", defaultTimeframe: "custom" },
  { title: "Someday", bucket: "someday", defaultTimeframe: "someday" },
  { title: "Done", bucket: "done", defaultTimeframe: "custom" },
];

/**
 * The seven "By time" sections, always all present. Open dated tasks go to the section of their
 * bucket; overdue, undated and unreadable ones are in none; done tasks, dated or not, are in Done.
 */
export function timeGroups(matching: readonly Task[]): TaskGroup[] {
  const members = new Map<Timeframe | "done", Task[]>(timeSectionDefs.map((def) => [def.bucket, []]));
  // Many tasks share a date: read each stored value's bucket once.
  const bucketOf = new Map<string, Timeframe>();
  for (const task of matching) {
    if (task.status === "done") {
      members.get("done")!.push(task);
      continue;
    }
    const scheduledFor = task.scheduledFor;
    if (typeof scheduledFor !== "string" || scheduledFor === "") continue;
    let bucket = bucketOf.get(scheduledFor);
    if (bucket === undefined) {
      bucket = scheduledForToTimeframe(scheduledFor);
      bucketOf.set(scheduledFor, bucket);
    }
    members.get(bucket)?.push(task);
  }
  return timeSectionDefs.map((def) => ({
    key: def.title,
    title: def.title,
    tasks: sortByQuadrant(members.get(def.bucket)!),
    defaultTimeframe: def.defaultTimeframe,
  }));
}

function isScheduledOpen(task: Task): boolean {
  return task.status !== "done" && typeof task.scheduledFor === "string" && task.scheduledFor !== "";
}

/** One section per objective, then "No objective"; scheduled open tasks only. */
export function objectiveGroups(matching: readonly Task[], objectives: readonly Objective[]): TaskGroup[] {
  const byObjective = new Map<string, Task[]>(objectives.map((objective) => [objective.id, []]));
  const unlinked: Task[] = [];
  for (const task of matching) {
    if (!isScheduledOpen(task)) continue;
    if (task.linkedObjectiveId === undefined || task.linkedObjectiveId === "") unlinked.push(task);
    else byObjective.get(task.linkedObjectiveId)?.push(task);
  }
  const seen = new Set<string>();
  return [
    ...objectives.map((objective, index) => ({
      // Keyed by id so a section keeps its state when objectives are added or removed.
      key: seen.has(objective.id)
        ? `objective-${objective.id}-${index}`
        : (seen.add(objective.id), `objective-${objective.id}`),
      title: objective.title,
      tasks: sortByQuadrant(byObjective.get(objective.id)!),
      defaultTimeframe: "today" as const,
      objectiveId: objective.id,
    })),
    {
      key: "no-objective",
      title: "No objective",
      tasks: sortByQuadrant(unlinked),
      defaultTimeframe: "today" as const,
    },
  ];
}

/** The section of one tag: open tasks, dated or not, carrying exactly that tag. */
export function tagGroup(matching: readonly Task[], tag: string): TaskGroup {
  const tasks = matching.filter(
    (task) => task.status !== "done" && Array.isArray(task.tags) && task.tags.includes(tag),
  );
  return { key: `tag-${tag}`, title: `#${tag}`, tasks: sortByQuadrant(tasks), defaultTimeframe: "today" };
}

/** The open tasks of each quadrant, in stored order. */
export function matrixGroups(matching: readonly Task[]): Record<Quadrant, Task[]> {
  const boxes = Object.fromEntries(quadrants.map((quadrant) => [quadrant, [] as Task[]])) as Record<
    Quadrant,
    Task[]
  >;
  for (const task of matching) if (task.status !== "done") boxes[classifyQuadrant(task)].push(task);
  return boxes;
}
