import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { homeLists } from "../../ui/home/homeRules";
import { makeDocument } from "../fixtures/documents";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

function task(id: string, fields: Partial<Task>): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T09:00:00.000Z", ...fields };
}

// Wednesday 5 March 2025 in London.
function documentWith(fields: Partial<AppState> = {}): AppState {
  return {
    ...makeDefaultState(),
    onboarding: { name: "Sam", pace: "full" },
    tutorialSeen: true,
    kanbanEnabled: false,
    thoughtsEnabled: true,
    tasks: [
      task("Pay rent", { scheduledFor: "2025-03-04" }),
      task("Sort receipts", {}),
      task("Write report", { scheduledFor: "2025-03-05" }),
      task("Book flights", { scheduledFor: "2025-03-05", status: "done", done: true }),
      task("Call bank", { scheduledFor: "2025-03-05", status: "done", done: true }),
      task("Water plants", { scheduledFor: "2025-03-06" }),
      task("Someday idea", { scheduledFor: "someday" }),
    ],
    ...fields,
  };
}

function storedDocument(page: Page): Promise<AppState> {
  return storedState<AppState>(page);
}

async function openHome(now: string, doc: AppState = documentWith()): Promise<Page> {
  const page = await openPage("/app", {
    now,
    timezoneId: "Europe/London",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const region = (page: Page, name: string) => page.getByRole("region", { name, exact: true });

describe("Home", () => {
  it("shows the day's sections, completes an overdue task and captures into the Inbox", async () => {
    const page = await openHome("2025-03-05T09:00:00");
    await page.getByText("Wednesday 5 March").waitFor();
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Good morning, Sam.");

    const overdue = region(page, "Overdue");
    await overdue.getByText("Pay rent").waitFor();
    await region(page, "Inbox").getByText("Sort receipts").waitFor();
    const today = region(page, "Today");
    await today.getByText("Write report").waitFor();
    expect(await today.getByText("Book flights").count()).toBe(0);
    expect(await page.getByText("Someday idea").count()).toBe(0);

    const ring = today.getByRole("img", { name: "2 of 3 done" });
    expect(await ring.getAttribute("title")).toBe("2 of 3 done");
    await ring.hover();
    await ring.getByText("2", { exact: true }).waitFor();

    // Completing the only overdue task removes the card and stores the status.
    await overdue.getByRole("button", { name: /^Status of Pay rent/ }).click();
    await overdue.waitFor({ state: "detached" });
    expect((await storedDocument(page)).tasks[0]).toMatchObject({
      title: "Pay rent",
      status: "done",
      done: true,
    });

    const capture = region(page, "Inbox").getByRole("textbox", { name: "Capture to Inbox" });
    await capture.fill("Renew passport #admin");
    await region(page, "Inbox").getByText("Enter to save").waitFor();
    await capture.press("Enter");
    await region(page, "Inbox").getByText("Renew passport").waitFor();
    expect(await capture.inputValue()).toBe("");
    const added = (await storedDocument(page)).tasks.at(-1);
    expect(added).toMatchObject({
      title: "Renew passport #admin",
      status: "todo",
      urgency: "low",
      importance: "low",
      tags: ["admin"],
    });
    expect(added).not.toHaveProperty("scheduledFor");
  });

  it("moves to the new day at midnight without any action", async () => {
    const page = await openHome("2025-03-05T23:59:00");
    await page.getByText("Wednesday 5 March").waitFor();
    await region(page, "Tomorrow")
      .getByRole("button", { name: /^Tomorrow/ })
      .click();
    await region(page, "Tomorrow").getByText("Water plants").waitFor();

    await page.clock.runFor(90_000);
    await page.getByText("Thursday 6 March").waitFor();
    await region(page, "Today").getByText("Water plants").waitFor();
    await region(page, "Overdue").getByText("Write report").waitFor();
  });

  it("on Thursday evening shows the week's end and the week block", async () => {
    const doc = documentWith({
      vantresses: [
        {
          weekStart: "2025-03-02",
          weekNumber: 10,
          theme: "Deep work",
          intentions: ["", "Ship the draft", ""],
        },
      ],
    });
    const page = await openHome("2025-03-06T18:00:00", doc);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("Week's almost done, Sam.");
    await page
      .getByText("Your weekly review opens tomorrow — take a moment tonight to notice how the week felt.")
      .waitFor();
    await page.getByText("Deep work").waitFor();
    await page.getByText("Ship the draft").waitFor();
    expect(await page.getByRole("button", { name: "Set this week's intentions →" }).count()).toBe(0);
  });

  it("east of Greenwich shows a thought from just after local midnight as today's", async () => {
    // 00:30 on 5 March in Kiritimati (UTC+14) is 10:30 on 4 March in UTC; 07:00 is still 4 March too.
    const doc = documentWith({
      thoughts: [
        { id: "early", body: "Just after midnight", createdAt: "2025-03-04T10:30:00.000Z" },
        { id: "yesterday", body: "Late yesterday", createdAt: "2025-03-04T09:59:00.000Z" },
      ],
    });
    const page = await openPage("/app", {
      now: "2025-03-05T07:00:00",
      timezoneId: "Pacific/Kiritimati",
      storage: { tavroa_state: JSON.stringify(doc) },
    });
    const thoughts = region(page, "Thoughts");
    await thoughts.getByText("Just after midnight").waitFor();
    expect(await thoughts.getByText("Late yesterday").count()).toBe(0);
  });

  it("west of Greenwich shows a thought captured in the evening at once", async () => {
    // 20:30 on 4 March in Los Angeles (UTC−8) is already 5 March in UTC.
    const page = await openPage("/app", {
      now: "2025-03-04T20:30:00",
      timezoneId: "America/Los_Angeles",
      storage: { tavroa_state: JSON.stringify(documentWith()) },
    });
    await page.getByRole("textbox", { name: "New thought" }).fill("Evening idea");
    await page.keyboard.press("Enter");
    await region(page, "Thoughts").getByText("Evening idea").waitFor();
    const [stored] = (await storedDocument(page)).thoughts;
    expect(stored.createdAt.startsWith("2025-03-05")).toBe(true);
  });

  it("with 10,000 tasks draws Overdue in part and still reaches its last task by scrolling", async () => {
    const doc: AppState = {
      ...makeDocument(10000),
      onboarding: { name: "Sam", pace: "full" },
      tutorialSeen: true,
    };
    const overdueTasks = homeLists(doc.tasks, [], "2025-03-05").overdue;
    const last = overdueTasks.at(-1)!;
    const page = await openHome("2025-03-05T09:00:00", doc);

    const overdue = region(page, "Overdue");
    await overdue.getByText(String(overdueTasks.length), { exact: true }).waitFor();
    await overdue.locator("[data-task-id]").first().waitFor();
    expect(await overdue.locator("[data-task-id]").count()).toBeLessThan(100);
    const lastItem = overdue.locator(`[data-task-id="${last.id}"]`);
    expect(await lastItem.count()).toBe(0);

    // Scroll the view until the bottom of the Overdue card is in sight.
    await overdue.evaluate((card) => {
      const scroller = card.closest<HTMLElement>('[data-testid="home-scroll"]')!;
      scroller.scrollTop += card.getBoundingClientRect().bottom - scroller.getBoundingClientRect().bottom;
    });
    await lastItem.waitFor();
    expect(await lastItem.isVisible()).toBe(true);

    await lastItem.getByRole("button", { name: /^Status of / }).click();
    await expect
      .poll(async () => (await storedDocument(page)).tasks.find((t) => t.id === last.id)?.status)
      .not.toBe(last.status);
  });
});
