// Rows that left a long list, kept in place for a moment while they fade out.

/** When more rows leave at once (a search, clearing completed tasks), none fades: the list changes at once. */
const FADED_AT_MOST = 3;

export type LeavingRow<T> = { key: string; item: T; index: number };

/**
 * The rows still fading out once the list went from `before` to `after`: those of `leaving` that
 * did not come back, and the rows of `before` missing from `after`, each with its place in
 * `before`; none when too many left at once.
 */
export function nextLeavingRows<T>(
  leaving: readonly LeavingRow<T>[],
  before: readonly T[],
  after: readonly T[],
  getKey: (item: T) => string,
): LeavingRow<T>[] {
  const keys = new Set(after.map(getKey));
  const next = leaving.filter((row) => !keys.has(row.key));
  const gone: LeavingRow<T>[] = [];
  for (let index = 0; index < before.length; index++) {
    const key = getKey(before[index]);
    if (keys.has(key)) continue;
    if (gone.length === FADED_AT_MOST) return [];
    gone.push({ key, item: before[index], index });
  }
  return [...next, ...gone].slice(-FADED_AT_MOST);
}

/** `items` with the leaving rows back in their places, so that nothing moves while they fade. */
export function withLeavingRows<T>(items: readonly T[], leaving: readonly LeavingRow<T>[]): readonly T[] {
  if (leaving.length === 0) return items;
  const shown = items.slice();
  for (const row of [...leaving].sort((a, b) => a.index - b.index))
    shown.splice(Math.min(row.index, shown.length), 0, row.item);
  return shown;
}
