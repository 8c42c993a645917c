import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { adoptStoredKeys, assembleRows, documentText, rowChanges, type Rows } from "./recordLayout";
import type { AppState } from "./types";

const record = fc.oneof(
  { weight: 5, arbitrary: fc.dictionary(fc.string(), fc.jsonValue()) },
  // Whatever an older or damaged document may hold in a list.
  fc.constantFrom(null, 3, "text", [1, 2], { id: "t", gone: undefined }),
);
const list = fc.array(record, { maxLength: 6 });
const documentArb = fc
  .record(
    {
      tasks: list,
      objectives: list,
      vantresses: fc.oneof(list, fc.constant("not a list")),
      thoughts: list,
      theme: fc.string(),
      onboarding: fc.oneof(fc.constant(null), fc.dictionary(fc.string(), fc.jsonValue())),
      nothing: fc.constant(undefined),
      'odd "key"\n': fc.jsonValue(),
    },
    { requiredKeys: ["tasks"] },
  )
  .map((doc) => doc as unknown as AppState);

describe("documentText", () => {
  it("gives JSON.stringify's text, also once records are shared with documents turned into text before", () => {
    fc.assert(
      fc.property(documentArb, fc.dictionary(fc.string(), fc.jsonValue()), (doc, changed) => {
        expect(documentText(doc)).toBe(JSON.stringify(doc));
        // The next version shares every record but one, as a change's document does.
        const next = { ...doc, tasks: [...doc.tasks.slice(1), changed] } as AppState;
        expect(documentText(next)).toBe(JSON.stringify(next));
        expect(documentText(doc)).toBe(JSON.stringify(doc));
      }),
      { numRuns: 300 },
    );
  });
});

describe("rowChanges", () => {
  // Records with few ids, so that lists hold records sharing one; each change makes new objects
  // only for what it touches, as operations do.
  const taskArb = fc.record({ id: fc.constantFrom("a", "b", "c", "d"), v: fc.nat(9) });
  const changeArb = fc.oneof(
    fc.record({ kind: fc.constant("replace" as const), at: fc.nat(), task: taskArb }),
    fc.record({ kind: fc.constant("edit" as const), at: fc.nat(), v: fc.nat(9) }),
    fc.record({ kind: fc.constant("insert" as const), at: fc.nat(), task: taskArb }),
    fc.record({ kind: fc.constant("remove" as const), at: fc.nat() }),
    fc.record({ kind: fc.constant("swap" as const), at: fc.nat() }),
    fc.constant({ kind: "copy" as const }),
    fc.record({ kind: fc.constant("reload" as const), adopt: fc.boolean() }),
  );
  type Change = typeof changeArb extends fc.Arbitrary<infer C> ? C : never;

  function apply(tasks: unknown[], change: Change): unknown[] {
    const next = [...tasks];
    const at = "at" in change && next.length > 0 ? change.at % next.length : 0;
    if (change.kind === "replace" && next.length > 0) next[at] = { ...change.task };
    if (change.kind === "edit" && next.length > 0) next[at] = { ...(next[at] as object), v: change.v };
    if (change.kind === "insert") next.splice(at, 0, { ...change.task });
    if (change.kind === "remove") next.splice(at, 1);
    if (change.kind === "swap" && next.length > 1) [next[at], next[0]] = [next[0], next[at]];
    return next;
  }

  it("brings the stored rows from each document to the next, whatever the change, across restarts", () => {
    fc.assert(
      fc.property(
        fc.array(taskArb, { maxLength: 6 }),
        fc.array(changeArb, { maxLength: 12 }),
        (start, changes) => {
          let doc = { tasks: start.map((task) => ({ ...task })), theme: "x" } as unknown as AppState;
          const rows: Rows = new Map();
          const store = (previous: AppState | null, next: AppState) => {
            const { put, remove } = rowChanges(previous, next);
            for (const name of remove) rows.delete(name);
            for (const [name, text] of put) rows.set(name, text);
          };
          store(null, doc);
          for (const change of changes) {
            // A new start: the document is read back from the rows, as new objects.
            if (change.kind === "reload") {
              const raw = assembleRows(rows) as AppState;
              doc = raw;
              if (change.adopt) {
                // Normalized as loading does (new records), keeping the keys the rows were read with.
                doc = { ...raw, tasks: raw.tasks.map((task) => ({ ...(task as object) })) } as AppState;
                adoptStoredKeys(doc, raw);
              }
              continue;
            }
            const next = { ...doc, tasks: apply(doc.tasks, change) } as AppState;
            store(doc, next);
            expect(JSON.stringify(assembleRows(rows))).toBe(JSON.stringify(next));
            doc = next;
          }
        },
      ),
      { numRuns: 500 },
    );
  });
});
