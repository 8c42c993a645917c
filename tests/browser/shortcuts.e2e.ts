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
    task("Water plants", { scheduledFor: "2025-03-06" }),
  ],
};

async function openPlanner(): Promise<Page> {
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const heading = (page: Page, name: string) => page.getByRole("heading", { name, level: 1 });
const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
const stored = async (page: Page) => (await storedState<AppState>(page)).tasks;

describe("keyboard shortcuts", () => {
  it("lists every shortcut on ?, and goes to each view with g and a letter", async () => {
    const page = await openPlanner();
    await page.keyboard.press("?");
    const sheet = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await sheet.waitFor();
    expect(await sheet.getByRole("rowheader").allTextContents()).toEqual(
      expect.arrayContaining(["n", "?", "g then w", "j / k", "e", "x or Space", "Delete", "Ctrl+Z"]),
    );
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });

    for (const [key, view] of [
      ["t", "Tasks"],
      ["w", "Weekly Chart"],
      ["o", "Objectives"],
      ["c", "Calendar"],
      ["s", "Settings"],
      ["h", undefined],
    ] as const) {
      await page.keyboard.press("g");
      await page.keyboard.press(key);
      if (view) await expect.poll(() => page.title()).toBe(`${view} — Vantress`);
    }
    await expect.poll(() => page.title()).toBe("Home — Vantress");
  });

  it("moves between tasks with j and k, toggles, edits and deletes the focused one, and keeps out of fields", async () => {
    const page = await openPlanner();
    await page.keyboard.press("g");
    await page.keyboard.press("t");
    await heading(page, "Tasks").waitFor();

    await page.keyboard.press("j");
    await page.keyboard.press("j");
    await page.keyboard.press("k");
    expect(await focusedName(page)).toBe("Expand Write report");
    await page.keyboard.press("j");
    expect(await focusedName(page)).toBe("Expand Pay rent");

    await page.keyboard.press("x");
    await expect.poll(async () => (await stored(page))[1]!.status).toBe("done");
    await page.getByRole("button", { name: "Expand Pay rent" }).waitFor({ state: "detached" });
    // The done task has left the list; the focus stays in its place, on the task before it.
    await page.keyboard.press("j");
    expect(await focusedName(page)).toBe("Expand Water plants");
    await page.keyboard.press("k");
    expect(await focusedName(page)).toBe("Expand Write report");
    await page.keyboard.press("Space");
    await expect.poll(async () => (await stored(page))[0]!.status).toBe("done");
    await page.getByRole("button", { name: "Expand Write report" }).waitFor({ state: "detached" });

    await page.keyboard.press("j");
    expect(await focusedName(page)).toBe("Expand Water plants");
    await page.keyboard.press("e");
    const title = page.getByRole("textbox", { name: "Task title" });
    await title.waitFor();
    // Inside a field the letters are text.
    await title.press("End");
    await page.keyboard.type(" jkx?");
    expect(await title.inputValue()).toBe("Water plants jkx?");
    expect(await page.getByRole("dialog", { name: "Keyboard shortcuts" }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await title.waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Expand Water plants" }).focus();
    await page.keyboard.press("Delete");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Yes, delete");
    await page.keyboard.press("Enter");
    await expect
      .poll(async () => (await stored(page)).map((t) => t.title))
      .toEqual(["Write report", "Pay rent"]);
    // The deleted card (and the editor its deletion opened) leaves once its exit has played.
    await title.waitFor({ state: "detached" });

    // n starts a task in this view, and the n is not typed into it.
    await page.getByRole("heading", { name: "Tasks", level: 1 }).click();
    await page.keyboard.press("n");
    await title.waitFor();
    expect(await title.inputValue()).toBe("");
  });
});
