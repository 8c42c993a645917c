import type { Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { oneTaskDocument } from "../fixtures/documents";
import { baseUrl, openPage, setUpBrowser } from "./harness";
import {
  startFakeIdentityProvider,
  startSyncService,
  type FakeIdentityProvider,
  type SyncService,
} from "./syncService";

// Google sign-in leaves the page and comes back through the service's redirect: here the service
// signs in at the fake provider its own tests use, which approves at once or refuses as a user who
// cancels does.

setUpBrowser();

let provider: FakeIdentityProvider;
let service: SyncService;
beforeAll(async () => {
  provider = await startFakeIdentityProvider();
  service = await startSyncService([baseUrl()], {
    google: { provider: provider.settings, returnTo: [`${baseUrl()}/**`] },
  });
});
afterEach(async () => {
  await provider.setApproving(true);
});
afterAll(async () => {
  await service?.dispose();
  await provider?.dispose();
});

const SESSION_KEY = "sb-127-auth-token";

const withTask = oneTaskDocument();

/** From local mode: Settings, "Enable sync", then "Continue with Google", which leaves the page. */
async function continueWithGoogle(page: Page) {
  await page
    .getByRole("complementary", { name: "Sidebar" })
    .getByRole("button", { name: "Settings" })
    .click();
  await page.getByRole("region", { name: "Sync" }).getByRole("button", { name: "Enable sync" }).click();
  await page.getByRole("button", { name: "Continue with Google" }).click();
}

const storage = (page: Page) =>
  page.evaluate((key) => {
    const session = localStorage.getItem(key);
    return {
      session: session
        ? (JSON.parse(session) as { access_token: string; user: Record<string, unknown> })
        : null,
      syncEnabled: localStorage.getItem("tavroa_sync_enabled"),
      pending: sessionStorage.getItem("tavroa_oauth_optin_pending"),
    };
  }, SESSION_KEY);

describe("returning from Google sign-in", { timeout: 120_000 }, () => {
  it("with tokens in the address: signs in, completes the opt-in and pushes the local content", async () => {
    const page = await openPage("/app", { storage: { tavroa_state: JSON.stringify(withTask) } });
    await continueWithGoogle(page);

    await page.getByRole("navigation", { name: "Views" }).waitFor();
    const after = await storage(page);
    expect(after.syncEnabled).toBe("1");
    expect(after.pending).toBeNull();
    expect(after.session?.user).toMatchObject({
      email: "ada.lovelace@example.org",
      app_metadata: { provider: "google" },
    });
    // The tokens do not stay in the address.
    expect(page.url()).toMatch(new RegExp(`^${baseUrl()}/app#?$`));

    const userId = after.session!.user.id as string;
    await expect
      .poll(async () => (await service.row(after.session!.access_token, userId))?.state.tasks, {
        timeout: 15_000,
      })
      .toMatchObject([{ title: "Water the plants" }]);
  });

  it("with an error in the address: no session, the e-mail step without a message", async () => {
    await provider.setApproving(false);
    const page = await openPage("/app", { storage: { tavroa_state: JSON.stringify(withTask) } });
    await continueWithGoogle(page);

    await page.waitForURL(/error=access_denied/);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    const gate = page.getByRole("main");
    await gate.getByRole("textbox", { name: "Email" }).waitFor();
    expect(await gate.getByRole("button", { name: "Continue with Google" }).isEnabled()).toBe(true);
    // Still opting in, so the way back to local mode is there.
    expect(await gate.getByRole("button", { name: "Not now" }).count()).toBe(1);
    expect(await gate.getByText(/denied|approve|error/i).count()).toBe(0);
    expect((await storage(page)).session).toBeNull();
    expect((await storage(page)).syncEnabled).toBeNull();
  });
});
