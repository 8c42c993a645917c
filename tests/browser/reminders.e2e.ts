import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

// Thursday 17 December 2026, 09:00 in London.
const NOW = "2026-12-17T09:00:00";

const bank: Task = {
  id: "bank",
  title: "Call the bank",
  status: "todo",
  done: false,
  urgency: "low",
  importance: "low",
  scheduledFor: "2026-12-17",
  time: { at: "09:30", zone: "Europe/London" },
  reminder: { kind: "before", minutes: 10 },
  createdAt: "2026-12-01T09:00:00.000Z",
};

async function open(): Promise<Page> {
  const doc: AppState = {
    ...makeDefaultState(),
    onboarding: { name: "Sam" },
    tutorialSeen: true,
    tasks: [bank],
  };
  const page = await openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(doc) } });
  await page.getByRole("navigation", { name: "Views" }).waitFor();
  return page;
}

const storedBank = async (page: Page) =>
  (await storedState<AppState>(page)).tasks.find((t) => t.id === "bank");

describe("a reminder in the browser", () => {
  it("is a browser notification once switched on and allowed; clicking it opens the task", async () => {
    const page = await open();
    await page.context().grantPermissions(["notifications"]);
    // Keeps each notification the page creates, so the test can read and click it.
    await page.evaluate(() => {
      const Real = window.Notification;
      const shown: Notification[] = [];
      (window as unknown as { shownNotifications: Notification[] }).shownNotifications = shown;
      class Recorded extends Real {
        constructor(title: string, options?: NotificationOptions) {
          super(title, options);
          shown.push(this);
        }
      }
      window.Notification = Recorded as typeof Notification;
    });
    await page.getByRole("button", { name: "Settings" }).click();
    const toggle = page.getByRole("switch", { name: "Browser notifications" });
    await toggle.click();
    await expect.poll(() => toggle.getAttribute("aria-checked")).toBe("true");

    await page.clock.runFor("20:00");
    const shown = () =>
      page.evaluate(() =>
        (window as unknown as { shownNotifications: Notification[] }).shownNotifications.map((n) => [
          n.title,
          n.body,
        ]),
      );
    await expect.poll(shown).toEqual([["Call the bank", "Thu 17 Dec at 09:30"]]);
    await expect.poll(async () => (await storedBank(page))?.remindedFor).toBe("2026-12-17T09:20:00.000Z");
    // Shown in the browser, so not again inside the page.
    expect(await page.getByRole("alert", { name: "Call the bank" }).count()).toBe(0);

    await page.evaluate(() =>
      (window as unknown as { shownNotifications: Notification[] }).shownNotifications[0].onclick?.(
        new Event("click"),
      ),
    );
    // It opens where the task is listed (Home, for today), its card unfolded.
    await page.getByRole("button", { name: "Collapse Call the bank" }).waitFor();
  });

  it("without the switch, shows in the page with Done and In 10 minutes", async () => {
    const page = await open();
    await page.clock.runFor("20:00");
    const notice = page.getByRole("alert", { name: "Call the bank" });
    await notice.getByRole("button", { name: "In 10 minutes" }).click();
    // Ten minutes from the moment it was put off.
    await expect.poll(async () => (await storedBank(page))?.snoozedUntil).toMatch(/^2026-12-17T09:30:/);
    await page.clock.runFor("10:00");
    await page.getByRole("alert", { name: "Call the bank" }).getByRole("button", { name: "Done" }).click();
    await expect.poll(async () => (await storedBank(page))?.status).toBe("done");
  });
});
