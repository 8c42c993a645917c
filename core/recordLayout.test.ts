import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { documentText } from "./recordLayout";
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
