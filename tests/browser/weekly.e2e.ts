import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Thought, WeeklyChart } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

function documentWith(vantresses: WeeklyChart[] = [], thoughts: Thought[] = []): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Sam" }, tutorialSeen: true, vantresses, thoughts };
}

async function storedCharts(page: Page): Promise<WeeklyChart[]> {
  return (await storedState<AppState>(page)).vantresses;
}

async function openWeekly(now: string, doc: AppState, timezoneId = "Europe/London"): Promise<Page> {
  const page = await openPage("/app", { now, timezoneId, storage: { tavroa_state: JSON.stringify(doc) } });
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Weekly Chart" }).click();
  await page.getByRole("heading", { name: "Weekly Chart" }).waitFor();
  return page;
}

describe("Weekly Chart", () => {
  it("saves typed text trimmed, shows Saved, and loads it again after a reload", async () => {
    const page = await openWeekly("2025-03-04T09:00:00", documentWith());
    await page.getByText("W10", { exact: true }).waitFor();
    const theme = page.getByRole("textbox", { name: "Week theme" });
    await theme.pressSequentially("  Deep focus  ");
    await page.getByRole("textbox", { name: "Intention 1" }).fill(" Stay kind ");
    await page.getByRole("button", { name: "+ Add intention" }).click();
    await page.getByRole("button", { name: "+ Add intention" }).click();
    await page.getByRole("textbox", { name: "Intention 5" }).fill("Rest");
    await page.getByText("Saved", { exact: true }).waitFor();
    expect(await storedCharts(page)).toEqual([
      {
        weekStart: "2025-03-02",
        weekNumber: 10,
        theme: "Deep focus",
        intentions: ["Stay kind", "", "", "Rest"],
      },
    ]);
    await page.getByText("Saved", { exact: true }).waitFor({ state: "hidden" });

    await page.reload();
    await page
      .getByRole("navigation", { name: "Views" })
      .getByRole("button", { name: "Weekly Chart" })
      .click();
    await expect
      .poll(() => page.getByRole("textbox", { name: "Week theme" }).inputValue())
      .toBe("Deep focus");
    expect(await page.getByRole("textbox", { name: /^Intention \d$/ }).count()).toBe(4);
  });

  it("stores an edit made just before leaving the view", async () => {
    const page = await openWeekly(
      "2025-03-07T09:00:00",
      documentWith([{ weekStart: "2025-03-02", weekNumber: 10, theme: "Calm", intentions: ["", "", ""] }]),
    );
    await page.getByRole("textbox", { name: "Weekly Review" }).fill("Good week");
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Tasks" }).click();
    // The write completes a moment after the view has gone.
    await expect
      .poll(() => storedCharts(page))
      .toEqual([
        {
          weekStart: "2025-03-02",
          weekNumber: 10,
          theme: "Calm",
          intentions: ["", "", ""],
          review: "Good week",
        },
      ]);
  });

  it("on a Sunday two hours east of UTC: the ended ISO week, the editable review until a theme is saved, thoughts by local date", async () => {
    const thoughts: Thought[] = [
      // 01:00 on Sunday there, though still Saturday in UTC.
      { id: "1", body: "Just after midnight", createdAt: "2025-03-01T23:00:00.000Z" },
      { id: "3", body: "Saturday night", createdAt: "2025-03-01T20:00:00.000Z" },
      { id: "2", body: "Morning idea", createdAt: "2025-03-02T08:00:00.000Z" },
    ];
    const previous: WeeklyChart = {
      weekStart: "2025-02-23",
      weekNumber: 9,
      theme: "Ship",
      intentions: ["Brave", "", ""],
      review: "Shipped.\nTired.",
    };
    const page = await openWeekly(
      "2025-03-02T10:00:00",
      documentWith([previous], thoughts),
      "Africa/Johannesburg",
    );
    await page.getByText("W9", { exact: true }).waitFor();

    const thoughtsSection = page.getByRole("region", { name: "Thoughts from this week" });
    await thoughtsSection.getByText("Morning idea").waitFor();
    await thoughtsSection.getByText("Just after midnight").waitFor();
    expect(await thoughtsSection.getByText("Saturday night").count()).toBe(0);

    const history = page.getByRole("region", { name: "Previous weeks" });
    await history.getByText("W9 · 23 Feb – 1 Mar").waitFor();
    await history.getByRole("button", { name: "reviewed" }).click();
    await history.getByText(/Shipped\./).waitFor();

    await page.getByRole("textbox", { name: "Weekly Review" }).fill("Last week moved");
    await page.getByRole("textbox", { name: "Week theme" }).fill("Recovery");
    await page.getByRole("textbox", { name: "Weekly Review" }).waitFor({ state: "detached" });
    const current = (await storedCharts(page)).find((c) => c.weekStart === "2025-03-02");
    expect(current).toEqual({
      weekStart: "2025-03-02",
      weekNumber: 9,
      theme: "Recovery",
      intentions: ["", "", ""],
      review: "Last week moved",
    });
  });
});
