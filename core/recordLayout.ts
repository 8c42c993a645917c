// How a document is kept as rows: one row per record, one row per list with the order of its
// records, and one row for everything else (the settings, the name and unknown keys, in their
// order). A change then writes the rows of the records it changed, found by identity: operations
// return new objects only for what they change, so an unchanged record is the very same object.
import { jsonEqual } from "./merge";
import type { AppState } from "./types";

/** The lists whose records are kept one row each, and the field that names a record. */
export const RECORD_LISTS = {
  tasks: "id",
  vantresses: "weekStart",
  objectives: "id",
  thoughts: "id",
} as const;

export type RecordList = keyof typeof RECORD_LISTS;

const LISTS = Object.keys(RECORD_LISTS) as RecordList[];

/** The row holding the document without its record lists. */
export const SKELETON_ROW = "doc";

export function orderRow(list: RecordList): string {
  return `order:${list}`;
}

export function recordRow(list: RecordList, key: string): string {
  return `record:${list}:${key}`;
}

/** The rows of one document: row name → stored text. */
export type Rows = Map<string, string>;

/** What to write to bring the stored rows from one document to the next. */
export type RowChanges = { put: Rows; remove: string[] };

/**
 * A list's row keys, one per record in order; `map` (record by key) is made when first asked
 * for, as a list derived from another by replacing records in place shares its keys.
 */
type ListIndex = { keys: string[]; records: readonly unknown[]; map?: Map<string, unknown> };

// The index of a list, per list object: a document's lists are shared by the documents derived
// from it until a change replaces them, so most lists are indexed once.
const indexes = new WeakMap<readonly unknown[], ListIndex>();

function nameOf(list: RecordList, record: unknown): string {
  const name =
    record !== null && typeof record === "object"
      ? (record as Record<string, unknown>)[RECORD_LISTS[list]]
      : undefined;
  return typeof name === "string" ? name : "";
}

/**
 * The row keys of a list's records: the record's id (or week), made unique by its occurrence
 * when the same id appears more than once, so that no record shadows another.
 */
function indexOf(list: RecordList, records: readonly unknown[]): ListIndex {
  const known = indexes.get(records);
  if (known) return known;
  const keys: string[] = [];
  const map = new Map<string, unknown>();
  for (const record of records) {
    const base = nameOf(list, record);
    let key = base;
    for (let occurrence = 2; map.has(key); occurrence += 1) key = `${base}#${occurrence}`;
    keys.push(key);
    map.set(key, record);
  }
  const index = { keys, records, map };
  indexes.set(records, index);
  return index;
}

function recordsByKey(index: ListIndex): Map<string, unknown> {
  if (!index.map) {
    const map = new Map<string, unknown>();
    index.keys.forEach((key, i) => map.set(key, index.records[i]));
    index.map = map;
  }
  return index.map;
}

/**
 * The positions at which `after` holds another record than `before` when the two lists hold
 * records of the same names in the same order (a change that only replaced records); null when
 * records were added, removed or moved. `after` then shares `before`'s keys.
 */
function replacedInPlace(
  list: RecordList,
  before: readonly unknown[],
  after: readonly unknown[],
): number[] | null {
  if (before.length !== after.length) return null;
  const replaced: number[] = [];
  for (let i = 0; i < after.length; i += 1) {
    if (after[i] === before[i]) continue;
    if (nameOf(list, after[i]) !== nameOf(list, before[i])) return null;
    replaced.push(i);
  }
  if (!indexes.has(after)) indexes.set(after, { keys: indexOf(list, before).keys, records: after });
  return replaced;
}

function listOf(doc: AppState, list: RecordList): readonly unknown[] | null {
  const value = (doc as Record<string, unknown>)[list];
  return Array.isArray(value) ? value : null;
}

// The skeleton's text per document: the document last written is compared with the next one.
const skeletons = new WeakMap<AppState, string>();

/** The document's text without its record lists (each replaced by an empty list, keeping its place). */
function skeletonText(doc: AppState): string {
  const known = skeletons.get(doc);
  if (known !== undefined) return known;
  const skeleton: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(doc)) {
    skeleton[key] = LISTS.includes(key as RecordList) && Array.isArray(value) ? [] : value;
  }
  const text = JSON.stringify(skeleton);
  skeletons.set(doc, text);
  return text;
}

// The text of each record written or sent, per record object: records are never changed in place
// (a change makes a new object), so a record's text is made once however often it is written.
const recordTexts = new WeakMap<object, string>();

/** `JSON.stringify(record)`, made once per record object. */
function recordText(record: unknown): string {
  if (record === null || typeof record !== "object") return JSON.stringify(record) ?? "null";
  let text = recordTexts.get(record);
  if (text === undefined) {
    text = JSON.stringify(record) ?? "null";
    recordTexts.set(record, text);
  }
  return text;
}

/**
 * The text of a whole document, the same as `JSON.stringify(doc)`, made from the texts of its
 * records: after a change only the records it made new are turned into text, so sending a
 * document costs little more than joining what was sent before.
 */
