import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

function task(title: string, fields: Partial<Task> = {}): Task {
  return {
    id: title.toLowerCase().replace(/\W+/g, "-"),
    title,
    status: "todo",
    done: false,
    urgency: "low",
    importance: "high",
    createdAt: "2025-03-01T09:00:00.000Z",
    ...fields,
  };
}

function documentWith(tasks: Task[], fields: Partial<AppState> = {}): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Sam" }, tutorialSeen: true, tasks, ...fields };
}

function storedDocument(page: Page): Promise<AppState> {
  return storedState<AppState>(page);
}

async function openTasks(now: string, doc: AppState): Promise<Page> {
  const page = await openPage("/app", {
    now,
    timezoneId: "Europe/London",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Tasks" }).click();
  await page.getByRole("heading", { name: "Tasks", level: 1 }).waitFor();
  return page;
}

const section = (page: Page, name: string) => page.getByRole("region", { name, exact: true });

async function titlesIn(page: Page, name: string): Promise<string[]> {
  const labels = await section(page, name)
    .getByRole("button", { name: /^Edit / })
    // The name reads "Edit <title>, <what else the card shows>"; the titles here hold no comma.
    .evaluateAll((buttons) =>
      buttons.map((button) => button.getAttribute("aria-label")!.slice(5).split(", ")[0]),
    );
  return labels;
}

describe("Tasks view", () => {
  it("adds Buy milk #errands from Today and stores exactly the editor's record", async () => {
    const page = await openTasks("2025-03-05T09:00:00", documentWith([], { taskFormStyle: "compact" }));
    await section(page, "Today").getByRole("button", { name: "Add to Today" }).click();
    await page.keyboard.type("Buy milk #errands");
    await page.keyboard.press("Enter");
    await section(page, "Today").getByText("#errands").waitFor();
    const [stored] = (await storedDocument(page)).tasks;
    expect(stored).toEqual({
      title: "Buy milk #errands",
      urgency: "low",
      importance: "low",
      status: "todo",
      done: false,
      scheduledFor: "2025-03-05",
      tags: ["errands"],
      id: expect.any(String),
      // The page clock runs on from 09:00 London (UTC in March).
      createdAt: expect.stringMatching(/^2025-03-05T09:\d\d:\d\d\.\d{3}Z$/),
    });
    await section(page, "Today").getByRole("button", { name: "Add to Today" }).waitFor();
  });

  it("sorts the By time sections on a Sunday and finds WORK in titles, notes and tags", async () => {
    const doc = documentWith([
      task("Fix the workbench", { scheduledFor: "2025-03-09" }),
      task("Call Ann", { scheduledFor: "2025-03-10", notes: "about work" }),
      task("Plan #Work", { scheduledFor: "2025-03-15", tags: ["Work"] }),
      task("Shop", { scheduledFor: "2025-04-02" }),
      task("Overdue", { scheduledFor: "2025-03-08" }),
    ]);
    const page = await openTasks("2025-03-09T10:00:00", doc);
    expect(await titlesIn(page, "Today")).toEqual(["Fix the workbench"]);
    expect(await titlesIn(page, "Tomorrow")).toEqual(["Call Ann"]);
    expect(await titlesIn(page, "This week")).toEqual([]);
    expect(await titlesIn(page, "This month")).toEqual(["Plan #Work"]);
    expect(await titlesIn(page, "Future")).toEqual(["Shop"]);

    await page.getByRole("textbox", { name: "Search tasks" }).fill("WORK");
    await section(page, "Future").getByText("Nothing here yet.").waitFor();
    expect(await titlesIn(page, "Today")).toEqual(["Fix the workbench"]);
    expect(await titlesIn(page, "Tomorrow")).toEqual(["Call Ann"]);
    expect(await titlesIn(page, "This month")).toEqual(["Plan #Work"]);
  });

  it("shows the In Progress badge 5 s after a toggle and clears completed tasks", async () => {
    const doc = documentWith([
      task("Start me", { scheduledFor: "2025-03-05" }),
      task("Old one", { status: "done", done: true }),
    ]);
    const page = await openTasks("2025-03-05T09:00:00", doc);
    await page.getByRole("button", { name: "Status of Start me: not started" }).click();
    await page.getByRole("button", { name: "Status of Start me: in progress" }).waitFor();
    await page.clock.runFor(4_000);
    expect(await page.getByText("In Progress", { exact: true }).count()).toBe(0);
    await page.clock.runFor(1_100);
    await page.getByText("In Progress", { exact: true }).waitFor();

    await page.getByRole("button", { name: "Status of Start me: in progress" }).click();
    await page.getByRole("button", { name: "Clear 2 completed" }).click();
    await page.getByText("Remove 2 completed tasks?").waitFor();
    await page.getByRole("button", { name: "Yes, clear" }).click();
    await page.getByRole("button", { name: /^Clear / }).waitFor({ state: "detached" });
    expect((await storedDocument(page)).tasks).toEqual([]);
  });

  it("keeps the focus and the view in a long section as tasks leave it, and draws a far section's rows where the view is", async () => {
    const today = Array.from({ length: 30 }, (_, i) =>
      task(`Call ${String(i + 1).padStart(2, "0")}`, { scheduledFor: "2025-03-05", status: "in-progress" }),
    );
    const tomorrow = Array.from({ length: 80 }, (_, i) =>
      task(`Errand ${String(i + 1).padStart(2, "0")}`, { scheduledFor: "2025-03-06" }),
    );
    const page = await openTasks("2025-03-05T09:00:00", documentWith([...today, ...tomorrow]));
    const scroller = page.getByTestId("tasks-scroll");
    // The focus goes to the card that took the completed one's place, and the view stays.
    await page.getByRole("button", { name: "Status of Call 01: in progress" }).click();
    await section(page, "Today").getByText("(29)").waitFor();
    // It fades out in place, then the rows below close up.
    await section(page, "Today").getByText("Call 01").waitFor({ state: "detached" });
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.closest("[data-task-id]")?.textContent))
      .toContain("Call 02");
    expect(await scroller.evaluate((element) => element.scrollTop)).toBe(0);
    // Each completion takes a row out of Today and moves the whole Tomorrow list, far below, up.
    for (let i = 2; i <= 14; i++) {
      const name = `Call ${String(i).padStart(2, "0")}`;
      await page.getByRole("button", { name: `Status of ${name}: in progress` }).click();
      await section(page, "Today")
        .getByText(`(${30 - i})`)
        .waitFor();
    }
    // Into the middle of Tomorrow's list.
    await scroller.evaluate((element) => {
      const list = element.querySelector('section[aria-label="Tomorrow"] [role="list"]')!;
      element.scrollBy(0, list.getBoundingClientRect().top - element.getBoundingClientRect().top + 2000);
    });
    await section(page, "Tomorrow").getByText("Errand 40").waitFor();
    // The rows drawn cover the whole viewport, without a gap above or below.
    const cover = await scroller.evaluate(
      (element) =>
        new Promise<{ top: number; bottom: number; viewTop: number; viewBottom: number }>((done) =>
          requestAnimationFrame(() => {
            const rows = [...element.querySelectorAll('section[aria-label="Tomorrow"] [role="listitem"]')];
            const boxes = rows.map((row) => row.getBoundingClientRect());
            const view = element.getBoundingClientRect();
            done({
              top: Math.min(...boxes.map((box) => box.top)),
              bottom: Math.max(...boxes.map((box) => box.bottom)),
              viewTop: view.top,
              viewBottom: view.bottom,
            });
          }),
        ),
    );
    expect(cover.top).toBeLessThanOrEqual(cover.viewTop);
    expect(cover.bottom).toBeGreaterThanOrEqual(cover.viewBottom);
  });

  it("draws the rows of a long section as it scrolls and toggles one far down", async () => {
    const tasks = Array.from({ length: 80 }, (_, i) =>
      task(`Errand ${String(i + 1).padStart(2, "0")}`, { scheduledFor: "2025-03-06" }),
    );
    const page = await openTasks("2025-03-05T09:00:00", documentWith(tasks));
    const tomorrow = section(page, "Tomorrow");
    await tomorrow
      .getByRole("button", { name: /^Tomorrow/ })
      .getByText("(80)")
      .waitFor();
    await tomorrow.getByText("Errand 01").waitFor();
    // Only the rows near the viewport are in the page.
    expect(await tomorrow.getByRole("button", { name: /^Status of / }).count()).toBeLessThan(40);

    await page.getByTestId("tasks-scroll").evaluate((element) => element.scrollTo(0, element.scrollHeight));
    const last = tomorrow.getByRole("button", { name: "Status of Errand 80: not started" });
    await last.click();
    await tomorrow.getByRole("button", { name: "Status of Errand 80: in progress" }).waitFor();
    expect((await storedDocument(page)).tasks[79]).toMatchObject({
      title: "Errand 80",
      status: "in-progress",
    });
  });
});
