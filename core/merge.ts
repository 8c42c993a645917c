// The three-way merge of two versions of the document that grew apart from one common version:
// this device's (`local`) and the row's (`remote`), both descended from `base`, the last document
// both sides agreed on.
//
// The merge goes record by record: tasks, objectives and thoughts by `id`, weekly charts by
// `weekStart`, sub-tasks by `id` inside their task. Lists without ids (key results, milestones,
// intentions, tags) are one field of their record; the top-level settings and unknown top-level
// keys are merged key by key; `onboarding` is one field.
//
// - A record changed on one side only takes that side's version.
// - A record changed on both sides is merged field by field, unknown fields included.
// - Records added on either side are kept: the remote order first, local additions after it.
// - An edit beats a delete: a record deleted on one side and changed on the other is kept, with
//   the change. A document reset to its defaults has deleted every record.
// - A field changed differently on both sides takes the remote value, which is what the other
//   devices already show as saved, and is reported in `conflicts`.
//
// Fields that hold one fact together are merged as one: a task's `status` and `done`, and an
// objective's `type` with the list that belongs to the type whenever the type changed on either
// side. So the merged document keeps the rules between fields that every writer keeps.
//
// Values are compared by structure (documents arrive from JSON.parse, so equal records are
// rarely the same object), with a reference check first. Whatever comes out unchanged from the
// remote document keeps its object identity: records, lists and, when nothing local applies, the
// document itself.
import type { AppState } from "./types";

/**
 * A field that both sides changed to different values. `record` names the record:
 * "task:<id>", "task:<id>/subtask:<id>", "objective:<id>", "thought:<id>", "week:<weekStart>",
 * or "document" for a top-level key (a setting, `onboarding`, an unknown key). `field` is the key
 * inside it ("status" stands for `status` with `done`; "type" for an objective's type with its
 * list), or "*" when a whole value that is not a record was changed on both sides.
 */
export type MergeConflict = { record: string; field: string };
export type MergeResult = { doc: AppState; conflicts: MergeConflict[] };

type Rec = Record<string, unknown>;
type Side = "local" | "remote";

const hasOwn = Object.prototype.hasOwnProperty;

function isRecord(value: unknown): value is Rec {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Structural equality of JSON values: the same primitives, arrays of equal entries in the same
 * order, objects with the same keys holding equal values (key order aside).
 */
export function jsonEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!jsonEqual(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(b)) return false;
  const left = a as Rec;
  const right = b as Rec;
  let count = 0;
  for (const key in left) {
    if (!hasOwn.call(left, key)) continue;
    if (!hasOwn.call(right, key) || !jsonEqual(left[key], right[key])) return false;
    count++;
  }
  for (const key in right) if (hasOwn.call(right, key)) count--;
  return count === 0;
}

