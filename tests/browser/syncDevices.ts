// What the browser sync tests do on a planner page signed in to the real service: the sign-in
// screen answered with the mailed code, the page's session, and the row it reaches.
import type { Page } from "playwright-core";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import type { SyncService } from "./syncService";

export const SESSION_KEY = "sb-127-auth-token";

/** A document past onboarding, under the name `name`. */
export const named = (name: string, fields: Partial<AppState> = {}): AppState => ({
  ...makeDefaultState(),
  onboarding: { name } as AppState["onboarding"],
  tutorialSeen: true,
  ...fields,
});

/** Answers the sign-in screen with the code the service mails to `email`. */
export async function enterCode(page: Page, service: SyncService, email: string) {
  await page.getByRole("textbox", { name: "Email" }).fill(email);
  await page.getByRole("button", { name: "Send code →" }).click();
  // The code step shows once the service has sent the new code; an address that signed in before
  // (a second device) still has its used code in the mailbox until then.
  const codeField = page.getByRole("textbox", { name: "Code" });
  await codeField.waitFor();
  await codeField.fill(await service.latestCode(email));
  await page.getByRole("button", { name: "Verify →" }).click();
}

/** The session the page keeps. */
export async function sessionOf(page: Page): Promise<{ accessToken: string; userId: string }> {
  const text = await page.evaluate((key) => localStorage.getItem(key), SESSION_KEY);
  const stored = JSON.parse(text!) as { access_token: string; user: { id: string } };
  return { accessToken: stored.access_token, userId: stored.user.id };
}

/** The row of the page's account, as the service holds it. */
export async function rowOf(page: Page, service: SyncService) {
  const { accessToken, userId } = await sessionOf(page);
  return service.row(accessToken, userId);
}

/** What a window getting the focus does: the planner reads the row. */
export const focus = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event("focus")));
