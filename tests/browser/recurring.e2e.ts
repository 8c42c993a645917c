import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { nextOccurrenceId } from "../../core/recurrence";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

// Thursday 17 December 2026, morning, London.
const NOW = "2026-12-17T09:00:00";

function documentWith(tasks: Task[], fields: Partial<AppState> = {}): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Sam" }, tutorialSeen: true, tasks, ...fields };
}

async function open(doc: AppState): Promise<Page> {
  const page = await openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(doc) } });
  await page.getByRole("navigation", { name: "Views" }).waitFor();
  return page;
}

const stored = (page: Page) => storedState<AppState>(page);

/** The stored tasks once there are `count` of them (the store writes just after the page shows). */
async function storedTasks(page: Page, count: number): Promise<Task[]> {
  await expect.poll(async () => (await stored(page)).tasks.length, { timeout: 10_000 }).toBe(count);
  return (await stored(page)).tasks;
}

describe("a repeating task", () => {
  it("completed, brings its next occurrence once, however often the completion is toggled", async () => {
    const rent: Task = {
      id: "rent",
      title: "Pay rent",
      status: "todo",
      done: false,
      urgency: "high",
      importance: "high",
      scheduledFor: "2026-12-17",
      subTasks: [{ id: "s1", title: "Check balance", done: true }],
      tags: [],
      repeat: { unit: "month", monthDay: 17 },
      createdAt: "2026-11-17T09:00:00.000Z",
    };
    const page = await open(documentWith([rent], { kanbanEnabled: false }));
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Tasks" }).click();
    const today = page.getByRole("region", { name: "Today", exact: true });
    await today
      .getByRole("button", { name: /^Edit Pay rent, Every month on the 17th \(repeats\)/ })
      .waitFor();

    await today.getByRole("button", { name: "Status of Pay rent: not started" }).click();
    let tasks = await storedTasks(page, 2);
    expect(tasks.map((t) => [t.id, t.status, t.scheduledFor])).toEqual([
      ["rent", "done", "2026-12-17"],
      [nextOccurrenceId("rent"), "todo", "2027-01-17"],
    ]);
    expect(tasks[1].subTasks).toEqual([{ id: "s1", title: "Check balance", done: false }]);

    // Taken back by mistake, then done again: still exactly one next occurrence.
    await page.getByRole("button", { name: /^Done/ }).click();
    await page.getByRole("button", { name: "Status of Pay rent: done" }).click();
    tasks = await storedTasks(page, 1);
    expect(tasks.map((t) => t.id)).toEqual(["rent"]);
    await page.getByRole("button", { name: "Status of Pay rent: not started" }).first().click();
    tasks = await storedTasks(page, 2);
    expect(tasks.map((t) => t.id)).toEqual(["rent", nextOccurrenceId("rent")]);

    await page.reload();
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Calendar" }).click();
    // January's occurrence is a task; February's is only shown, from the rule.
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByRole("button", { name: "Next" }).click();
    await page.getByText("February 2027").waitFor();
    await page.getByRole("button", { name: /^W7/ }).click();
    await page.getByRole("region", { name: "Repeats" }).getByText("Pay rent · Wed 17 Feb").waitFor();
    expect((await stored(page)).tasks).toHaveLength(2);
  });
});

describe("dates typed in words", () => {
  it("Home's capture schedules the task and leaves the phrase out of the title", async () => {
    const page = await open(documentWith([]));
    const field = page.getByRole("textbox", { name: "Capture to Inbox" });
    await field.click();
    await page.keyboard.type("Pay rent tomorrow");
    const hint = page.getByRole("button", { name: "Keep “tomorrow” as text, not Fri 18 Dec" });
    await hint.waitFor();
    expect(await hint.textContent()).toContain("→ Fri 18 Dec");
    await page.keyboard.press("Enter");
    const [task] = await storedTasks(page, 1);
    expect(task).toMatchObject({ title: "Pay rent", scheduledFor: "2026-12-18", tags: [] });
  });

  it("quick capture takes a repeat phrase, and keeps words the user keeps as text", async () => {
    const page = await open(documentWith([]));
    const dialog = page.getByRole("dialog", { name: "Quick capture" });
    await page.keyboard.press("Control+k");
    await dialog.waitFor();
    await page.keyboard.type("Gym every mon, thu");
    await dialog.getByRole("button", { name: /^Keep “every mon, thu” as text/ }).waitFor();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    let tasks = await storedTasks(page, 1);
    expect(tasks[0]).toMatchObject({
      title: "Gym",
      scheduledFor: "2026-12-17",
      repeat: { unit: "week", weekdays: [1, 4] },
    });

    await page.keyboard.press("Control+k");
    await dialog.waitFor();
    await page.keyboard.type("Read Tomorrow Never Dies by sat");
    await dialog.getByRole("button", { name: "Keep “by sat” as text, not Sat 19 Dec" }).waitFor();
    // Escape keeps the phrase as text and leaves quick capture open; the title's own "Tomorrow"
    // is not offered in its place.
    await page.keyboard.press("Escape");
    await dialog.getByRole("button", { name: /^Keep “/ }).waitFor({ state: "detached" });
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    tasks = await storedTasks(page, 2);
    expect(tasks[1].title).toBe("Read Tomorrow Never Dies by sat");
    expect(tasks[1]).not.toHaveProperty("scheduledFor");
  });
});