/** Sets a key on a record being built; "__proto__" from parsed JSON stays a plain key. */
function put(target: Rec, key: string, value: unknown): void {
  if (key === "__proto__")
    Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

function fieldOf(record: Rec | undefined, key: string): unknown {
  return record !== undefined && hasOwn.call(record, key) ? record[key] : undefined;
}

class Merger {
  readonly conflicts: MergeConflict[] = [];

  conflict(record: string, field: string): void {
    this.conflicts.push({ record, field });
  }

  /**
   * One value merged as a whole. `undefined` stands for an absent value on that side (and, for
   * the base, for a value that did not exist yet).
   */
  value(base: unknown, local: unknown, remote: unknown, record: string, field: string): unknown {
    if (local === remote) return remote;
    if (local === base || jsonEqual(local, base)) return remote;
    if (remote === base || jsonEqual(remote, base)) return local;
    if (jsonEqual(local, remote)) return remote;
    this.conflict(record, field);
    return remote;
  }

  /** Which side a group of fields comes from: the side that changed it, or remote. */
  groupSide(base: Rec | undefined, local: Rec, remote: Rec, keys: readonly string[], record: string): Side {
    const same = (a: Rec | undefined, b: Rec | undefined) =>
      keys.every((key) => jsonEqual(fieldOf(a, key), fieldOf(b, key)));
    if (same(local, remote) || same(local, base)) return "remote";
    if (same(remote, base)) return "local";
    this.conflict(record, keys[0]);
    return "remote";
  }

  /** A record present on both sides and changed on both, merged field by field. */
  fields(kind: Kind, name: string, base: Rec | undefined, local: Rec, remote: Rec): Rec {
    const groups = kind.groups(base, local, remote);
    const grouped = new Map<string, Side>();
    for (const keys of groups) {
      const side = this.groupSide(base, local, remote, keys, name);
      for (const key of keys) grouped.set(key, side);
    }
    const merged: Rec = {};
    const take = (key: string) => {
      const side = grouped.get(key);
      let value: unknown;
      if (side !== undefined) value = fieldOf(side === "local" ? local : remote, key);
      else {
        const b = fieldOf(base, key);
        const l = fieldOf(local, key);
        const r = fieldOf(remote, key);
        value =
          kind.nested !== undefined && key === kind.nested.field
            ? this.nestedList(kind.nested.kind, name, b, l, r)
            : this.value(b, l, r, name, key);
      }
      if (value !== undefined) put(merged, key, value);
    };
    for (const key in remote) if (hasOwn.call(remote, key)) take(key);
    for (const key in local) if (hasOwn.call(local, key) && !hasOwn.call(remote, key)) take(key);
    return merged;
  }

  /** A list of records inside a record (a task's sub-tasks), merged by id when both sides changed it. */
  nestedList(kind: Kind, parent: string, base: unknown, local: unknown, remote: unknown): unknown {
    if (local === remote || local === base || jsonEqual(local, base)) return remote;
    if (remote === base || jsonEqual(remote, base)) return local;
    const listLike = (value: unknown) => value === undefined || Array.isArray(value);
    if (!listLike(base) || !listLike(local) || !listLike(remote))
      return this.value(base, local, remote, parent, kind.field);
    const merged = this.list(kind, `${parent}/`, asList(base), asList(local), asList(remote));
    // A side that removed the list altogether, with nothing left from the other, leaves it absent.
    if (merged.length === 0 && (local === undefined || remote === undefined)) return undefined;
    return merged;
  }

  /** One record that is on both sides (`base` absent when both sides added it). */
  record(kind: Kind, prefix: string, key: string, base: unknown, local: unknown, remote: unknown): unknown {
    if (local === remote) return remote;
    if (base !== undefined) {
      if (local === base || jsonEqual(local, base)) return remote;
      if (remote === base || jsonEqual(remote, base)) return local;
    }
    if (jsonEqual(local, remote)) return remote;
    // The record's own key, without the occurrence suffix of a repeated one.
    const name = `${prefix}${kind.name}:${key.split("\u0000")[0]}`;
    if (!isRecord(local) || !isRecord(remote) || (base !== undefined && !isRecord(base))) {
      this.conflict(name, "*");
      return remote;
    }
    return this.fields(kind, name, base as Rec | undefined, local, remote);
  }

  /**
   * A list of records by key. The result follows the remote order; a record that only the local
   * side still holds goes back to its place among the records of the base, and local additions
   * go last.
   */
  list(kind: Kind, prefix: string, base: unknown[], local: unknown[], remote: unknown[]): unknown[] {
    // A side that left the list as the base had it takes nothing from it: the other side's list
    // stands as it is, even where it took a record out and put it back elsewhere.
    if (local === base || sameRecords(local, base)) return remote;
    if (remote === base || sameRecords(remote, base)) return local;
    const baseIndex = indexList(base, kind.keyOf);
    const localIndex = indexList(local, kind.keyOf);
    const remoteIndex = indexList(remote, kind.keyOf);

    const result: unknown[] = [];
    // The key of each entry of `result`, to place records kept from the local side among them.
    const resultKeys: string[] = [];
    for (let i = 0; i < remote.length; i++) {
      const key = remoteIndex.keys[i];
      const remoteRecord = remote[i];
      // Lists hold no undefined entries once parsed; `has` settles the odd one that does.
      const baseRecord = baseIndex.map.get(key);
      const inBase = baseRecord !== undefined || baseIndex.map.has(key);
      const localRecord = localIndex.map.get(key);
      let merged: unknown;
      if (localRecord !== undefined || localIndex.map.has(key)) {
        merged = this.record(kind, prefix, key, baseRecord, localRecord, remoteRecord);
      } else if (!inBase) {
        merged = remoteRecord; // added remotely
      } else if (remoteRecord === baseRecord || jsonEqual(remoteRecord, baseRecord)) {
        continue; // deleted locally, untouched remotely
      } else {
        merged = remoteRecord; // deleted locally, changed remotely: the edit stays
      }
      resultKeys.push(key);
      result.push(merged);
    }

    // Records only the local side holds: additions, and records the remote side deleted that the
    // local side changed (kept).
    const kept = new Map<string, unknown>();
    const additions: unknown[] = [];
    for (let i = 0; i < local.length; i++) {
      const key = localIndex.keys[i];
      if (remoteIndex.map.has(key)) continue; // merged in the remote walk
      const localRecord = local[i];
      if (!baseIndex.map.has(key)) {
        additions.push(localRecord);
        continue;
      }
      const baseRecord = baseIndex.map.get(key);
      if (localRecord === baseRecord || jsonEqual(localRecord, baseRecord)) continue; // deleted remotely
      kept.set(key, localRecord);
    }

    // A kept record goes back to its place in the base order: after the nearest record before it
    // in the base that is in the result. Neither side ever reorders a list, so both orders of
    // merging place it alike.
    const insertedAfter = new Map<number, unknown[]>();
    if (kept.size > 0) {
      const position = new Map<string, number>();
      for (let i = 0; i < resultKeys.length; i++) position.set(resultKeys[i], i);
      let anchor = -1;
      for (const key of baseIndex.keys) {
        const at = position.get(key);
        if (at !== undefined) anchor = at;
        else if (kept.has(key)) {
          const bucket = insertedAfter.get(anchor);
          if (bucket === undefined) insertedAfter.set(anchor, [kept.get(key)]);
          else bucket.push(kept.get(key));
        }
      }
    }

    let merged = result;
    if (insertedAfter.size > 0) {
      merged = [];
      const before = insertedAfter.get(-1);
      if (before !== undefined) appendAll(merged, before);
      for (let i = 0; i < result.length; i++) {
        merged.push(result[i]);
        const after = insertedAfter.get(i);
        if (after !== undefined) appendAll(merged, after);
      }
    }
    appendAll(merged, additions);
    return sameEntries(merged, remote) ? remote : merged;
  }

  document(base: Rec, local: Rec, remote: Rec): Rec {
    const merged: Rec = {};
    const take = (key: string) => {
      const b = fieldOf(base, key);
      const l = fieldOf(local, key);
      const r = fieldOf(remote, key);
      const kind = hasOwn.call(LISTS, key) ? LISTS[key] : undefined;
      let value: unknown;
      if (kind !== undefined && [b, l, r].every((v) => v === undefined || Array.isArray(v)))
        value = this.list(kind, "", asList(b), asList(l), asList(r));
      else value = this.value(b, l, r, "document", key);
      if (value !== undefined) put(merged, key, value);
    };
    for (const key in remote) if (hasOwn.call(remote, key)) take(key);
    for (const key in local) if (hasOwn.call(local, key) && !hasOwn.call(remote, key)) take(key);
    if (sameFields(merged, remote)) return remote;
    if (sameFields(merged, local)) return local;
    return merged;
  }
}

/** How the records of one list are identified and merged. */
type Kind = {
  /** The record's name in conflicts ("task"). */
  name: string;
  /** The field that holds the list inside its parent record or document. */
  field: string;
  keyOf: (record: unknown) => unknown;
  /** Sets of fields that change together and are taken from one side. */
  groups: (base: Rec | undefined, local: Rec, remote: Rec) => readonly (readonly string[])[];
  /** A list of records inside each record, merged by its own kind. */
  nested?: { field: string; kind: Kind };
};

const idOf = (record: unknown) => (isRecord(record) ? record.id : undefined);
const noGroups = () => [];

const SUB_TASKS: Kind = { name: "subtask", field: "subTasks", keyOf: idOf, groups: noGroups };

const STATUS_GROUP = [["status", "done"]] as const;
const TYPE_GROUP = [["type", "keyResults", "milestones", "habit"]] as const;

const LISTS: Record<string, Kind> = {
  tasks: {
    name: "task",
    field: "tasks",
    keyOf: idOf,
    groups: () => STATUS_GROUP,
    nested: { field: "subTasks", kind: SUB_TASKS },
  },
  objectives: {
    name: "objective",
    field: "objectives",
    keyOf: idOf,
    // While the type stays, its list is merged as a field of its own; a new type replaces the
    // list, so the two go together.
    groups: (base, local, remote) =>
      jsonEqual(fieldOf(local, "type"), fieldOf(remote, "type")) &&
      jsonEqual(fieldOf(local, "type"), fieldOf(base, "type"))
        ? []
        : TYPE_GROUP,
  },
  thoughts: { name: "thought", field: "thoughts", keyOf: idOf, groups: noGroups },
  vantresses: {
    name: "week",
    field: "vantresses",
    keyOf: (record) => (isRecord(record) ? record.weekStart : undefined),
    groups: noGroups,
  },
};

function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/**
 * Each record's key, and the records by key. A key that repeats (two records with one id, two
 * charts of one week) gets a suffix by its occurrence, so that the n-th of them on one side meets
 * the n-th on the other.
 */
function indexList(
  list: readonly unknown[],
  keyOf: (record: unknown) => unknown,
): { keys: string[]; map: Map<string, unknown> } {
  const keys: string[] = new Array(list.length);
  const map = new Map<string, unknown>();
  for (let i = 0; i < list.length; i++) {
    const raw = keyOf(list[i]);
    let key = typeof raw === "string" ? raw : "\u0000";
    // One hash operation per record in the common case: a repeated key shows as a set that did
    // not grow the map, and the earlier record is put back.
    const size = map.size;
    map.set(key, list[i]);
    if (map.size === size) {
      map.set(key, list[keys.lastIndexOf(key, i - 1)]);
      let n = 1;
      while (map.has(`${key}\u0000${n}`)) n++;
      key = `${key}\u0000${n}`;
      map.set(key, list[i]);
    }
    keys[i] = key;
  }
  return { keys, map };
}

/** Appends one by one: a spread of a very long list exceeds the engine's limit on arguments. */
function appendAll(target: unknown[], entries: readonly unknown[]): void {
  for (const entry of entries) target.push(entry);
}

function sameEntries(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/** Whether two records hold the very same values under the same keys. */
function sameFields(a: Rec, b: Rec): boolean {
  let count = 0;
  for (const key in a) {
    if (!hasOwn.call(a, key)) continue;
    if (!hasOwn.call(b, key) || a[key] !== b[key]) return false;
    count++;
  }
  for (const key in b) if (hasOwn.call(b, key)) count--;
  return count === 0;
}

/**
 * Merges `local` (this device's document) and `remote` (the row's), both descended from `base`
 * (the last document both sides agreed on). Pure: the inputs are not changed, and parts of the
 * result may be shared with them. Never throws: a document that cannot be walked gives `remote`
 * (or `local` when `remote` is no document at all) with one conflict over the whole document, so
 * that the caller keeps `local` as a backup.
 */
/** Whether two lists hold equal records in the same order. */
function sameRecords(a: unknown[], b: unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !jsonEqual(a[i], b[i])) return false;
  return true;
}

export function mergeDocuments(base: AppState, local: AppState, remote: AppState): MergeResult {
  const merger = new Merger();
  try {
    if (!isRecord(local) || !isRecord(remote)) throw new TypeError("not a document");
    const doc = merger.document(isRecord(base) ? base : {}, local, remote) as AppState;
    return { doc, conflicts: merger.conflicts };
  } catch {
    return { doc: isRecord(remote) ? remote : local, conflicts: [{ record: "document", field: "*" }] };
  }
}
