// Undo and redo, record by record. A change is remembered as the records it touched, each with
// its version before and after; undoing it puts back the earlier version of just those records in
// whatever the document holds by then, so what another device did to other records stays.
import type { AppState, Change } from "./types";

/** The lists of records, each with the field that names a record in it. */
const RECORD_LISTS = {
  tasks: "id",
  objectives: "id",
  thoughts: "id",
  vantresses: "weekStart",
} as const;

export type RecordList = keyof typeof RECORD_LISTS;

/** One record a change touched: absent before (added) or after (removed), or changed. */
export type RecordEdit = {
  list: RecordList;
  key: string;
  before: unknown;
  after: unknown;
  /** Where the record stood in its list before and after, for putting a removed one back. */
  beforeIndex: number;
  afterIndex: number;
};

/** One top-level setting a change touched (undefined: the key was absent). */
export type SettingEdit = { key: string; before: unknown; after: unknown };

export type RecordDiff = { records: RecordEdit[]; settings: SettingEdit[] };

const isRecordList = (key: string): key is RecordList => Object.hasOwn(RECORD_LISTS, key);

function same(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

function keyOf(list: RecordList, record: unknown): string | undefined {
  if (typeof record !== "object" || record === null) return undefined;
  const key = (record as Record<string, unknown>)[RECORD_LISTS[list]];
  return typeof key === "string" ? key : undefined;
}

function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** Each record of a list by its key, with its position; the first of two with one key wins. */
function indexList(list: RecordList, records: unknown[]): Map<string, { record: unknown; index: number }> {
  const byKey = new Map<string, { record: unknown; index: number }>();
  records.forEach((record, index) => {
    const key = keyOf(list, record);
    if (key !== undefined && !byKey.has(key)) byKey.set(key, { record, index });
  });
  return byKey;
}

/**
 * The edits between two versions of a list when the second only replaced records in place (same
 * length, the same key at every position where the record differs, and that key's first
 * occurrence there): what the keyed comparison below finds, without indexing every record. Null
 * when records were added, removed or moved.
 */
function editsInPlace(list: RecordList, old: unknown[], now: unknown[]): RecordEdit[] | null {
  if (old.length !== now.length) return null;
  const edits: RecordEdit[] = [];
  let differing = 0;
  for (let i = 0; i < now.length; i += 1) {
    if (old[i] === now[i]) continue;
    // A change touching many records is compared by key.
    differing += 1;
    if (differing > 32) return null;
    const key = keyOf(list, now[i]);
    if (key === undefined || keyOf(list, old[i]) !== key) return null;
    // Only a key's first record counts; the records before this one are the same in both lists.
    for (let j = 0; j < i; j += 1) if (keyOf(list, now[j]) === key) return null;
    if (!same(old[i], now[i])) {
      edits.push({ list, key, before: old[i], after: now[i], beforeIndex: i, afterIndex: i });
    }
  }
  return edits;
}

/** The records and settings that differ between two versions of the document. */
export function diffDocuments(before: AppState, after: AppState): RecordDiff {
  const records: RecordEdit[] = [];
  for (const list of Object.keys(RECORD_LISTS) as RecordList[]) {
    const old = asList(before[list]);
    const now = asList(after[list]);
    if (old === now) continue;
    const inPlace = editsInPlace(list, old, now);
    if (inPlace) {
      records.push(...inPlace);
      continue;
    }
    const oldByKey = indexList(list, old);
    const nowByKey = indexList(list, now);
    for (const [key, was] of oldByKey) {
      const is = nowByKey.get(key);
      if (is && same(was.record, is.record)) continue;
      records.push({
        list,
        key,
        before: was.record,
        after: is?.record,
        beforeIndex: was.index,
        afterIndex: is?.index ?? -1,
      });
    }
    for (const [key, is] of nowByKey) {
      if (oldByKey.has(key)) continue;
      records.push({ list, key, before: undefined, after: is.record, beforeIndex: -1, afterIndex: is.index });
    }
  }
  const settings: SettingEdit[] = [];
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const key of keys) {
    if (isRecordList(key)) continue;
    if (!same(before[key], after[key])) settings.push({ key, before: before[key], after: after[key] });
  }
  return { records, settings };
}

export function isEmptyDiff(diff: RecordDiff): boolean {
  return diff.records.length === 0 && diff.settings.length === 0;
}

/**
 * The change that sets every record and setting of `diff` to its version on one side: "before"
 * undoes the change, "after" redoes it. A record that is gone is put back where it stood (or at
 * the end when its list has become shorter); records and settings the diff does not name are kept
 * as the document holds them.
 */
export function restoreSide(diff: RecordDiff, side: "before" | "after"): Change {
  return (doc) => {
    const next: AppState = { ...doc };
    const touched = new Set(diff.records.map((edit) => edit.list));
    for (const list of touched) {
      const records = [...asList(doc[list])];
      const edits = diff.records
        .filter((edit) => edit.list === list)
        .sort((a, b) => (side === "before" ? a.beforeIndex - b.beforeIndex : a.afterIndex - b.afterIndex));
      // Removals and replacements first, then insertions in the order they stood, so each lands
      // at its old position when nothing else moved.
      const insertions: { record: unknown; index: number }[] = [];
      for (const edit of edits) {
        const wanted = edit[side];
        const at = records.findIndex((record) => keyOf(list, record) === edit.key);
        if (wanted === undefined) {
          if (at >= 0) records.splice(at, 1);
        } else if (at >= 0) {
          records[at] = wanted;
        } else {
          insertions.push({ record: wanted, index: side === "before" ? edit.beforeIndex : edit.afterIndex });
        }
      }
      for (const { record, index } of insertions) records.splice(Math.min(index, records.length), 0, record);
      (next as Record<string, unknown>)[list] = records;
    }
    for (const edit of diff.settings) {
      const wanted = edit[side];
      if (wanted === undefined) delete next[edit.key];
      else next[edit.key] = wanted;
    }
    return next;
  };
}

/** The number of records of one list a diff removes, for the toast that offers to undo it. */
export function removedCount(diff: RecordDiff, list: RecordList): number {
  return diff.records.filter(
    (edit) => edit.list === list && edit.before !== undefined && edit.after === undefined,
  ).length;
}
