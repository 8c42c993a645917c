import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

function storedDocument(page: Page): Promise<AppState> {
  return storedState<AppState>(page);
}

async function openApp(gtdEnabled: boolean): Promise<Page> {
  // The compact form is chosen in the settings; quick capture still shows the long form.
  const doc: AppState = {
    ...makeDefaultState(),
    onboarding: { name: "Sam" },
    tutorialSeen: true,
    gtdEnabled,
    taskFormStyle: "compact",
  };
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("navigation", { name: "Views" }).waitFor();
  return page;
}

const dialog = (page: Page) => page.getByRole("dialog", { name: "Quick capture" });

describe("quick capture", () => {
  it.each([
    { gtdEnabled: true, starts: "Inbox", stored: undefined },
    { gtdEnabled: false, starts: "Someday", stored: "someday" },
  ])("captures a task with the Inbox $gtdEnabled", async ({ gtdEnabled, starts, stored }) => {
    const page = await openApp(gtdEnabled);
    await page.keyboard.press("Control+k");
    await dialog(page).waitFor();
    const when = dialog(page).getByRole("group", { name: "When" });
    expect(await when.getByRole("button", { name: starts }).getAttribute("aria-pressed")).toBe("true");
    expect(await when.getByRole("button", { name: "Inbox" }).count()).toBe(gtdEnabled ? 1 : 0);
    await dialog(page).getByText("Notes", { exact: true }).waitFor();

    await page.keyboard.type("Half a thought");
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    await page.keyboard.press("Control+k");
    expect(await dialog(page).getByRole("textbox", { name: "Task title" }).inputValue()).toBe("");

    await page.keyboard.type("Renew passport");
    await page.keyboard.press("Enter");
    await dialog(page).waitFor({ state: "detached" });
    const tasks = (await storedDocument(page)).tasks;
    expect(tasks).toHaveLength(1);
    expect(tasks[0]).toMatchObject({ title: "Renew passport", status: "todo", done: false });
    expect(tasks[0].scheduledFor).toBe(stored);
  });
});
