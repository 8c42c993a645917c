import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Objective } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

const objectives: Objective[] = [
  {
    id: "a",
    title: "Alpha launch #work",
    type: "okr",
    keyResults: [{ text: "Grow signups", target: "1k" }],
    endDate: "2025-03-20",
  },
  { id: "b", title: "Bravo reading", type: "habit", habit: { frequency: "daily" } },
  {
    id: "c",
    title: "Charlie beta",
    type: "project",
    milestones: [{ text: "Outline", done: false }],
    startDate: "2025-02-01",
    endDate: "2025-03-10",
  },
  { id: "d", title: "Delta", type: "okr", keyResults: [] },
];

function documentWith(): AppState {
  return {
    ...makeDefaultState(),
    onboarding: { name: "Sam", pace: "full" },
    tutorialSeen: true,
    objectives,
    tasks: [
      {
        id: "t1",
        title: "Draft landing copy",
        status: "todo",
        done: false,
        scheduledFor: "2025-03-06",
        linkedObjectiveId: "a",
        createdAt: "2025-03-01T09:00:00.000Z",
      },
      {
        id: "t2",
        title: "Pick a host",
        status: "done",
        done: true,
        linkedObjectiveId: "a",
        createdAt: "2025-03-01T09:00:00.000Z",
      },
    ],
  };
}

function storedDocument(page: Page): Promise<AppState> {
  return storedState<AppState>(page);
}

async function openObjectives(): Promise<Page> {
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    timezoneId: "Europe/London",
    storage: { tavroa_state: JSON.stringify(documentWith()) },
  });
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Objectives" }).click();
  await page.getByRole("heading", { name: "Objectives" }).waitFor();
  return page;
}

const cardTitles = (page: Page) =>
  page.getByRole("article").evaluateAll((cards) => cards.map((c) => c.getAttribute("aria-label")));

describe("Objectives", () => {
  it("lists objectives by end date and stores edits from the card", async () => {
    const page = await openObjectives();
    expect(await cardTitles(page)).toEqual(["Charlie beta", "Alpha launch #work", "Bravo reading", "Delta"]);

    // Header: due texts and the progress ring of one done task out of two.
    const alpha = page.getByRole("article", { name: "Alpha launch #work" });
    await alpha.getByText("Due 20 Mar").waitFor();
    await alpha.getByRole("img", { name: /^50%/ }).waitFor();
    await page.getByRole("article", { name: "Charlie beta" }).getByText("Due in 5 days").waitFor();

    // Marking the linked task done from the card moves the ring and stores the task.
    await alpha.getByRole("button", { name: /Alpha launch/ }).click();
    await alpha.getByRole("button", { name: /Draft landing copy/ }).click();
    await alpha.getByRole("button", { name: "Done", exact: true }).click();
    await alpha.getByRole("img", { name: /^100%/ }).waitFor();
    expect((await storedDocument(page)).tasks[0]).toMatchObject({ id: "t1", status: "done", done: true });

    // Turning the OKR into a project drops its key results in the stored document.
    await alpha.getByRole("button", { name: "Edit objective" }).click();
    await alpha.getByRole("button", { name: /^Project/ }).click();
    await alpha.getByRole("textbox", { name: "New milestone" }).fill("Soft launch");
    await alpha.getByRole("textbox", { name: "New milestone" }).press("Enter");
    await alpha.getByRole("button", { name: "Save" }).click();
    // The editor closes once the store has the change; its own milestone buttons go with it.
    await alpha.getByRole("textbox", { name: "New milestone" }).waitFor({ state: "detached" });
    await alpha.getByRole("button", { name: /Soft launch/ }).waitFor();

    let stored = await storedDocument(page);
    expect(stored.objectives.map((o) => o.id)).toEqual(["a", "b", "c", "d"]);
    expect(stored.objectives[0]).toEqual({
      id: "a",
      title: "Alpha launch #work",
      type: "project",
      milestones: [{ text: "Soft launch", done: false }],
      endDate: "2025-03-20",
    });

    // A milestone flip in the details is stored at once and survives a reload.
    await alpha.getByRole("button", { name: /Soft launch/ }).click();
    await alpha.getByText("1/1").waitFor();
    stored = await storedDocument(page);
    expect(stored.objectives[0].milestones).toEqual([{ text: "Soft launch", done: true }]);

    await page.reload();
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Objectives" }).click();
    const reloaded = page.getByRole("article", { name: "Alpha launch #work" });
    await reloaded.getByRole("button", { name: /Alpha launch/ }).click();
    await reloaded.getByRole("button", { name: /Soft launch/, pressed: true }).waitFor();
  });

  it("adds an objective at the end of the stored list and deletes one after confirmation", async () => {
    const page = await openObjectives();
    await page.getByRole("button", { name: "Add objective" }).click();
    const title = page.getByRole("textbox", { name: "Objective title" });
    await title.fill("Ship v2 #work");
    await page.getByLabel("Due").fill("2025-03-07");
    await title.press("Enter");
    await page.getByRole("article", { name: "Ship v2 #work" }).waitFor();
    expect(await cardTitles(page)).toEqual([
      "Ship v2 #work",
      "Charlie beta",
      "Alpha launch #work",
      "Bravo reading",
      "Delta",
    ]);
    let stored = await storedDocument(page);
    expect(stored.objectives.map((o) => o.title)).toEqual([
      "Alpha launch #work",
      "Bravo reading",
      "Charlie beta",
      "Delta",
      "Ship v2 #work",
    ]);
    expect(stored.objectives[4]).toMatchObject({ type: "okr", keyResults: [], endDate: "2025-03-07" });

    const delta = page.getByRole("article", { name: "Delta" });
    await delta.getByRole("button", { name: "Delete objective" }).click();
    await delta.getByRole("button", { name: "Delete", exact: true }).click();
    await delta.waitFor({ state: "detached" });
    stored = await storedDocument(page);
    expect(stored.objectives.map((o) => o.id)).not.toContain("d");
    expect(stored.objectives).toHaveLength(4);
  });
});
