// Time groups of the Thoughts panel and the age text under each thought. No React here.
import { now } from "../../core/clock";
import { shortDateLabel, startOfDateKey, toDateKey, weekStartKey } from "../../core/calendar";
import type { Thought } from "../../core/types";

export type ThoughtGroupId = "thisWeek" | "lastWeek" | "thisMonth" | "lastMonth" | "earlier";

/** The groups in display order with their labels. */
export const thoughtGroups: readonly { id: ThoughtGroupId; label: string }[] = [
  { id: "thisWeek", label: "This week" },
  { id: "lastWeek", label: "Last week" },
  { id: "thisMonth", label: "This month" },
  { id: "lastMonth", label: "Last month" },
  { id: "earlier", label: "Earlier" },
];

export type ThoughtGroup = { id: ThoughtGroupId; label: string; thoughts: Thought[] };

const WEEK_MS = 7 * 24 * 60 * 60 * 1000;

function firstOfMonthStart(year: number, monthIndex: number): Date {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, monthIndex, 1);
  return startOfDateKey(toDateKey(date));
}

/** The instants that separate the groups, for the current moment of the clock. */
export function thoughtGroupBounds(at: Date = now()) {
  const thisWeek = startOfDateKey(weekStartKey(at)).getTime();
  return {
    thisWeek,
    lastWeek: thisWeek - WEEK_MS,
    thisMonth: firstOfMonthStart(at.getFullYear(), at.getMonth()).getTime(),
    lastMonth: firstOfMonthStart(at.getFullYear(), at.getMonth() - 1).getTime(),
  };
}

/** The group a `createdAt` belongs to; an unreadable timestamp is "earlier". */
export function thoughtGroupOf(createdAt: string, bounds = thoughtGroupBounds()): ThoughtGroupId {
  const instant = Date.parse(createdAt);
  // NaN fails every comparison, so an unreadable value falls through to "earlier".
  if (instant >= bounds.thisWeek) return "thisWeek";
  if (instant >= bounds.lastWeek) return "lastWeek";
  if (instant >= bounds.thisMonth) return "thisMonth";
  if (instant >= bounds.lastMonth) return "lastMonth";
  return "earlier";
}

/** Thoughts newest first (timestamps compared as text), in their non-empty groups, in display order. */
export function groupThoughts(thoughts: readonly Thought[]): ThoughtGroup[] {
  const bounds = thoughtGroupBounds();
  const newestFirst = [...thoughts].sort((a, b) =>
    a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0,
  );
  const members = new Map<ThoughtGroupId, Thought[]>();
  for (const thought of newestFirst) {
    const id = thoughtGroupOf(thought.createdAt, bounds);
    const list = members.get(id);
    if (list) list.push(thought);
    else members.set(id, [thought]);
  }
  return thoughtGroups.flatMap(({ id, label }) => {
    const list = members.get(id);
    return list ? [{ id, label, thoughts: list }] : [];
  });
}

/** "just now", "5m ago", "3h ago", "2d ago", then the short date of `createdAt`. */
export function relativeAge(createdAt: string): string {
  const instant = Date.parse(createdAt);
  if (Number.isNaN(instant)) return "";
  const minutes = Math.floor((now().getTime() - instant) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  return shortDateLabel(new Date(instant));
}

/** A thought as its buttons name it: the first line, cut to a readable length. */
export function thoughtName(body: string): string {
  const line = body.trim().split("\n")[0].trim();
  return line.length > 40 ? `${line.slice(0, 39).trimEnd()}…` : line;
}
