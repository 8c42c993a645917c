import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { makeDefaultState } from "../core/state";
import { memoryDeviceStore } from "../tests/fixtures/memoryDeviceStore";
import type { AppState } from "../core/types";
import type { RemoteState } from "./remoteState";
import type { SessionDeps } from "./syncSession";
import { SyncedRoot } from "./SyncedRoot";

configure({ asyncUtilTimeout: 5000 });

const named = (name: string, fields: Partial<AppState> = {}): AppState => ({
  ...makeDefaultState(),
  onboarding: { name } as AppState["onboarding"],
  tutorialSeen: true,
  ...fields,
});

/**
 * The service and this device in memory: reads and writes answer from `remote` (or fail while
 * told to), the clock ticks a second per reading, and retry timers wait until the test runs them.
 */
function world(row: { state: AppState; updatedAt: string } | null) {
  const remote = { row, failReads: false, failWrites: false };
  const pauses: number[] = [];
  const timers: (() => void)[] = [];
  const { store, backups } = memoryDeviceStore();
  let second = 0;
  const log = vi.fn();
  const deps = (): SessionDeps => ({
    store,
    migrate: async () => {},
    read: async (): Promise<RemoteState> => {
      await Promise.resolve();
      if (remote.failReads) throw new Error("Failed to fetch");
      return remote.row ?? { state: makeDefaultState(), updatedAt: null };
    },
    write: async (_userId, state, updatedAt) => {
      await Promise.resolve();
      if (remote.failWrites) throw new Error("Failed to fetch");
      remote.row = { state, updatedAt };
    },
    log,
    now: () => `2025-03-04T09:00:${String(++second).padStart(2, "0")}.000Z`,
    setTimer: (run, ms) => {
      pauses.push(ms);
      timers.push(run);
    },
    clearTimer: () => {},
  });
  return {
    remote,
    pauses,
    backups,
    log,
    deps,
    /** Lets the pending retry go, as the time passing would. */
    retry: () => act(() => timers.splice(0).forEach((run) => run())),
  };
}

function renderRoot(deps: () => SessionDeps) {
  return render(<SyncedRoot userId="u1" sessionDeps={deps} onDisableSync={vi.fn()} onSignOut={vi.fn()} />);
}

async function openSettings() {
  await userEvent.click(
    within(await screen.findByRole("complementary", { name: "Sidebar" })).getByRole("button", {
      name: "Settings",
    }),
  );
  // The view is loaded on demand.
  await screen.findByRole("region", { name: "Sync" });
  return {
    status: () => within(screen.getByRole("region", { name: "Sync" })).getByRole("status"),
    thoughts: () =>
      within(screen.getByRole("region", { name: "Features" })).getByRole("switch", { name: "Thoughts" }),
  };
}

describe("SyncedRoot", { timeout: 20_000 }, () => {
  it('offers "Try again" when the first read fails with nothing on this device, and loads on it', async () => {
    const w = world({ state: named("Ada"), updatedAt: "2025-03-04T08:00:00.000Z" });
    w.remote.failReads = true;
    renderRoot(w.deps);
    expect(
      await screen.findByRole("heading", { name: "Your synced data could not be loaded" }),
    ).toBeVisible();
    expect(screen.getByText(/Failed to fetch/)).toBeVisible();

    w.remote.failReads = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("navigation", { name: "Views" })).toBeVisible();
  });

  it("says when changes wait on this device, retries with a growing pause, and says when they are saved", async () => {
    const w = world({ state: named("Ada"), updatedAt: "2025-03-04T08:00:00.000Z" });
    renderRoot(w.deps);
    const settings = await openSettings();
    expect(settings.status()).toHaveTextContent("All changes saved to your account.");

    w.remote.failWrites = true;
    await userEvent.click(settings.thoughts());
    await waitFor(() => expect(settings.status()).toHaveTextContent(/kept on this device/));
    expect(settings.thoughts()).toBeChecked();
    expect(w.log).toHaveBeenCalledWith("Failed to save to Supabase:", expect.any(Error));

    for (let attempt = 2; attempt <= 8; attempt++) {
      w.retry();
      await waitFor(() => expect(w.pauses).toHaveLength(attempt));
    }
    // Doubling from a second, never more than a minute apart.
    expect(w.pauses).toEqual([1_000, 2_000, 4_000, 8_000, 16_000, 32_000, 60_000, 60_000]);
    expect(settings.status()).toHaveTextContent(/kept on this device/);

    w.remote.failWrites = false;
    w.retry();
    await waitFor(() => expect(settings.status()).toHaveTextContent("All changes saved to your account."));
    expect(w.remote.row?.state.thoughtsEnabled).toBe(true);
  });

  it("on focus shows a newer document from another device and keeps the unsent one it replaces", async () => {
    const w = world({ state: named("Ada"), updatedAt: "2025-03-04T08:00:00.000Z" });
    renderRoot(w.deps);
    const settings = await openSettings();
    w.remote.failWrites = true;
    await userEvent.click(settings.thoughts());
    await waitFor(() => expect(settings.status()).toHaveTextContent(/kept on this device/));

    w.remote.row = {
      state: named("Ada", { deepWorkEnabled: true }),
      updatedAt: "2025-03-04T10:00:00.000Z",
    };
    fireEvent.focus(window);
    await waitFor(() => expect(settings.thoughts()).not.toBeChecked());
    expect(screen.getByRole("switch", { name: "Deep Work" })).toBeChecked();
    expect(w.backups.map((doc) => doc.thoughtsEnabled)).toEqual([true]);
    expect(settings.status()).toHaveTextContent("All changes saved to your account.");
  });
});
