import { describe, expect, it, vi } from "vitest";
import { makeDefaultState } from "../core/state";
import type { AppState } from "../core/types";
import { memoryDeviceStore } from "../tests/fixtures/memoryDeviceStore";
import type { SyncedCopy } from "./deviceStore";
import { SyncSession, type SessionDeps } from "./syncSession";

const USER = "u1";

const doc = (name: string): AppState => ({
  ...makeDefaultState(),
  onboarding: { name } as AppState["onboarding"],
});
const nameOf = (state: AppState | null | undefined) => state?.onboarding?.name;

/** The remote row and this device's store, in memory, with a clock that ticks a second per reading. */
function world(
  options: { row?: { state: AppState; updatedAt: string } | null; copy?: SyncedCopy | null } = {},
) {
  let row = options.row ?? null;
  const { store, backups, copy } = memoryDeviceStore(options.copy ?? null);
  let second = 0;
  const remote = { failWrites: false, failReads: false, writes: 0, inFlight: 0, mostInFlight: 0 };
  const timers: (() => void)[] = [];
  const log = vi.fn();
  const deps: SessionDeps = {
    store,
    migrate: async () => {},
    read: async () => {
      await Promise.resolve();
      if (remote.failReads) throw new Error("Failed to fetch");
      return row
        ? { state: row.state, updatedAt: row.updatedAt }
        : { state: makeDefaultState(), updatedAt: null };
    },
    write: async (_user, state, updatedAt) => {
      remote.writes += 1;
      remote.inFlight += 1;
      remote.mostInFlight = Math.max(remote.mostInFlight, remote.inFlight);
      await new Promise((wake) => setTimeout(wake, 1));
      remote.inFlight -= 1;
      if (remote.failWrites) throw new Error("Failed to fetch");
      row = { state, updatedAt };
    },
    log,
    now: () => `2025-03-04T09:00:${String(++second).padStart(2, "0")}.000Z`,
    setTimer: (run) => timers.push(run),
    clearTimer: () => {},
  };
  return {
    deps,
    remote,
    log,
    backups,
    row: () => row,
    setRow: (next: typeof row) => (row = next),
    copy,
    /** Fires the pending retry timers, as time passing would. */
    runTimers: () => timers.splice(0).forEach((run) => run()),
  };
}

const settle = () => new Promise((wake) => setTimeout(wake, 20));

describe("SyncSession", () => {
  it("shows the copy of the same user at once and then a newer remote document", async () => {
    const w = world({
      copy: { userId: USER, state: doc("Copy"), lastUpdated: "2025-03-04T08:00:00.000Z", unconfirmed: false },
      row: { state: doc("Remote"), updatedAt: "2025-03-04T08:30:00.000Z" },
    });
    const session = new SyncSession(USER, w.deps);
    const seen: (string | undefined)[] = [];
    session.subscribe(() => seen.push(nameOf(session.getSnapshot().doc)));
    await session.start();
    expect(seen[0]).toBe("Copy");
    expect(nameOf(session.getSnapshot().doc)).toBe("Remote");
    expect(w.copy()).toMatchObject({ lastUpdated: "2025-03-04T08:30:00.000Z", unconfirmed: false });
  });

  it("sends a copy with unsent changes before reading, so the row ends with them", async () => {
    const w = world({
      copy: {
        userId: USER,
        state: doc("Offline edit"),
        lastUpdated: "2025-03-04T08:00:00.000Z",
        unconfirmed: true,
      },
      row: { state: doc("Old"), updatedAt: "2025-03-04T07:00:00.000Z" },
    });
    const session = new SyncSession(USER, w.deps);
    await session.start();
    expect(nameOf(w.row()?.state)).toBe("Offline edit");
    expect(nameOf(session.getSnapshot().doc)).toBe("Offline edit");
    expect(session.getSnapshot().status).toBe("saved");
    expect(w.copy()?.unconfirmed).toBe(false);
  });

  it("logs a failed write, keeps the change on the device and retries until it lands", async () => {
    const w = world({ row: { state: doc("A"), updatedAt: "2025-03-04T08:00:00.000Z" } });
    const session = new SyncSession(USER, w.deps);
    await session.start();
    w.remote.failWrites = true;
    session.update((state) => ({ ...state, onboarding: { name: "B" } as AppState["onboarding"] }));
    await settle();
    expect(w.log).toHaveBeenCalledWith("Failed to save to Supabase:", expect.any(Error));
    expect(session.getSnapshot().status).toBe("offline");
    expect(w.copy()).toMatchObject({ unconfirmed: true });
    expect(nameOf(w.copy()?.state)).toBe("B");

    w.runTimers(); // still failing: another pause
    await settle();
    expect(w.remote.writes).toBe(2);
    w.remote.failWrites = false;
    w.runTimers();
    await settle();
    expect(nameOf(w.row()?.state)).toBe("B");
    expect(session.getSnapshot().status).toBe("saved");
    expect(w.copy()?.unconfirmed).toBe(false);
  });

  it("sends one write at a time and ends with the last of quick changes", async () => {
    const w = world({ row: { state: doc("A"), updatedAt: "2025-03-04T08:00:00.000Z" } });
    const session = new SyncSession(USER, w.deps);
    await session.start();
    for (const name of ["B", "C", "D"]) {
      session.update((state) => ({ ...state, onboarding: { name } as AppState["onboarding"] }));
    }
    // Three writes in a row: wait for the last to land rather than for a fixed time.
    await vi.waitFor(() => expect(nameOf(w.row()?.state)).toBe("D"), { timeout: 5_000 });
    expect(w.remote.mostInFlight).toBe(1);
    expect(w.row()?.updatedAt).toBe(w.copy()?.lastUpdated);
  });

  it("on focus takes only a remote document newer than its own last time, keeping unsent changes it replaces", async () => {
    const w = world({ row: { state: doc("A"), updatedAt: "2025-03-04T08:00:00.000Z" } });
    const session = new SyncSession(USER, w.deps);
    await session.start();

    await session.focus(); // same time: nothing changes
    expect(nameOf(session.getSnapshot().doc)).toBe("A");
    w.setRow({ state: doc("Older"), updatedAt: "2025-03-04T07:59:59.999Z" });
    await session.focus();
    expect(nameOf(session.getSnapshot().doc)).toBe("A");

    w.remote.failWrites = true;
    session.update((state) => ({ ...state, onboarding: { name: "Mine" } as AppState["onboarding"] }));
    await settle();
    // Another device writes later than this one's attempt while this device cannot write.
    w.setRow({ state: doc("Theirs"), updatedAt: "2025-03-04T10:00:00.000Z" });
    await session.focus();
    expect(nameOf(session.getSnapshot().doc)).toBe("Theirs");
    expect(w.backups.map(nameOf)).toEqual(["Mine"]);
    expect(w.copy()).toMatchObject({ unconfirmed: false, lastUpdated: "2025-03-04T10:00:00.000Z" });
  });

  it("reports a failed first load with nothing to show, and loads on a retry", async () => {
    const w = world({ row: { state: doc("A"), updatedAt: "2025-03-04T08:00:00.000Z" } });
    w.remote.failReads = true;
    const session = new SyncSession(USER, w.deps);
    await session.start();
    expect(session.getSnapshot().load).toEqual({ kind: "failed", message: "Failed to fetch" });
    w.remote.failReads = false;
    session.retryLoad();
    await settle();
    expect(session.getSnapshot().load).toEqual({ kind: "ready" });
    expect(nameOf(session.getSnapshot().doc)).toBe("A");
  });
});
