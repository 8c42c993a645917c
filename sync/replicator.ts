// Synced mode for one signed-in user: the document shown is this device's, kept in the device's
// store before it is shown; a replicator brings the user's row and this device's document
// together. Every write is a compare-and-swap on the row's `updated_at` as this device last saw
// it (`base`), so it never lands on a row it has not seen; when the row moved on, the three
// documents (base, this device's, the row's) are merged record by record and the swap is tried
// again. Clocks are never compared: tokens only need to differ.
import type { BackupReason, DocumentStore, StoreResult, SyncedState } from "../core/documentStore";
import { holdsContent, holdUntilStored } from "../core/documentStore";
import { BackupRefusedError } from "../core/storeTypes";
import { jsonEqual, mergeDocuments, type MergeResult } from "../core/merge";
import { makeDefaultState, nowTimestamp } from "../core/state";
import type { AppState, Change } from "../core/types";

/** "saved": the row holds what is shown; "saving": a write is under way; "offline": changes wait on this device. */
export type SyncStatus = "saved" | "saving" | "offline";

/** Where the first load stands: waiting, done, or failed with nothing to show. */
export type LoadState = { kind: "loading" } | { kind: "ready" } | { kind: "failed"; message: string };

export type ReplicatorSnapshot = {
  doc: AppState | null;
  status: SyncStatus;
  load: LoadState;
  /** Something the user should know about their data (a conflict kept as a backup). */
  notice: string | null;
};

/** The user's row as read: its document and its `updated_at`, the token a swap compares. */
export type RemoteRow = { doc: AppState; token: string };

/** The row's access: each call throws on a failure of the network or the service. */
export type RemoteTable = {
  read(userId: string): Promise<RemoteRow | null>;
  /** Writes `doc` with `token` only if the row's token is still `expected`; false when it was not. */
  swap(userId: string, doc: AppState, expected: string, token: string): Promise<boolean>;
  /** Creates the row only if there is none; false when one existed. */
  insert(userId: string, doc: AppState, token: string): Promise<boolean>;
};

export type FirstSync = {
  /** This device's local-mode document when it should go to the account, once per device; null otherwise. */
  localDocument(): Promise<AppState | null>;
  /** The step is over for this device. */
  done(): void;
};

export type ReplicatorDeps = {
  store: DocumentStore;
  remote: RemoteTable;
  firstSync?: FirstSync;
  /** The service said the session is over (401): the user must sign in again. */
  onSessionEnded?: () => void;
  log?: (message: string, error: unknown) => void;
  now?: () => string;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  merge?: (base: AppState, local: AppState, remote: AppState) => MergeResult;
};

const FIRST_RETRY_MS = 1_000;
const LONGEST_RETRY_MS = 60_000;
/** Refused swaps in a row before the replicator pauses (another device writing as fast). */
const SWAPS_BEFORE_PAUSE = 5;

export const CONFLICT_NOTICE =
  "Some of your changes were also changed on another device. The other device's version was kept; yours is in a backup under Settings → “Your data”.";
export const SYNC_ON_NOTICE =
  "Your account already had data, so it is shown here. What this device held before is kept as a backup under Settings → “Your data”.";

/** Whether an error means the session is over rather than the service out of reach. */
export function endsSession(error: unknown): boolean {
  const { status, code } = (error ?? {}) as { status?: unknown; code?: unknown };
  return status === 401 || code === "PGRST301" || code === "PGRST303";
}

