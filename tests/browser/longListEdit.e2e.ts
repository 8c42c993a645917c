import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

function errands(count: number): Task[] {
  return Array.from({ length: count }, (_, i) => {
    const title = `Errand ${String(i + 1).padStart(2, "0")}`;
    return {
      id: `errand-${i + 1}`,
      title,
      status: "todo",
      done: false,
      urgency: "low",
      importance: "high",
      scheduledFor: "2025-03-06",
      createdAt: "2025-03-01T09:00:00.000Z",
    };
  });
}

async function openLongTasksList(): Promise<Page> {
  const doc: AppState = {
    ...makeDefaultState(),
    onboarding: { name: "Sam" },
    tutorialSeen: true,
    tasks: errands(80),
  };
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Tasks" }).click();
  await page.getByRole("heading", { name: "Tasks", level: 1 }).waitFor();
  await page.getByRole("button", { name: /^Edit Errand 02/ }).waitFor();
  return page;
}

const scrollTo = (page: Page, where: "top" | "bottom") =>
  page
    .getByTestId("tasks-scroll")
    .evaluate((element, end) => element.scrollTo(0, end === "top" ? 0 : element.scrollHeight), where);

describe("editing a task in a long list", () => {
  it("keeps what was typed while the card is scrolled far out of view, and saves it", async () => {
    const page = await openLongTasksList();
    await page.getByRole("button", { name: /^Edit Errand 02/ }).click();
    const title = page.getByRole("textbox", { name: "Task title" });
    await title.fill("Errand 02, renamed while scrolling");

    // Far enough down that the rows around the edited card are no longer drawn.
    await scrollTo(page, "bottom");
    await page.getByRole("button", { name: /^Edit Errand 80/ }).waitFor();
    expect(await page.getByRole("button", { name: /^Edit Errand 10\b/ }).count()).toBe(0);

    await scrollTo(page, "top");
    await page.getByRole("button", { name: /^Edit Errand 03/ }).waitFor();
    // Still in edit mode, with the typed text.
    expect(await title.count()).toBe(1);
    expect(await title.inputValue()).toBe("Errand 02, renamed while scrolling");
    await title.press("Enter");
    await title.waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Edit Errand 02, renamed while scrolling/ }).waitFor();
    expect((await storedState<AppState>(page)).tasks[1]).toMatchObject({
      id: "errand-2",
      title: "Errand 02, renamed while scrolling",
    });
  });

  it("lets the card go once the edit is cancelled", async () => {
    const page = await openLongTasksList();
    await page.getByRole("button", { name: /^Edit Errand 02/ }).click();
    const title = page.getByRole("textbox", { name: "Task title" });
    await title.fill("Not kept");
    await title.press("Escape");
    await title.waitFor({ state: "detached" });

    await scrollTo(page, "bottom");
    await page.getByRole("button", { name: /^Edit Errand 80/ }).waitFor();
    expect(await page.getByRole("button", { name: /^Edit Errand 02/ }).count()).toBe(0);
    await scrollTo(page, "top");
    await page.getByRole("button", { name: /^Edit Errand 02/ }).waitFor();
    expect((await storedState<AppState>(page)).tasks[1].title).toBe("Errand 02");
  });
});
