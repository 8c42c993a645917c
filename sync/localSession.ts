// The local-mode document between the screen and the store: changes apply at once to the latest
// document, go to the store one write at a time, and reach the screen only once written.
import { clearLocalState, loadLocalState, saveLocalState, type StoreResult } from "../core/localStore";
import { makeDefaultState } from "../core/state";
import type { AppState, Change } from "../core/types";
import { createWriteQueue } from "../core/writeQueue";

/** What the store should hold next: a whole document, or nothing (after a reset). */
type Target = { doc: AppState; store: "save" | "clear" };

export type LocalSession = {
  /** Loads the document once; later calls give the same answer. */
  load(): Promise<AppState>;
  /** Applies `change` to the latest document and writes the result. */
  update(change: Change): Promise<StoreResult>;
  /** Removes the stored document; the defaults are shown but not stored until the next change. */
  reset(): Promise<StoreResult>;
  /** Calls `listener` with the document the store holds after each completed write. */
  subscribe(listener: (doc: AppState) => void): () => void;
};

export function createLocalSession(): LocalSession {
  // The latest document: changes issued one after another in the same event each see the result
  // of the one before, whether or not the writes have landed.
  let latest: Target | null = null;
  // What the store holds, as far as completed writes tell.
  let stored: Target | null = null;
  let loading: Promise<AppState> | null = null;
  const listeners = new Set<(doc: AppState) => void>();

  const queue = createWriteQueue<Target>(async (target) => {
    const result = target.store === "clear" ? await clearLocalState() : await saveLocalState(target.doc);
    if (result.ok) stored = target;
    // A refused newest document takes the changes since the last completed write with it; an
    // older one's changes are also in the newer document that is written next.
    else if (latest === target) latest = stored;
    if (stored) for (const listener of listeners) listener(stored.doc);
    return result;
  });

  function write(target: Target): Promise<StoreResult> {
    latest = target;
    return queue.enqueue(target);
  }

  return {
    load() {
      loading ??= loadLocalState().then((doc) => {
        latest = stored = { doc, store: "save" };
        return doc;
      });
      return loading;
    },
    update(change) {
      if (!latest) return Promise.resolve({ ok: false, error: new Error("The document is not loaded yet") });
      return write({ doc: change(latest.doc), store: "save" });
    },
    reset() {
      return write({ doc: makeDefaultState(), store: "clear" });
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
