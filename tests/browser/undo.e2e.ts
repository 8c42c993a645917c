import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T09:00:00.000Z", ...fields };
}

const doc: AppState = {
  ...makeDefaultState(),
  onboarding: { name: "Sam", pace: "full" },
  tutorialSeen: true,
  kanbanEnabled: false,
  tasks: [
    task("Write report", { scheduledFor: "2025-03-05" }),
    task("Pay rent", { scheduledFor: "2025-03-05" }),
    task("Book flights", { scheduledFor: "2025-03-05", status: "done", done: true }),
    task("Call bank", { scheduledFor: "2025-03-05", status: "done", done: true }),
  ],
};

async function openTasks(): Promise<Page> {
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Tasks" }).click();
  await page.getByRole("heading", { name: "Tasks", level: 1 }).waitFor();
  return page;
}

const storedTitles = async (page: Page) => (await storedState<AppState>(page)).tasks.map((t) => t.title);

describe("undo", () => {
  it("brings a deleted task back from the toast, and it is still there after a reload", async () => {
    const page = await openTasks();
    await page.getByRole("button", { name: /^Edit Pay rent/ }).click();
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByRole("button", { name: "Yes, delete" }).click();
    await expect.poll(() => storedTitles(page)).not.toContain("Pay rent");

    const toast = page.getByText("Task deleted —");
    await toast.waitFor();
    await page.getByRole("button", { name: "Undo", exact: true }).click();
    await expect
      .poll(() => storedTitles(page))
      .toEqual(["Write report", "Pay rent", "Book flights", "Call bank"]);
    await toast.waitFor({ state: "detached" });

    await page.reload();
    await page.getByRole("button", { name: /^Edit Pay rent/ }).waitFor();
  });

  it("undoes and redoes Clear completed with the keys, but leaves Ctrl+Z in the search field to the field", async () => {
    const page = await openTasks();
    await page.getByRole("button", { name: "Clear 2 completed" }).click();
    await page.getByRole("button", { name: "Yes, clear" }).click();
    await page.getByText("2 completed tasks cleared —").waitFor();
    await expect.poll(() => storedTitles(page)).toEqual(["Write report", "Pay rent"]);

    const search = page.getByRole("textbox", { name: /Search/ });
    await search.click();
    await page.keyboard.type("rent");
    await page.keyboard.press("Control+z");
    expect(await storedTitles(page)).toEqual(["Write report", "Pay rent"]);

    await page.getByRole("heading", { name: "Tasks", level: 1 }).click();
    await page.keyboard.press("Control+z");
    await expect
      .poll(() => storedTitles(page))
      .toEqual(["Write report", "Pay rent", "Book flights", "Call bank"]);
    await page.keyboard.press("Control+Shift+Z");
    await expect.poll(() => storedTitles(page)).toEqual(["Write report", "Pay rent"]);
    await page.keyboard.press("Control+z");
    await page.keyboard.press("Control+y");
    await expect.poll(() => storedTitles(page)).toEqual(["Write report", "Pay rent"]);
  });
});
