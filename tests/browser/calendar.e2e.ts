import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Objective, Thought } from "../../core/types";
import { openPage, setUpBrowser } from "./harness";

setUpBrowser();

const growth: Objective = {
  id: "g",
  title: "Grow readers",
  type: "okr",
  startDate: "2025-01-10",
  endDate: "2025-03-20",
  keyResults: [{ text: "1k readers" }],
};

function documentWith(objectives: Objective[], thoughts: Thought[] = []): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Sam" }, tutorialSeen: true, objectives, thoughts };
}

async function openCalendar(now: string, doc: AppState, timezoneId = "Europe/London"): Promise<Page> {
  const page = await openPage("/app", { now, timezoneId, storage: { tavroa_state: JSON.stringify(doc) } });
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Calendar" }).click();
  await page.getByRole("heading", { name: "Calendar" }).waitFor();
  return page;
}

const period = (page: Page) => page.getByTestId("period-label").textContent();

describe("Calendar", () => {
  it("moves between months, draws the timeline and opens a month from its strip", async () => {
    const page = await openCalendar("2025-03-05T09:00:00", documentWith([growth]));
    expect(await period(page)).toBe("March 2025");
    await page.getByRole("button", { name: "Next", exact: true }).click();
    expect(await period(page)).toBe("April 2025");
    await page.getByRole("button", { name: "Today", exact: true }).click();

    await page.getByRole("button", { name: "Timeline", exact: true }).click();
    expect(await period(page)).toBe("Mar 2025 – Aug 2025");
    const bar = page.getByRole("button", { name: "Grow readers" });
    const plot = await page.getByTestId("timeline-plot").boundingBox();
    const box = await bar.boundingBox();
    expect(box && plot && [Math.round(box.x - plot.x), Math.round(box.width)]).toEqual([2, 172]);

    await bar.click();
    const panel = page.getByRole("complementary", { name: "Grow readers" });
    await panel.getByText("10 Jan – 20 Mar 2025").waitFor();

    await page
      .getByRole("group", { name: "Months" })
      .getByRole("button", { name: "Feb", exact: true })
      .click();
    await page.getByRole("button", { name: "Month", pressed: true }).waitFor();
    expect(await period(page)).toBe("February 2025");
    await panel.getByRole("button", { name: "Close" }).click();
    await panel.waitFor({ state: "detached" });
  });

  it("lists a thought on the local day it was captured in week mode, two hours east of UTC", async () => {
    const page = await openCalendar(
      "2025-03-03T09:00:00",
      documentWith([], [{ id: "1", body: "Late idea", createdAt: "2025-03-02T23:00:00.000Z" }]),
      "Africa/Johannesburg",
    );
    await page.getByRole("button", { name: "Week", exact: true }).click();
    expect(await period(page)).toBe("Week 10 · 2 Mar – 8 Mar 2025");
    // 23:00 UTC on Sunday is 01:00 on Monday there.
    await page.getByRole("listitem", { name: "Mon 3" }).getByText("Late idea").waitFor();
    expect(await page.getByRole("listitem", { name: "Sun 2" }).getByText("Late idea").count()).toBe(0);
  });

  it("sends the user to Objectives when no objective has a bar in the window", async () => {
    const page = await openCalendar(
      "2025-03-05T09:00:00",
      documentWith([{ ...growth, startDate: undefined }]),
    );
    await page.getByRole("button", { name: "Timeline", exact: true }).click();
    await page.getByText("No objectives with date ranges in this window.").waitFor();
    await page.getByRole("button", { name: "Go to Objectives →" }).click();
    await page.getByRole("heading", { name: "Objectives" }).waitFor();
  });
});
