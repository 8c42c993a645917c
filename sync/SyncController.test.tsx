import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Session } from "@supabase/supabase-js";
import { describe, expect, it, vi } from "vitest";
import { makeDefaultState } from "../core/state";
import type { AppState } from "../core/types";
import { memoryStore } from "../tests/fixtures/memorySync";
import { OAUTH_PENDING_KEY, SYNC_ENABLED_KEY } from "./keys";
import { startMode, SyncController } from "./SyncController";
import type { SyncClient } from "./syncClient";

configure({ asyncUtilTimeout: 5000 });

const named = (name: string): AppState => ({
  ...makeDefaultState(),
  onboarding: { name } as AppState["onboarding"],
  tutorialSeen: true,
});

const storage = (entries: Record<string, string>) => ({ getItem: (key: string) => entries[key] ?? null });

/** A client whose user is signed in (or not) and whose row holds `row`; writes succeed. */
function fakeClient(userId: string | null, row: AppState) {
  const session = userId ? ({ user: { id: userId } } as unknown as Session) : null;
  const client = {
    auth: {
      getSession: async () => ({ data: { session }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => {} } } }),
      signInWithOtp: async () => ({ error: null }),
      verifyOtp: async () => ({ error: null }),
      signInWithOAuth: async () => ({ error: null }),
      signOut: async () => ({ error: null }),
    },
    from: () => ({
      select: () => ({
        eq: async () => ({
          data: [{ state: row, updated_at: "2025-03-04T08:00:00.000Z" }],
          error: null,
          status: 200,
        }),
      }),
      update: () => ({
        eq: () => ({ eq: () => ({ select: async () => ({ data: [{}], error: null, status: 200 }) }) }),
      }),
      upsert: () => ({ select: async () => ({ data: [{}], error: null, status: 201 }) }),
    }),
  };
  return () => client as unknown as SyncClient;
}

async function openSettings() {
  await userEvent.click(
    within(await screen.findByRole("complementary", { name: "Sidebar" })).getByRole("button", {
      name: "Settings",
    }),
  );
  // The view is loaded on demand.
  return screen.findByRole("region", { name: "Sync" });
}

describe("startMode", () => {
  it.each([
    [{}, {}, "local"],
    [{ [SYNC_ENABLED_KEY]: "1" }, {}, "synced"],
    [{ [SYNC_ENABLED_KEY]: "1" }, { [OAUTH_PENDING_KEY]: "1" }, "synced"],
    [{}, { [OAUTH_PENDING_KEY]: "1" }, "opting-in"],
    [{ [SYNC_ENABLED_KEY]: "true" }, { [OAUTH_PENDING_KEY]: "yes" }, "local"],
  ])("local %o, session %o → %s", (local, session, mode) => {
    expect(startMode(storage(local), storage(session))).toBe(mode);
  });
});

describe("SyncController", { timeout: 20_000 }, () => {
  it('"Not now" while opting in goes back to local mode with the local document as it was', async () => {
    localStorage.setItem("tavroa_state", JSON.stringify(named("Local Ada")));
    sessionStorage.setItem(OAUTH_PENDING_KEY, "1");
    render(<SyncController available client={fakeClient(null, named("Remote"))} />);

    await userEvent.click(await screen.findByRole("button", { name: "Not now" }));
    expect((await screen.findAllByText(/Local Ada/))[0]).toBeVisible();
    const card = await openSettings();
    expect(within(card).getByText("Sync is off")).toBeVisible();
    expect(sessionStorage.getItem(OAUTH_PENDING_KEY)).toBeNull();
    expect(localStorage.getItem(SYNC_ENABLED_KEY)).toBeNull();
  });

  it("stays in synced mode and says so when this device refuses the document on turning sync off", async () => {
    localStorage.setItem(SYNC_ENABLED_KEY, "1");
    localStorage.setItem("tavroa_migrated", "1");
    const { store } = memoryStore(named("Local"));
    store.writeLocal = vi.fn(async () => ({ ok: false as const, error: new Error("quota") }));
    store.clearSynced = vi.fn(async () => ({ ok: true as const }));
    render(<SyncController available store={store} client={fakeClient("u1", named("Remote Ada"))} />);

    const card = await openSettings();
    await userEvent.click(within(card).getByRole("button", { name: "Turn off" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(/Sync was not turned off/);
    expect(store.writeLocal).toHaveBeenCalledWith(
      expect.objectContaining({ onboarding: { name: "Remote Ada" } }),
    );
    expect(store.clearSynced).not.toHaveBeenCalled();
    expect(within(card).getByText("Sync is on")).toBeVisible();
    expect(localStorage.getItem(SYNC_ENABLED_KEY)).toBe("1");
  });

  it("ignores the sync keys in a build without a sync service", async () => {
    localStorage.setItem(SYNC_ENABLED_KEY, "1");
    localStorage.setItem("tavroa_state", JSON.stringify(named("Ada")));
    const client = vi.fn();
    render(<SyncController available={false} client={client} />);
    const card = await openSettings();
    expect(within(card).getByText(/has no sync service/)).toBeVisible();
    expect(client).not.toHaveBeenCalled();
  });
});
