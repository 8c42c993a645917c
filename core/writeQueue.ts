// Writes of whole documents, one at a time and in order. While a write is in flight only the
// newest waiting document is kept: it holds every change of the ones it replaced, so writing
// those would only cost time, and an older document is never written after a newer one.
import { asError } from "./database";
import type { StoreResult } from "./localStore";

export type WriteQueue<T> = {
  /** Resolves when `doc` (or a newer document that superseded it) has been written or refused. */
  enqueue(doc: T): Promise<StoreResult>;
  /** Resolves when nothing is pending. */
  idle(): Promise<void>;
};

type Waiting<T> = { doc: T; settle: Array<(result: StoreResult) => void> };

export function createWriteQueue<T>(write: (doc: T) => Promise<StoreResult>): WriteQueue<T> {
  let waiting: Waiting<T> | null = null;
  let draining = false;
  let running: Promise<void> = Promise.resolve();

  async function drain(): Promise<void> {
    draining = true;
    while (waiting) {
      const { doc, settle } = waiting;
      waiting = null;
      let result: StoreResult;
      try {
        result = await write(doc);
      } catch (error) {
        result = { ok: false, error: asError(error) };
      }
      for (const resolve of settle) resolve(result);
    }
    draining = false;
  }

  return {
    enqueue(doc) {
      return new Promise<StoreResult>((resolve) => {
        if (waiting) {
          waiting.doc = doc;
          waiting.settle.push(resolve);
        } else {
          waiting = { doc, settle: [resolve] };
        }
        if (!draining) running = drain();
      });
    },
    idle() {
      return draining ? running : Promise.resolve();
    },
  };
}