/** A reason a person can read, whatever was thrown. */
export function readableReason(error: unknown): string {
  const { status, message } = (error ?? {}) as { status?: unknown; message?: unknown };
  if (typeof status === "number" && status >= 500) return `the service answered with an error (${status})`;
  if (typeof message === "string" && message && message !== "{}" && !/^\s*[[{]/.test(message)) return message;
  if (typeof status === "number" && status > 0) return `the service answered ${status}`;
  return "no answer from the service";
}

/** A token later than `after` (when given), whatever the device's clock says. */
export function nextToken(now: string, after: string | null): string {
  if (after === null || now > after) return now;
  const later = new Date(Date.parse(after) + 1);
  return Number.isNaN(later.getTime()) ? now : later.toISOString();
}

const sameJson = (a: AppState, b: AppState) => a === b || jsonEqual(a, b);

export class Replicator {
  private readonly userId: string;
  private readonly deps: Required<Omit<ReplicatorDeps, "firstSync" | "onSessionEnded">> &
    Pick<ReplicatorDeps, "firstSync" | "onSessionEnded">;
  /** The device state as the store holds it (what is shown). */
  private stored: SyncedState | null = null;
  /** The device state as it will be once the writes asked for have landed. */
  private latest: SyncedState | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private status: SyncStatus = "saved";
  private load: LoadState = { kind: "loading" };
  private notice: string | null = null;
  private running: Promise<void> | null = null;
  private again = false;
  private failures = 0;
  private retryTimer: unknown = null;
  private closed = false;
  private ended = false;
  private readonly listeners = new Set<() => void>();
  private snapshot: ReplicatorSnapshot = {
    doc: null,
    status: "saved",
    load: { kind: "loading" },
    notice: null,
  };

  constructor(userId: string, deps: ReplicatorDeps) {
    this.userId = userId;
    this.deps = {
      log: (message, error) => console.error(message, error),
      now: nowTimestamp,
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      merge: mergeDocuments,
      ...deps,
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ReplicatorSnapshot => this.snapshot;

  /** Shows this device's document at once when it has one, then brings in the row. */
  async start(): Promise<void> {
    const state = await this.deps.store.loadSynced(this.userId);
    if (this.closed) return;
    if (state) {
      this.stored = this.latest = state;
      this.load = { kind: "ready" };
      this.status = state.pending ? "offline" : "saved";
      this.publish();
    }
    this.sync();
  }

  /** Brings the row and this device together now (focus, network back, a retry, a change). */
  sync(): void {
    if (this.closed || this.ended) return;
    this.cancelRetry();
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = this.runLoop();
  }

  /** Tries the first load again after it failed. */
  retryLoad(): void {
    if (this.load.kind !== "failed") return;
    this.load = { kind: "loading" };
    this.publish();
    this.sync();
  }

  /** Applies `change` to the latest document; shown once stored on this device, then sent. */
  update(change: Change): Promise<StoreResult> {
    return this.commitLocal((doc) => change(doc));
  }

  /** Replaces the document by one of this device's (an import, a restore, a reset, onboarding), backed up first. */
  replace(doc: AppState, reason: BackupReason): Promise<StoreResult> {
    return this.commitLocal(() => doc, reason);
  }

  /** The document shown now. */
  current(): AppState | null {
    return this.latest?.local ?? null;
  }

  /** Whether this device holds changes the row has not got. */
  hasUnsentChanges(): boolean {
    return this.latest?.pending === true;
  }

  /** Resolves once every write to this device's store asked for so far has landed. */
  async settled(): Promise<void> {
    await this.chain;
  }

  close(): void {
    this.closed = true;
    this.cancelRetry();
  }

  dismissNotice(): void {
    this.notice = null;
    this.publish();
  }

  private async commitLocal(
    change: (doc: AppState) => AppState,
    backup?: BackupReason,
  ): Promise<StoreResult> {
    const before = this.latest;
    if (!before) return { ok: false, error: new Error("The document is not loaded yet") };
    const next: SyncedState = { ...before, local: change(before.local), pending: true };
    const result = await this.write(next, async () => {
      if (backup && holdsContent(before.local)) {
        const kept = await this.deps.store.addBackup(backup, before.local);
        if (!kept.ok) return { ok: false, error: new BackupRefusedError(kept.error) };
      }
      if (!backup) this.deps.store.addDailyBackupSoon(before.local);
      return { ok: true };
    });
    if (result.ok) this.sync();
    return result;
  }

  /**
   * Stores `next` (after `first`, when given, succeeds), in the order asked for; the state is
   * shown once stored. A refused write takes its state back when nothing newer was asked for.
   */
  private write(next: SyncedState, first?: () => Promise<StoreResult>): Promise<StoreResult> {
    this.latest = next;
    const done = holdUntilStored(
      this.chain.then(async (): Promise<StoreResult> => {
        if (first) {
          const ready = await first();
          if (!ready.ok) return ready;
        }
        return this.deps.store.writeSynced(this.userId, next);
      }),
    );
    this.chain = done;
    return done.then((result) => {
      if (result.ok) this.stored = next;
      else if (this.latest === next) this.latest = this.stored;
      this.publish();
      return result;
    });
  }

  /** Applies `step` to the latest state and stores it; the replicator's own steps go this way too. */
  private async commit(step: (state: SyncedState) => SyncedState): Promise<StoreResult> {
    const base = this.latest ?? { base: null, token: null, local: makeDefaultState(), pending: false };
    return this.write(step(base));
  }

  private async runLoop(): Promise<void> {
    try {
      do {
        this.again = false;
        await this.reconcile();
      } while (this.again && !this.closed && !this.ended);
      this.failures = 0;
    } catch (error) {
      if (this.closed) return;
      if (endsSession(error)) {
        this.ended = true;
        this.status = "offline";
        this.publish();
        this.deps.onSessionEnded?.();
        return;
      }
      this.deps.log("Failed to save to Supabase:", error);
      this.failures += 1;
      if (this.latest === null) this.load = { kind: "failed", message: readableReason(error) };
      this.status = "offline";
      this.publish();
      this.scheduleRetry();
    } finally {
      this.running = null;
    }
  }

  /** One pass: read or swap until the row and this device agree, or something fails (thrown). */
  private async reconcile(): Promise<void> {
    let refusals = 0;
    for (;;) {
      if (this.closed || this.ended) return;
      const state = this.latest;
      if (!state || state.token === null || !state.pending) {
        const row = await this.deps.remote.read(this.userId);
        if (this.closed) return;
        if (!(await this.takeRow(row))) return;
        continue;
      }
      this.status = "saving";
      this.publish();
      const sent = state.local;
      const token = nextToken(this.deps.now(), state.token);
      const swapped = await this.deps.remote.swap(this.userId, sent, state.token, token);
      if (this.closed) return;
      if (swapped) {
        const result = await this.commit((now) => ({
          base: sent,
          token,
          local: now.local,
          pending: now.local !== sent,
        }));
        if (!result.ok) throw result.error;
        if (!this.latest?.pending) {
          this.status = "saved";
          this.publish();
          return;
        }
        continue;
      }
      refusals += 1;
      const row = await this.deps.remote.read(this.userId);
      if (this.closed) return;
      await this.takeRow(row);
      if (refusals >= SWAPS_BEFORE_PAUSE)
        throw new Error("Another device keeps writing; trying again shortly");
    }
  }

  /**
   * Brings a row just read into the device state. Returns whether there is more to do (a merged
   * or first document to send). No row: this device's document (or the local-mode one on the
   * first sync) is sent by an insert that only lands if there is still none.
   */
  private async takeRow(row: RemoteRow | null): Promise<boolean> {
    const state = this.latest;
    if (row === null) return this.firstWrite(state);
    if (state && state.token === row.token) {
      if (!state.pending) this.markSaved();
      return state.pending;
    }
    if (!state) {
      // The first sync of this device: its local content goes to an account that holds none;
      // an account with content of its own wins, and this device's is kept as a backup.
      const first = await this.deps.firstSync?.localDocument();
      const bring = first !== undefined && first !== null && holdsContent(first);
      if (bring && holdsContent(row.doc)) {
        const kept = await this.deps.store.addBackup("sync-on", first);
        if (!kept.ok) throw kept.error;
        this.notice = SYNC_ON_NOTICE;
      }
      const local = bring && !holdsContent(row.doc) ? first : row.doc;
      const result = await this.commit(() => ({
        base: row.doc,
        token: row.token,
        local,
        pending: local !== row.doc,
      }));
      if (!result.ok) throw result.error;
      // Stored on this device as unsent changes, the local content now reaches the row like any other.
      this.deps.firstSync?.done();
      if (local !== row.doc) return true;
      this.markSaved();
      return false;
    }
    // Without changes waiting here the row is taken as it is; with them (also ones stored
    // while the row was being read) the two are merged, and a conflict keeps this device's
    // version as a backup.
    let conflicted: AppState | null = null;
    const result = await this.commit((now) => {
      if (!now.pending) return { base: row.doc, token: row.token, local: row.doc, pending: false };
      const { next, conflicts } = this.merged(now, row);
      if (conflicts) conflicted = now.local;
      return next;
    });
    if (!result.ok) throw result.error;
    if (conflicted) {
      await this.deps.store.addBackup("conflict", conflicted);
      this.notice = CONFLICT_NOTICE;
      this.publish();
    }
    if (!this.latest?.pending) this.markSaved();
    return this.latest?.pending === true;
  }

  /** This device's changes since the base, merged onto the row; whether a field changed on both sides. */
  private merged(now: SyncedState, row: RemoteRow): { next: SyncedState; conflicts: boolean } {
    const base = now.base ?? makeDefaultState();
    const { doc, conflicts } = this.deps.merge(base, now.local, row.doc);
    const pending = !sameJson(doc, row.doc);
    return {
      next: { base: row.doc, token: row.token, local: pending ? doc : row.doc, pending },
      conflicts: conflicts.length > 0,
    };
  }

  private async firstWrite(state: SyncedState | null): Promise<boolean> {
    let doc = state?.local ?? null;
    if (!state) {
      const first = await this.deps.firstSync?.localDocument();
      doc = first && holdsContent(first) ? first : makeDefaultState();
      const result = await this.commit(() => ({
        base: null,
        token: null,
        local: doc!,
        pending: holdsContent(doc!),
      }));
      if (!result.ok) throw result.error;
      this.deps.firstSync?.done();
      if (!holdsContent(doc)) {
        this.markSaved();
        return false;
      }
    } else if (!state.pending && !holdsContent(state.local)) {
      this.markSaved();
      return false;
    }
    const sent = this.latest!.local;
    const token = nextToken(this.deps.now(), null);
    this.status = "saving";
    this.publish();
    const inserted = await this.deps.remote.insert(this.userId, sent, token);
    if (this.closed) return false;
    if (!inserted) return true; // Someone made the row meanwhile: read it and merge.
    const result = await this.commit((now) => ({
      base: sent,
      token,
      local: now.local,
      pending: now.local !== sent,
    }));
    if (!result.ok) throw result.error;
    if (!this.latest?.pending) this.markSaved();
    return this.latest?.pending === true;
  }

  private markSaved(): void {
    this.failures = 0;
    this.load = { kind: "ready" };
    this.status = this.latest?.pending ? "saving" : "saved";
    this.publish();
  }

  private scheduleRetry(): void {
    this.cancelRetry();
    const pause = Math.min(FIRST_RETRY_MS * 2 ** Math.max(0, this.failures - 1), LONGEST_RETRY_MS);
    this.retryTimer = this.deps.setTimer(() => {
      this.retryTimer = null;
      this.sync();
    }, pause);
  }

  private cancelRetry(): void {
    if (this.retryTimer === null) return;
    this.deps.clearTimer(this.retryTimer);
    this.retryTimer = null;
  }

  private publish(): void {
    if (this.stored && this.load.kind !== "ready") this.load = { kind: "ready" };
    this.snapshot = {
      doc: this.stored?.local ?? null,
      status: this.status,
      load: this.load,
      notice: this.notice,
    };
    for (const listener of this.listeners) listener();
  }
}
