import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task, Thought } from "../../core/types";
import { openPage, refuseStateWrites, setUpBrowser, storedState } from "./harness";

setUpBrowser();

/** A document of `count` tasks spread over March, a third of them done. */
function documentOf(count: number): AppState {
  const tasks: Task[] = Array.from({ length: count }, (_, i) => ({
    id: `t${i}`,
    title: `Existing task ${i}`,
    status: i % 3 === 0 ? "done" : "todo",
    done: i % 3 === 0,
    urgency: i % 2 === 0 ? "high" : "low",
    importance: i % 5 === 0 ? "high" : "low",
    scheduledFor: `2025-03-${String((i % 28) + 1).padStart(2, "0")}`,
    notes: i % 4 === 0 ? "A note that makes the document a little heavier." : undefined,
    tags: i % 7 === 0 ? ["work"] : [],
    createdAt: "2025-03-01T09:00:00.000Z",
  }));
  return {
    ...makeDefaultState(),
    onboarding: { name: "Sam", pace: "full" },
    tutorialSeen: true,
    thoughtsEnabled: true,
    tasks,
  };
}

async function openHome(doc: AppState): Promise<Page> {
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
  });
  await page.getByRole("heading", { level: 1 }).waitFor();
  return page;
}

const LINES = ["Book the dentist", "Buy stamps", "Call the plumber", "Renew the passport"];

/**
 * Types each line as a person does: key by key at typing speed, Enter, and straight on with the
 * next line; the last line is typed at once after its Enter, with no pause at all.
 */
async function typeLines(page: Page, field: Locator, lines: string[]): Promise<void> {
  await field.click();
  const [last, ...rest] = [...lines].reverse();
  for (const [index, line] of rest.reverse().entries()) {
    await page.keyboard.type(line, { delay: 40 + ((index * 37) % 80) });
    await page.keyboard.press("Enter");
  }
  await page.keyboard.type(last!);
  await page.keyboard.press("Enter");
}

async function storedTitlesAfter<T>(page: Page, read: (doc: AppState) => T[], count: number): Promise<T[]> {
  await expect
    .poll(async () => read(await storedState<AppState>(page)).length, { timeout: 20_000 })
    .toBeGreaterThanOrEqual(count);
  return read(await storedState<AppState>(page));
}

describe("typing into a capture field at typing speed", () => {
  it.each([
    ["an empty document", 0],
    ["a 3,000-task document", 3000],
  ])("keeps every key of lines typed one after another into the Inbox, with %s", async (_, size) => {
    const page = await openHome(documentOf(size));
    const field = page.getByRole("textbox", { name: "Capture to Inbox" });
    await typeLines(page, field, LINES);

    const added = await storedTitlesAfter(page, (doc) => doc.tasks.slice(size).map((task) => task.title), 4);
    expect(added).toEqual(LINES);
    expect(await field.inputValue()).toBe("");
  });

  it.each([
    ["an empty document", 0],
    ["a 3,000-task document", 3000],
  ])("keeps every key of thoughts typed one after another, with %s", async (_, size) => {
    const page = await openHome(documentOf(size));
    await page.getByRole("button", { name: "Thoughts" }).first().click();
    const panel = page.getByRole("dialog", { name: "Thoughts" });
    const field = panel.getByRole("textbox", { name: "New thought" });
    await typeLines(page, field, LINES);

    const bodies = await storedTitlesAfter(
      page,
      (doc) => (doc.thoughts ?? []).map((thought: Thought) => thought.body),
      4,
    );
    expect(bodies).toEqual(LINES);
    expect(await field.inputValue()).toBe("");
  });

  it("puts the text back when the store refuses it", async () => {
    const page = await openHome(documentOf(0));
    await refuseStateWrites(page);
    const field = page.getByRole("textbox", { name: "Capture to Inbox" });
    await field.click();
    await page.keyboard.type("Book the dentist", { delay: 20 });
    await page.keyboard.press("Enter");

    await page.getByText("Your last change could not be saved", { exact: false }).waitFor();
    await expect.poll(() => field.inputValue()).toBe("Book the dentist");
    expect((await storedState<AppState>(page))?.tasks ?? []).toEqual([]);
  });
});
