import { describe, expect, it } from "vitest";
import type { StoreResult } from "./localStore";
import { createWriteQueue } from "./writeQueue";

/** A store whose writes complete only when the test says so, each with its own outcome. */
function slowStore() {
  const written: number[] = [];
  const inFlight: Array<{ doc: number; finish: (result: StoreResult) => void }> = [];
  const write = (doc: number) =>
    new Promise<StoreResult>((resolve) => {
      inFlight.push({
        doc,
        finish: (result) => {
          if (result.ok) written.push(doc);
          resolve(result);
        },
      });
    });
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  /** Completes the write in flight (there is at most one) with `result`. */
  const complete = async (result: StoreResult = { ok: true }) => {
    await flush();
    expect(inFlight).toHaveLength(1);
    inFlight.shift()!.finish(result);
    await flush();
  };
  return { written, inFlight, write, complete, flush };
}

const refusal: StoreResult = { ok: false, error: new Error("quota") };

describe("createWriteQueue", () => {
  it("writes one document at a time and coalesces the ones waiting to the newest", async () => {
    const store = slowStore();
    const queue = createWriteQueue(store.write);
    const outcomes: Array<[number, boolean]> = [];
    for (const doc of [1, 2, 3, 4]) void queue.enqueue(doc).then((result) => outcomes.push([doc, result.ok]));

    await store.complete();
    expect(store.written).toEqual([1]);
    await store.complete();
    // 2 and 3 were replaced by 4 while 1 was in flight; all three settle with 4's write.
    expect(store.written).toEqual([1, 4]);
    expect(outcomes).toEqual([
      [1, true],
      [2, true],
      [3, true],
      [4, true],
    ]);
    await queue.idle();
    expect(store.inFlight).toHaveLength(0);
  });

  it("reports a refused write to its own callers and goes on with the next document", async () => {
    const store = slowStore();
    const queue = createWriteQueue(store.write);
    const first = queue.enqueue(1);
    const second = queue.enqueue(2);
    await store.complete(refusal);
    expect(await first).toBe(refusal);
    await store.complete();
    expect(await second).toEqual({ ok: true });
    expect(store.written).toEqual([2]);
  });

  it("turns a write that throws into a refusal and keeps working", async () => {
    let calls = 0;
    const queue = createWriteQueue(async (doc: number): Promise<StoreResult> => {
      calls++;
      if (doc === 1) throw new DOMException("gone", "InvalidStateError");
      return { ok: true };
    });
    const result = await queue.enqueue(1);
    expect(!result.ok && result.error.name).toBe("InvalidStateError");
    expect(await queue.enqueue(2)).toEqual({ ok: true });
    await queue.idle();
    expect(calls).toBe(2);
  });

  it("idle waits for writes enqueued while it waits", async () => {
    const store = slowStore();
    const queue = createWriteQueue(store.write);
    void queue.enqueue(1);
    let idle = false;
    void queue.idle().then(() => (idle = true));
    await store.flush();
    void queue.enqueue(2);
    await store.complete();
    expect(idle).toBe(false);
    await store.complete();
    expect(idle).toBe(true);
  });
});
