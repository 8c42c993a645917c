import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { makeDefaultState } from "../core/state";
import type { AppState } from "../core/types";
import { MemoryRow, memoryStore } from "../tests/fixtures/memorySync";
import type { ReplicatorDeps } from "./replicator";
import { SyncedRoot } from "./SyncedRoot";

configure({ asyncUtilTimeout: 5000 });

const named = (name: string, fields: Partial<AppState> = {}): AppState => ({
  ...makeDefaultState(),
  onboarding: { name } as AppState["onboarding"],
  tutorialSeen: true,
  ...fields,
});

/**
 * The service and this device in memory: the row answers compare-and-swap writes (or fails while
 * told to), the clock ticks a second per reading, and retry timers wait until the test runs them.
 */
function world(row: { state: AppState; updatedAt: string } | null) {
  const remote = new MemoryRow();
  if (row) remote.row = { doc: row.state, token: row.updatedAt };
  const net = { name: "device", offline: false };
  const pauses: number[] = [];
  const timers: (() => void)[] = [];
  const { store, backups } = memoryStore();
  let second = 0;
  const log = vi.fn();
  const deps = (): ReplicatorDeps => ({
    store,
    remote: remote.table(net),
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
    net,
    store,
    pauses,
    backups,
    log,
    deps,
    /** Lets the pending retry go, as the time passing would. */
    retry: () => act(() => timers.splice(0).forEach((run) => run())),
  };
}

function renderRoot(w: ReturnType<typeof world>) {
  return render(
    <SyncedRoot
      userId="u1"
      store={w.store}
      replicatorDeps={w.deps}
      onDisableSync={vi.fn()}
      onSignOut={vi.fn()}
    />,
  );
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
  it('offers "Try again" at the first failed read with nothing on this device, with a readable reason, and loads on it', async () => {
    const w = world({ state: named("Ada"), updatedAt: "2025-03-04T08:00:00.000Z" });
    w.remote.down = true;
    renderRoot(w);
    expect(
      await screen.findByRole("heading", { name: "Your synced data could not be loaded" }),
    ).toBeVisible();
    expect(screen.getByRole("alert")).toHaveTextContent(/Reason: Failed to fetch\./);
    expect(screen.getByRole("button", { name: "Try again" })).toHaveFocus();

    w.remote.down = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("navigation", { name: "Views" })).toBeVisible();
  });

  it("says when changes wait on this device, retries with a growing pause, and says when they are saved", async () => {
    const w = world({ state: named("Ada"), updatedAt: "2025-03-04T08:00:00.000Z" });
    renderRoot(w);
    const settings = await openSettings();
    expect(settings.status()).toHaveTextContent("All changes saved to your account.");

    w.net.offline = true;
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

    w.net.offline = false;
    w.retry();
    await waitFor(() => expect(settings.status()).toHaveTextContent("All changes saved to your account."));
    expect(w.remote.row?.doc.thoughtsEnabled).toBe(true);
  });

  it("on focus merges what another device saved with what waits here, keeping both", async () => {
    const w = world({ state: named("Ada"), updatedAt: "2025-03-04T08:00:00.000Z" });
    renderRoot(w);
    const settings = await openSettings();
    w.net.offline = true;
    await userEvent.click(settings.thoughts());
    await waitFor(() => expect(settings.status()).toHaveTextContent(/kept on this device/));

    w.remote.row = { doc: named("Ada", { deepWorkEnabled: true }), token: "2025-03-04T10:00:00.000Z" };
    w.net.offline = false;
    fireEvent.focus(window);
    await waitFor(() => expect(settings.status()).toHaveTextContent("All changes saved to your account."));
    expect(settings.thoughts()).toBeChecked();
    expect(screen.getByRole("switch", { name: "Deep Work" })).toBeChecked();
    expect(w.remote.row).toMatchObject({ doc: { thoughtsEnabled: true, deepWorkEnabled: true } });
    expect(w.backups).toEqual([]);
  });
});
