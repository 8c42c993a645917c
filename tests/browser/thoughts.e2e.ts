import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Thought } from "../../core/types";
import { localInstant, openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

const ZONE = "Europe/London";
const at = (local: string) => localInstant(local, ZONE).toISOString();

const thoughts: Thought[] = [
  { id: "t1", body: "Stretch before runs", createdAt: at("2025-03-19T08:00") },
  { id: "t2", body: "Venue ideas", createdAt: at("2025-03-11T12:00") },
  { id: "t3", body: "Old plan", createdAt: at("2025-03-05T12:00") },
  { id: "t4", body: "February note", createdAt: at("2025-02-10T12:00") },
  { id: "t5", body: "January note", createdAt: at("2025-01-25T12:00") },
];

const longTitle = "Run the spring half marathon!"; // 29 characters

function documentWith(): AppState {
  return {
    ...makeDefaultState(),
    onboarding: { name: "Sam", pace: "full" },
    tutorialSeen: true,
    thoughtsEnabled: true,
    thoughts,
    objectives: [{ id: "o1", title: longTitle, type: "habit", habit: { frequency: "daily" } }],
  };
}

function storedDocument(page: Page): Promise<AppState> {
  return storedState<AppState>(page);
}

async function openPanel(): Promise<Page> {
  // Wednesday 19 March 2025.
  const page = await openPage("/app", {
    now: "2025-03-19T15:00:00",
    timezoneId: ZONE,
    storage: { tavroa_state: JSON.stringify(documentWith()) },
  });
  await page.getByRole("button", { name: "Thoughts" }).first().click();
  await page.getByRole("dialog", { name: "Thoughts" }).waitFor();
  return page;
}

const panelOf = (page: Page) => page.getByRole("dialog", { name: "Thoughts" });

describe("Thoughts panel", () => {
  it("groups thoughts by age and remembers a closed group when reopened", async () => {
    const page = await openPanel();
    const panel = panelOf(page);
    const headers = panel.locator("section > button[aria-expanded]");
    expect(
      await headers.evaluateAll((buttons) =>
        buttons.map((b) => [b.textContent, b.getAttribute("aria-expanded")]),
      ),
    ).toEqual([
      ["This week1", "true"],
      ["Last week1", "false"],
      ["This month1", "false"],
      ["Last month1", "false"],
      ["Earlier1", "false"],
    ]);
    await panel.getByText("Stretch before runs").waitFor();
    await panel.getByText("7h ago").waitFor();

    await panel.getByRole("button", { name: /^This week/ }).click();
    await panel.getByText("Stretch before runs").waitFor({ state: "detached" });
    await page.mouse.click(100, 400); // the backdrop
    await panel.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Thoughts" }).first().click();
    await panel.getByRole("button", { name: /^This week/, expanded: false }).waitFor();
  });

  it("keeps a thought whose edit is emptied, and stores a multi-line edit", async () => {
    const page = await openPanel();
    const panel = panelOf(page);
    const card = panel.getByRole("listitem").filter({ hasText: "Stretch before runs" });
    await card.hover();
    await card.getByRole("button", { name: "Edit" }).click();
    const editor = panel.getByRole("textbox", { name: "Edit thought" });
    await editor.fill("");
    await editor.press("Enter");
    await editor.waitFor({ state: "detached" });
    await panel.getByText("Stretch before runs").waitFor();
    expect((await storedDocument(page)).thoughts[0].body).toBe("Stretch before runs");

    await card.hover();
    await card.getByRole("button", { name: "Edit" }).click();
    await editor.press("End");
    await editor.press("Shift+Enter");
    await editor.pressSequentially("and after");
    expect(await editor.inputValue()).toBe("Stretch before runs\nand after");
    await editor.press("Enter");
    await editor.waitFor({ state: "detached" });
    // The store answers a moment after the editor closes.
    await expect
      .poll(async () => (await storedDocument(page)).thoughts[0].body)
      .toBe("Stretch before runs\nand after");
  });

  it("captures a linked thought from the foot and shows its chip", async () => {
    const page = await openPanel();
    const panel = panelOf(page);
    await panel.getByRole("button", { name: "link objective" }).click();
    // The field sits at the foot of the window, so its menu must open upwards to be seen.
    const box = await panel.getByRole("menu", { name: "Objectives" }).boundingBox();
    expect(box).not.toBeNull();
    expect(box!.y).toBeGreaterThanOrEqual(0);
    expect(box!.y + box!.height).toBeLessThanOrEqual(800);
    await panel.getByRole("menuitem", { name: longTitle }).click();
    await panel.getByText("Run the spring half marathon…").waitFor();
    const field = panel.getByRole("textbox", { name: "New thought" });
    await field.fill("Buy new shoes");
    await field.press("Enter");
    await panel.getByRole("button", { name: `Linked objective: ${longTitle}` }).waitFor();
    await panel.getByRole("button", { name: "link objective" }).waitFor();
    const added = (await storedDocument(page)).thoughts.at(-1);
    expect(added).toMatchObject({ body: "Buy new shoes", linkedObjectiveId: "o1" });
    expect(await panel.locator("section").first().textContent()).toContain("This week2");
  });
});