export function documentText(doc: AppState): string {
  // Joined with +=, which links the texts rather than copying them (an array's join copies every
  // record's text once more); the one copy is made when the text is sent.
  let text = "{";
  for (const [key, value] of Object.entries(doc)) {
    let field: string | undefined;
    if (LISTS.includes(key as RecordList) && Array.isArray(value)) {
      field = "[";
      for (let i = 0; i < value.length; i += 1) {
        if (i > 0) field += ",";
        field += recordText(value[i]);
      }
      field += "]";
    } else {
      field = JSON.stringify(value);
    }
    // As JSON.stringify does, a field holding undefined (or a function) is left out.
    if (field === undefined) continue;
    if (text.length > 1) text += ",";
    text += JSON.stringify(key) + ":" + field;
  }
  return text + "}";
}

function sameKeys(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * The rows to write so that the stored form of `previous` becomes that of `next`. With no
 * previous document every row is written. Records are compared by identity, the rest by text.
 */
export function rowChanges(previous: AppState | null, next: AppState): RowChanges {
  const put: Rows = new Map();
  const remove: string[] = [];
  const skeleton = skeletonText(next);
  if (!previous || skeletonText(previous) !== skeleton) put.set(SKELETON_ROW, skeleton);
  for (const list of LISTS) {
    const after = listOf(next, list);
    const before = previous ? listOf(previous, list) : null;
    if (after === before && previous) continue;
    if (before && after) {
      const replaced = replacedInPlace(list, before, after);
      if (replaced) {
        const { keys } = indexOf(list, after);
        for (const i of replaced) put.set(recordRow(list, keys[i]), recordText(after[i]));
        continue;
      }
    }
    const afterIndex = after
      ? indexOf(list, after)
      : { keys: [], records: [], map: new Map<string, unknown>() };
    const afterByKey = recordsByKey(afterIndex);
    const beforeByKey = before ? recordsByKey(indexOf(list, before)) : null;
    afterIndex.keys.forEach((key, i) => {
      const record = afterIndex.records[i];
      if (beforeByKey?.get(key) !== record) put.set(recordRow(list, key), recordText(record));
    });
    const beforeIndex = before ? indexOf(list, before) : null;
    if (beforeIndex) {
      for (const key of beforeIndex.keys) if (!afterByKey.has(key)) remove.push(recordRow(list, key));
    }
    if (!beforeIndex || !sameKeys(beforeIndex.keys, afterIndex.keys)) {
      if (after) put.set(orderRow(list), JSON.stringify(afterIndex.keys));
      else if (beforeIndex) remove.push(orderRow(list));
    }
  }
  return { put, remove };
}

// The row keys a list was read with, per list read from rows (see adoptStoredKeys).
const storedKeys = new WeakMap<readonly unknown[], string[]>();

/**
 * Gives the lists of `doc`, the normalized form of `raw` (read by `assembleRows`), the row keys
 * they were read with, when each record still bears the name its key was made from: the first
 * write after loading then need not index every record of a long list.
 */
export function adoptStoredKeys(doc: AppState, raw: unknown): void {
  if (raw === null || typeof raw !== "object") return;
  for (const list of LISTS) {
    const records = listOf(doc, list);
    const read = (raw as Record<string, unknown>)[list];
    const keys = Array.isArray(read) ? storedKeys.get(read) : undefined;
    if (!records || !keys || keys.length !== records.length || indexes.has(records)) continue;
    // The keys were written by indexOf: the name, or for a later record of the same name, name#n.
    let named = true;
    for (let i = 0; named && i < keys.length; i += 1) {
      const name = nameOf(list, records[i]);
      named = keys[i] === name || keys[i].startsWith(`${name}#`);
    }
    if (named) indexes.set(records, { keys: keys.slice(), records });
  }
}

/**
 * The document the rows hold, as parsed JSON (not yet normalized); null when there is no
 * document row or it cannot be read. A record named in a list's order but missing is left out.
 */
export function assembleRows(rows: ReadonlyMap<string, string>): unknown {
  const skeletonRow = rows.get(SKELETON_ROW);
  if (skeletonRow === undefined) return null;
  let doc: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(skeletonRow);
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return null;
    doc = parsed as Record<string, unknown>;
    for (const list of LISTS) {
      const order = rows.get(orderRow(list));
      if (order === undefined) continue;
      const keys: unknown = JSON.parse(order);
      if (!Array.isArray(keys)) continue;
      const records: unknown[] = [];
      const found: string[] = [];
      for (const key of keys) {
        const text = typeof key === "string" ? rows.get(recordRow(list, key)) : undefined;
        if (text === undefined) continue;
        records.push(JSON.parse(text));
        found.push(key as string);
      }
      storedKeys.set(records, found);
      doc[list] = records;
    }
  } catch {
    return null;
  }
  return doc;
}

/**
 * `doc` with each record that equals the record of the same key in `from` replaced by that very
 * object: two documents read apart then share what they hold alike, as documents derived from
 * one another do.
 */
export function shareRecords(from: AppState, doc: AppState): AppState {
  const shared: Record<string, unknown> = { ...doc };
  for (const list of LISTS) {
    const mine = listOf(doc, list);
    const theirs = listOf(from, list);
    if (!mine || !theirs) continue;
    const index = recordsByKey(indexOf(list, theirs));
    const own = indexOf(list, mine);
    const records = own.keys.map((key, i) => {
      const record = own.records[i];
      const other = index.get(key);
      return other !== undefined && jsonEqual(other, record) ? other : record;
    });
    // Each record keeps its place and its name: the list has the same keys.
    indexes.set(records, { keys: own.keys, records });
    shared[list] = records;
  }
  return shared as AppState;
}
