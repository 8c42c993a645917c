import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AppState } from "../../core/types";
import { baseUrl, openPage, setUpBrowser } from "./harness";
import { enterCode, focus, named, rowOf, SESSION_KEY, sessionOf } from "./syncDevices";
import { startSyncService, type SyncService } from "./syncService";

setUpBrowser();

let service: SyncService;
beforeAll(async () => {
  service = await startSyncService([baseUrl()]);
});
afterAll(async () => {
  await service?.dispose();
});

let accounts = 0;
/** A fresh address per sign-in: the service sends one code a minute to an address. */
const newAddress = () => `user${Date.now()}.${++accounts}@example.org`;

const withTask = (title: string) =>
  named("Ada", {
    tasks: [
      { id: "t1", title, status: "todo", done: false, createdAt: "2025-03-05T09:00:00.000Z" },
    ] as AppState["tasks"],
  });

async function openSettings(page: Page) {
  await page
    .getByRole("complementary", { name: "Sidebar" })
    .getByRole("button", { name: "Settings" })
    .click();
  return page.getByRole("region", { name: "Sync" });
}

/** Signs in on the sign-in screen with the code the service mailed. */
const signIn = (page: Page, email: string) => enterCode(page, service, email);

/** Turns sync on from Settings in local mode and waits for the synced planner (or its onboarding). */
async function enableSync(page: Page, email: string, shows: "planner" | "onboarding" = "planner") {
  const card = await openSettings(page);
  await card.getByRole("button", { name: "Enable sync" }).click();
  await signIn(page, email);
  if (shows === "planner") await page.getByRole("navigation", { name: "Views" }).waitFor();
  else await page.getByRole("button", { name: "Let's go →" }).waitFor();
}

const session = sessionOf;
const row = (page: Page) => rowOf(page, service);

async function waitForRow(page: Page, check: (state: Record<string, unknown>) => boolean) {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    const current = await row(page);
    if (current && check(current.state)) return current;
    await new Promise((wake) => setTimeout(wake, 100));
  }
  throw new Error(`the row never matched; last: ${JSON.stringify(await row(page))}`);
}

const thoughtsSwitch = (page: Page) =>
  page.getByRole("region", { name: "Features" }).getByRole("switch", { name: "Thoughts" });

