// The synced document of one signed-in user: what is shown, what the remote row holds, and the
// copy on this device that bridges the time in between.
import { nowTimestamp } from "../core/state";
import type { AppState } from "../core/types";
import type { DeviceStore } from "./deviceStore";
import type { RemoteState } from "./remoteState";

/** "saved": the row holds what is shown; "saving": a write is under way; "offline": changes wait on this device. */
export type SyncStatus = "saved" | "saving" | "offline";

/** Where the first load stands: waiting, done, or failed with nothing to show. */
export type LoadState = { kind: "loading" } | { kind: "ready" } | { kind: "failed"; message: string };

export type SessionSnapshot = {
  doc: AppState | null;
  status: SyncStatus;
  load: LoadState;
};

export type SessionDeps = {
  store: DeviceStore;
  read: (userId: string) => Promise<RemoteState>;
  write: (userId: string, doc: AppState, updatedAt: string) => Promise<void>;
  /** The one-time push of local content, run before the first read. */
  migrate: (userId: string) => Promise<void>;
  log?: (message: string, error: unknown) => void;
  now?: () => string;
  setTimer?: (run: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
};

const FIRST_RETRY_MS = 1_000;
const LONGEST_RETRY_MS = 60_000;

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * One user's synced document. Changes are shown at once, kept on this device before they are
 * sent, and sent one whole document at a time (the newest), so the row always ends with the last
 * change. A failed write is logged and tried again with a growing pause, on focus and when the
 * network returns. A newer remote document replaces the shown one; one with unsent changes is
 * first kept as a recoverable copy.
 */
export class SyncSession {
  private readonly userId: string;
  private readonly deps: Required<SessionDeps>;
  private doc: AppState | null = null;
  private lastUpdated: string | null = null;
  private unconfirmed = false;
  private status: SyncStatus = "saved";
  private load: LoadState = { kind: "loading" };
  /** Changes since the document was first shown; a first read that started before them must not win. */
  private changes = 0;
  private sending = false;
  private dirty = false;
  private failures = 0;
  private retryTimer: unknown = null;
  private reading = false;
  private closed = false;
  private run = 0;
  private copyWrites: Promise<unknown> = Promise.resolve();
  private readonly listeners = new Set<() => void>();
  private snapshot: SessionSnapshot = { doc: null, status: "saved", load: { kind: "loading" } };

  constructor(userId: string, deps: SessionDeps) {
    this.userId = userId;
    this.deps = {
      log: (message, error) => console.error(message, error),
      now: nowTimestamp,
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      ...deps,
    };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): SessionSnapshot => this.snapshot;

  /**
   * Shows this device's copy at once, then brings in the remote document. Starting again after
   * `close` abandons the earlier start: its answers are no longer shown.
   */
  async start(): Promise<void> {
    this.closed = false;
    const run = ++this.run;
    const copy = await this.deps.store.loadSyncedCopy(this.userId);
    if (this.stale(run)) return;
    if (copy && this.doc === null) {
      this.doc = copy.state;
      this.lastUpdated = copy.lastUpdated;
      this.unconfirmed = copy.unconfirmed;
      this.load = { kind: "ready" };
      this.status = copy.unconfirmed ? "offline" : "saved";
      this.publish();
    }
    await this.firstLoad(run);
  }

  private stale(run: number): boolean {
    return this.closed || run !== this.run;
  }

  /** Runs the first-sync step and the first read; with unsent changes, sends them first. */
  private async firstLoad(run: number): Promise<void> {
    try {
      await this.deps.migrate(this.userId);
      if (this.stale(run)) return;
      if (this.unconfirmed) await this.send();
      if (this.stale(run)) return;
      const changesBefore = this.changes;
      const remote = await this.deps.read(this.userId);
      if (this.stale(run)) return;
      if (
        this.doc === null ||
        (changesBefore === this.changes && !this.unconfirmed && this.load.kind === "ready")
      ) {
        this.take(remote, "always");
      } else {
        this.take(remote, "if-newer");
      }
      this.load = { kind: "ready" };
      this.publish();
    } catch (error) {
      if (this.stale(run)) return;
      if (this.doc === null) {
        this.load = { kind: "failed", message: messageOf(error) };
        this.publish();
      }
    }
  }

  /** Tries the first load again after it failed. */
  retryLoad(): void {
    if (this.load.kind !== "failed") return;
    this.load = { kind: "loading" };
    this.publish();
    void this.firstLoad(this.run);
  }

  /** Applies a change to the latest document, shows it, keeps it on this device and sends it. */
  update(change: (doc: AppState) => AppState): void {
    if (this.doc === null) return;
    this.replaceWithOwn(change(this.doc));
  }

  /** Replaces the document by one of this device's (a reset, a finished onboarding). */
  replaceWithOwn(doc: AppState): void {
    this.doc = doc;
    this.changes += 1;
    // Set before anything is sent, so a read that returns the row as it was is not taken.
    this.lastUpdated = this.deps.now();
    this.unconfirmed = true;
    this.dirty = true;
    this.publish();
    void this.send();
  }

  /** The window gained focus: send what waits, then take a newer remote document. */
  async focus(): Promise<void> {
    if (this.load.kind === "failed") {
      this.retryLoad();
      return;
    }
    if (this.unconfirmed) await this.send();
    if (this.closed || this.reading) return;
    this.reading = true;
    try {
      const remote = await this.deps.read(this.userId);
      if (!this.closed) this.take(remote, "if-newer");
    } catch {
      // A failed focus read changes nothing.
    } finally {
      this.reading = false;
    }
  }

  /** The network came back: send what waits. */
  online(): void {
    if (this.unconfirmed) void this.send();
  }

  /** The document shown now, for turning sync off. */
  current(): AppState | null {
    return this.doc;
  }

  close(): void {
    this.closed = true;
    if (this.retryTimer !== null) this.deps.clearTimer(this.retryTimer);
    this.retryTimer = null;
  }

  private take(remote: RemoteState, rule: "always" | "if-newer"): void {
    if (rule === "if-newer") {
      const newer =
        remote.updatedAt !== null && (this.lastUpdated === null || remote.updatedAt > this.lastUpdated);
      if (!newer) return;
    }
    if (this.unconfirmed && this.doc !== null) {
      // Unsent changes are about to be replaced: keep them where the user can get them back.
      void this.deps.store.addBackup("replaced", this.doc);
    }
    this.doc = remote.state;
    this.lastUpdated = remote.updatedAt;
    this.unconfirmed = false;
    this.dirty = false;
    this.failures = 0;
    this.cancelRetry();
    if (!this.sending) this.status = "saved";
    this.saveCopy();
    this.publish();
  }

  /** Sends the newest document, one write at a time, until nothing newer waits. */
  private async send(): Promise<void> {
    if (this.sending || this.closed || this.doc === null) return;
    this.sending = true;
    this.cancelRetry();
    this.status = "saving";
    this.publish();
    try {
      while (!this.closed && this.unconfirmed && this.doc !== null) {
        this.dirty = false;
        const doc: AppState = this.doc;
        // Each attempt carries its own time: the row's time then says when it was last written.
        const stamp = this.deps.now();
        this.lastUpdated = stamp;
        this.saveCopy();
        await this.copyWrites;
        try {
          await this.deps.write(this.userId, doc, stamp);
        } catch (error) {
          this.deps.log("Failed to save to Supabase:", error);
          if (this.closed) return;
          this.failures += 1;
          this.status = "offline";
          this.scheduleRetry();
          return;
        }
        this.failures = 0;
        if (!this.dirty && this.doc === doc) {
          this.unconfirmed = false;
          this.saveCopy();
        }
      }
      if (!this.closed && !this.unconfirmed) this.status = "saved";
    } finally {
      this.sending = false;
      if (!this.closed) this.publish();
    }
  }

  private scheduleRetry(): void {
    this.cancelRetry();
    const pause = Math.min(FIRST_RETRY_MS * 2 ** (this.failures - 1), LONGEST_RETRY_MS);
    this.retryTimer = this.deps.setTimer(() => {
      this.retryTimer = null;
      void this.send();
    }, pause);
  }

  private cancelRetry(): void {
    if (this.retryTimer === null) return;
    this.deps.clearTimer(this.retryTimer);
    this.retryTimer = null;
  }

  private saveCopy(): void {
    if (this.doc === null) return;
    const copy = {
      userId: this.userId,
      state: this.doc,
      lastUpdated: this.lastUpdated,
      unconfirmed: this.unconfirmed,
    };
    this.copyWrites = this.copyWrites.then(() => this.deps.store.saveSyncedCopy(copy));
  }

  private publish(): void {
    this.snapshot = { doc: this.doc, status: this.status, load: this.load };
    for (const listener of this.listeners) listener();
  }
}
