import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSyncService, type SyncService } from "../browser/syncService";
import { oneTaskDocument } from "../fixtures/documents";
import { setUpDesktop, temporaryDirectory, waitFor, type DesktopWindow, type ElementRef } from "./harness";

// The real window against a real vantress-sync on the loopback address the planner is built for
// (./dev builds it against http://127.0.0.1:54321 with the development key).

const desktop = setUpDesktop();

let service: SyncService;
beforeAll(async () => {
  service = await startSyncService([]);
});
afterAll(async () => {
  await service?.dispose();
});

const SESSION_KEY = "sb-127-auth-token";

const withTask = JSON.stringify(oneTaskDocument());

function byXPath(window: DesktopWindow, xpath: string): Promise<ElementRef> {
  return window.command<ElementRef>("POST", "/element", { using: "xpath", value: xpath });
}

const present = async (window: DesktopWindow, xpath: string) =>
  (await window.command<ElementRef[]>("POST", "/elements", { using: "xpath", value: xpath })).length > 0;

async function click(window: DesktopWindow, xpath: string): Promise<void> {
  await window.click(await waitFor(xpath, () => byXPath(window, xpath)));
}

/** Types into a field with real key events, as the user does. */
async function type(window: DesktopWindow, xpath: string, text: string): Promise<void> {
  const field = await waitFor(xpath, () => byXPath(window, xpath));
  await window.command("POST", `/element/${Object.values(field)[0]}/value`, { text });
}

const button = (name: string) => `//button[normalize-space()='${name}']`;
const sidebarSettings = "//nav[@aria-label='Views']/ancestor::aside//button[normalize-space()='Settings']";
const thoughtsSwitch = "//button[@role='switch'][@aria-label='Thoughts']";

async function openSettings(window: DesktopWindow): Promise<void> {
  await click(window, sidebarSettings);
  await waitFor("the Settings view", async () =>
    (await window.execute<string | null>("return document.querySelector('h1')?.textContent ?? null;")) ===
    "Settings"
      ? true
      : undefined,
  );
}

async function storedSession(window: DesktopWindow): Promise<{ accessToken: string; userId: string }> {
  const text = await window.execute<string | null>("return localStorage.getItem(arguments[0]);", SESSION_KEY);
  if (!text) throw new Error("no stored session");
  const stored = JSON.parse(text) as { access_token: string; user: { id: string } };
  return { accessToken: stored.access_token, userId: stored.user.id };
}

describe("sync in the real window", () => {
  it("signs in with an e-mail code, sends changes to the service, and is still signed in after a restart", async () => {
    const dataHome = temporaryDirectory();
    const first = await desktop.openWindow({ dataHome });
    await first.execute(`localStorage.setItem("tavroa_state", arguments[0]); location.reload();`, withTask);
    await first.waitForLoad();
    await waitFor("the frame", () => byXPath(first, "//nav[@aria-label='Views']"));

    await openSettings(first);
    if (!(await present(first, button("Enable sync"))))
      throw new Error(
        "build/vantress has no sync service: build it with ./dev (SUPABASE_URL, SUPABASE_ANON_KEY)",
      );
    await click(first, button("Enable sync"));

    // The e-mail step, without Google inside the shell.
    await waitFor("the sign-in screen", () => byXPath(first, "//h1[normalize-space()='Sign in']"));
    expect(await present(first, button("Continue with Google"))).toBe(false);
    expect(await present(first, "//*[normalize-space()='or use email']")).toBe(false);

    const email = `desktop${Date.now()}@example.org`;
    await type(first, "//input[@aria-label='Email']", email);
    await click(first, button("Send code →"));
    await waitFor("the code step", () => byXPath(first, "//input[@aria-label='Code']"));
    await type(first, "//input[@aria-label='Code']", await service.latestCode(email));
    await click(first, button("Verify →"));

    // Synced mode: the local content was pushed on the first sync and is shown.
    await waitFor("the synced planner", () => byXPath(first, "//nav[@aria-label='Views']"));
    const { accessToken, userId } = await storedSession(first);
    const pushed = await waitFor(
      "the pushed row",
      async () => (await service.row(accessToken, userId)) ?? undefined,
    );
    expect((pushed.state.tasks as { title: string }[]).map((task) => task.title)).toEqual([
      "Water the plants",
    ]);

    await openSettings(first);
    await waitFor("Sync is on", () => byXPath(first, "//*[normalize-space()='Sync is on']"));
    await click(first, thoughtsSwitch);
    await waitFor("the change in the service's row", async () =>
      (await service.row(accessToken, userId))?.state.thoughtsEnabled === true ? true : undefined,
    );
    await waitFor("the saved status", () =>
      byXPath(first, "//*[@role='status'][normalize-space()='All changes saved to your account.']"),
    );
    await first.close();

    const second = await desktop.openWindow({ dataHome });
    // No sign-in screen: the stored session is picked up and the synced planner opens.
    await waitFor("the synced planner after a restart", () => byXPath(second, "//nav[@aria-label='Views']"));
    expect(await present(second, "//h1[normalize-space()='Sign in']")).toBe(false);
    expect((await storedSession(second)).userId).toBe(userId);
    await openSettings(second);
    await waitFor("Sync is on", () => byXPath(second, "//*[normalize-space()='Sync is on']"));
    expect(
      await second.execute<string>(
        "return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.getAttribute('aria-checked');",
        thoughtsSwitch,
      ),
    ).toBe("true");
  });
});