// Each flow signs in through the real service, on a shared and busy machine: allow for it.
describe("sync against the real service", { timeout: 150_000 }, () => {
  it("turning sync on pushes the local content once and shows it in synced mode", async () => {
    const page = await openPage("/app", {
      storage: { tavroa_state: JSON.stringify(withTask("Water the plants")) },
    });
    await enableSync(page, newAddress());
    const pushed = await waitForRow(page, (state) => Array.isArray(state.tasks) && state.tasks.length === 1);
    expect((pushed.state.tasks as { title: string }[])[0].title).toBe("Water the plants");
    expect(
      await page.evaluate(() => [
        localStorage.getItem("tavroa_migrated"),
        localStorage.getItem("tavroa_sync_enabled"),
      ]),
    ).toEqual(["1", "1"]);
    const card = await openSettings(page);
    await card.getByText("Sync is on").waitFor();
    await card.getByRole("status").getByText("All changes saved to your account.").waitFor();
  });

  it("two devices see each other's changes on focus, and a reset reaches the other as onboarding", async () => {
    const email = newAddress();
    const a = await openPage("/app", { storage: { tavroa_state: JSON.stringify(named("Ada")) } });
    await enableSync(a, email);
    const b = await openPage("/app", {
      storage: { tavroa_state: JSON.stringify(named("Other")), tavroa_migrated: "1" },
    });
    await enableSync(b, email);

    await openSettings(a);
    await openSettings(b);
    expect(await thoughtsSwitch(b).getAttribute("aria-checked")).toBe("false");
    await thoughtsSwitch(a).click();
    await waitForRow(a, (state) => state.thoughtsEnabled === true);
    await focus(b);
    await expect.poll(() => thoughtsSwitch(b).getAttribute("aria-checked")).toBe("true");
    const before = (await row(b))!.updated_at;
    await focus(b); // nothing newer: nothing changes, nothing is written
    await new Promise((wake) => setTimeout(wake, 300));
    expect((await row(b))!.updated_at).toBe(before);
    expect(await thoughtsSwitch(b).getAttribute("aria-checked")).toBe("true");

    await a.getByRole("button", { name: "Reset all data" }).click();
    await waitForRow(a, (state) => state.onboarding === null);
    await focus(b);
    await b.getByRole("button", { name: "Let's go →" }).waitFor();
  });

  it("signing out clears the device, and another account then gets nothing pushed", async () => {
    const page = await openPage("/app", {
      storage: { tavroa_state: JSON.stringify(withTask("First account's task")) },
    });
    await enableSync(page, newAddress());
    await waitForRow(page, (state) => Array.isArray(state.tasks) && state.tasks.length === 1);
    const card = await openSettings(page);
    await card.getByRole("button", { name: "Sign out" }).click();
    await card.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Let's go →" }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem("tavroa_sync_enabled"))).toBeNull();

    await page.getByRole("textbox").first().fill("New user");
    await page.getByRole("button", { name: "Let's go →" }).click();
    await page.getByRole("button", { name: "Close tutorial" }).click();
    // The second account has no row: this device already ran its first sync.
    await enableSync(page, newAddress(), "onboarding");
    expect(await row(page)).toBeNull();
  });

  it("brings back the sign-in screen, without Not now, when the service refuses the session's refresh", async () => {
    const expired = {
      access_token: "expired",
      token_type: "bearer",
      expires_in: 3600,
      expires_at: 1_000_000_000,
      refresh_token: "refused-refresh-token",
      user: { id: "00000000-0000-4000-8000-000000000000" },
    };
    const page = await openPage("/app", {
      storage: { [SESSION_KEY]: JSON.stringify(expired), tavroa_sync_enabled: "1", tavroa_migrated: "1" },
    });
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(await page.getByRole("button", { name: "Not now" }).count()).toBe(0);
    expect(await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY)).toBeNull();
  });

  it("an undo brings back this device's deletion without losing what another device added meanwhile", async () => {
    const email = newAddress();
    const tasks = ["Pay rent", "Write report"].map((title, i) => ({
      id: `t${i}`,
      title,
      status: "todo",
      done: false,
      createdAt: "2025-03-05T09:00:00.000Z",
    })) as AppState["tasks"];
    const a = await openPage("/app", { storage: { tavroa_state: JSON.stringify(named("Ada", { tasks })) } });
    await enableSync(a, email);
    const b = await openPage("/app", {
      storage: { tavroa_state: JSON.stringify(named("Other")), tavroa_migrated: "1" },
    });
    await enableSync(b, email);
    const titles = (state: Record<string, unknown>) =>
      (state.tasks as { title: string }[]).map((task) => task.title).sort();

    await a.getByRole("button", { name: /^Edit Pay rent/ }).click();
    await a.getByRole("button", { name: "Delete", exact: true }).click();
    await a.getByRole("button", { name: "Yes, delete" }).click();
    await waitForRow(a, (state) => titles(state).join() === "Write report");

    await focus(b);
    const capture = b.getByRole("textbox", { name: "Capture to Inbox" });
    await capture.fill("Buy milk");
    await capture.press("Enter");
    await waitForRow(b, (state) => titles(state).join() === "Buy milk,Write report");

    // The undo is a change of its own: the deleted task comes back, the other device's stays.
    await a.getByRole("heading", { level: 1 }).click();
    await a.keyboard.press("Control+z");
    await waitForRow(a, (state) => titles(state).join() === "Buy milk,Pay rent,Write report");
    await focus(a);
    await focus(b);
    for (const page of [a, b])
      await page.getByRole("region", { name: "Inbox" }).getByText("Pay rent", { exact: true }).waitFor();
    await a.getByRole("region", { name: "Inbox" }).getByText("Buy milk", { exact: true }).waitFor();
  });

  it("keeps changes made while the service is down, across a reload, and sends them when it is back", async () => {
    const page = await openPage("/app", { storage: { tavroa_state: JSON.stringify(named("Ada")) } });
    await enableSync(page, newAddress());
    await waitForRow(page, (state) => state.thoughtsEnabled === false);
    const { accessToken, userId } = await session(page);
    await openSettings(page);

    await service.stop();
    await thoughtsSwitch(page).click();
    const status = page.getByRole("region", { name: "Sync" }).getByRole("status");
    await status.getByText(/kept on this device/).waitFor();

    await page.reload();
    await openSettings(page);
    expect(await thoughtsSwitch(page).getAttribute("aria-checked")).toBe("true");

    await service.restart();
    await focus(page);
    await status.getByText("All changes saved to your account.").waitFor();
    expect((await service.row(accessToken, userId))!.state.thoughtsEnabled).toBe(true);
  });
});
