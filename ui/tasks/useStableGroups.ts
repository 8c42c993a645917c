import { useState } from "react";
import type { TaskGroup } from "./taskGroups";

function sameTasks(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/** `groups`, with each group that equals one of `before` (same key, title and tasks) replaced by it. */
export function keepUnchangedGroups(before: readonly TaskGroup[], groups: TaskGroup[]): TaskGroup[] {
  const byKey = new Map(before.map((group) => [group.key, group]));
  return groups.map((group) => {
    const old = byKey.get(group.key);
    return old &&
      old.title === group.title &&
      old.defaultTimeframe === group.defaultTimeframe &&
      old.objectiveId === group.objectiveId &&
      sameTasks(old.tasks, group.tasks)
      ? old
      : group;
  });
}

/**
 * `groups`, with each group that holds the very tasks it held at the last draw given back as
 * that same group object: a change to one task then gives a new group only to the sections it
 * touched, and memoised sections that hold none of it are not drawn again.
 */
export function useStableGroups(groups: TaskGroup[]): TaskGroup[] {
  const [computed, setComputed] = useState(groups);
  const [shown, setShown] = useState(groups);
  if (computed === groups) return shown;
  const next = keepUnchangedGroups(shown, groups);
  setComputed(groups);
  setShown(next);
  return next;
}
