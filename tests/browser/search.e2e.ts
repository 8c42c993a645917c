import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { openPage, setUpBrowser } from "./harness";

setUpBrowser();

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T09:00:00.000Z", ...fields };
}

// A generated document: many ordinary tasks around a few with accents, in every bucket, and one
// record of every other kind.
const doc: AppState = {
  ...makeDefaultState(),
  onboarding: { name: "Sam", pace: "full" },
  tutorialSeen: true,
  thoughtsEnabled: true,
  tasks: [
    ...Array.from({ length: 400 }, (_, i) =>
      task(`filler-${i}`, {
        title: `Routine ${i}`,
        scheduledFor: `2025-03-${String((i % 20) + 6).padStart(2, "0")}`,
      }),
    ),
    task("inbox", { title: "Call the plumber" }),
    task("someday", { title: "Open a café", scheduledFor: "someday" }),
    task("done", { title: "Cafe receipts", scheduledFor: "2025-03-03", status: "done", done: true }),
    task("sub", {
      title: "Renovate",
      scheduledFor: "2025-03-20",
      subTasks: [{ id: "s1", title: "Ask the plumber for a quote", done: false }],
    }),
  ],
  objectives: [
    {
      id: "o1",
      title: "Run the Zürich marathon",
      type: "okr",
      keyResults: [{ text: "Sub-4 hours" }],
    },
  ],
  thoughts: [{ id: "th1", body: "Plumbing noises at night", createdAt: "2025-03-04T20:00:00.000Z" }],
  vantresses: [{ weekStart: "2025-03-03", weekNumber: 10, theme: "Crème de la crème", intentions: ["Rest"] }],
};

async function openPlanner(): Promise<Page> {
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const dialog = (page: Page) => page.getByRole("dialog", { name: "Search" });

describe("search across everything", () => {
  it("finds records of every kind by a word without case or accents, grouped by kind", async () => {
    const page = await openPlanner();
    await page.keyboard.press("Control+f");
    const field = dialog(page).getByRole("combobox", { name: "Search everything" });
    await field.pressSequentially("plumb", { delay: 30 });
    const results = dialog(page).getByRole("listbox", { name: "Results" });
    await expect
      .poll(() => results.getByRole("group").evaluateAll((groups) => groups.map((g) => g.textContent)))
      .toEqual([
        "TasksCall the plumberRenovateSub-task: Ask the plumber for a quote",
        "ThoughtsPlumbing noises at night",
      ]);

    await field.fill("CAFE");
    await expect
      .poll(() => results.getByRole("option").allTextContents())
      .toEqual(["Open a café", "Cafe receipts"]);
    await field.fill("zurich");
    await results.getByRole("option", { name: "Run the Zürich marathon" }).waitFor();
    await field.fill("creme");
    await results.getByRole("option", { name: "Week 10: Crème de la crème" }).waitFor();

    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
  });

  it("opens with / and takes the chosen result to where it lives, by the keyboard", async () => {
    const page = await openPlanner();
    await page.keyboard.press("/");
    const field = dialog(page).getByRole("combobox", { name: "Search everything" });
    await field.pressSequentially("plumb");
    await dialog(page)
      .getByRole("option", { name: /^Renovate/ })
      .waitFor();
    await page.keyboard.press("ArrowDown");
    await expect
      .poll(() => dialog(page).getByRole("option", { selected: true }).textContent())
      .toContain("Renovate");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    // The Inbox task, expanded on Home.
    await dialog(page).waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Collapse Call the plumber" }).waitFor();

    await page.keyboard.press("Escape");
    await page.getByRole("main").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("/");
    await field.pressSequentially("cafe receipts");
    await page.keyboard.press("Enter");
    // A done task, in the Tasks view's Done section, which opens for it.
    await page.getByRole("heading", { name: "Tasks", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Collapse Cafe receipts" }).waitFor();

    await page.keyboard.press("Control+f");
    await dialog(page).waitFor();
    await field.pressSequentially("sub-4");
    await dialog(page)
      .getByRole("option", { name: /Run the Zürich marathon/ })
      .waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Objectives", level: 1 }).waitFor();
    await page
      .getByRole("article", { name: "Run the Zürich marathon" })
      .getByRole("button", { expanded: true })
      .first()
      .waitFor();
  });
});
