import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { openPage, setUpBrowser, storedStateText } from "./harness";

setUpBrowser();

function documentWith(fields: Partial<AppState>): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Sam" }, tutorialSeen: true, ...fields };
}

async function openApp(doc: AppState, viewport = { width: 1280, height: 800 }): Promise<Page> {
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc) },
    viewport,
  });
  await page.getByRole("navigation", { name: "Views" }).waitFor();
  return page;
}

const openView = (page: Page, name: string) =>
  page.getByRole("navigation", { name: "Views" }).getByRole("button", { name, exact: true }).click();

/** Whether a click at the centre of the element would reach it (nothing drawn over it). */
function isOnTop(locator: Locator): Promise<boolean> {
  return locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return hit !== null && (hit === element || element.contains(hit));
  });
}

describe("overlays", () => {
  it("quick capture opened over the Thoughts panel in a narrow window is on top and usable", async () => {
    const page = await openApp(documentWith({ thoughtsEnabled: true }), { width: 900, height: 700 });
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Thoughts" }).click();
    await page.getByRole("dialog", { name: "Thoughts" }).waitFor();
    await page.keyboard.press("Control+k");
    const capture = page.getByRole("dialog", { name: "Quick capture" });
    await capture.getByRole("button", { name: "Capture →" }).waitFor();
    await capture.getByPlaceholder(/./).first().fill("Call the bank");
    expect(await isOnTop(capture.getByRole("button", { name: "Capture →" }))).toBe(true);
    await capture.getByRole("button", { name: "Capture →" }).click();
    await capture.waitFor({ state: "detached" });
    await expect.poll(async () => (await storedStateText(page)) ?? "").toContain("Call the bank");
  });
});

describe("task card", () => {
  it("uses the control radius and the small shadow", async () => {
    const page = await openApp(
      documentWith({
        tasks: [
          {
            id: "a",
            title: "Write report",
            status: "todo",
            done: false,
            urgency: "low",
            importance: "low",
            scheduledFor: "2025-03-05",
            createdAt: "2025-03-01T09:00:00.000Z",
          },
        ],
      }),
    );
    await openView(page, "Tasks");
    const card = page.locator("[data-task-id='a']");
    await card.waitFor();
    // The shadow is the theme's pre-blurred image around the card, which must load.
    const style = await card.evaluate(async (element) => {
      const computed = getComputedStyle(element);
      const image = getComputedStyle(element, "::after").borderImageSource;
      const url = /url\("?([^")]+)"?\)/.exec(image)?.[1];
      const response = url ? await fetch(url) : undefined;
      return {
        radius: computed.borderTopLeftRadius,
        image,
        themeImage: getComputedStyle(document.documentElement).getPropertyValue("--tavro-shadow-pop-image"),
        loaded: response?.ok && response.headers.get("content-type"),
      };
    });
    expect(style.radius).toBe("14px");
    expect(style.image).toContain("/shadows/pop-light.svg");
    expect(style.themeImage).toContain("/shadows/pop-light.svg");
    expect(style.loaded).toContain("image/svg+xml");
  });
});

describe("long unbroken text", () => {
  const url = "https://example.com/" + "a-very-long-path-segment-".repeat(12);

  /** Whether any element inside the view is wider than the view's own box. */
  const overflows = (page: Page) =>
    page.evaluate(() => {
      const main = document.querySelector("main")!;
      const right = main.getBoundingClientRect().right + 1;
      // Text cut off on purpose (an ellipsis, a scroller) is inside a box that clips it.
      const clipped = (element: Element) => {
        for (let box = element.parentElement; box && box !== main; box = box.parentElement) {
          if (getComputedStyle(box).overflowX !== "visible") return true;
        }
        return false;
      };
      const wide = [...main.querySelectorAll("*")].find(
        (element) =>
          element.getClientRects().length > 0 &&
          element.getBoundingClientRect().right > right &&
          !clipped(element),
      );
      // The offending element, so a failure names it.
      return wide ? `${wide.tagName} ${wide.className} ${wide.textContent?.slice(0, 40)}` : false;
    });

  it("breaks in the Weekly Chart, the Calendar and the objective card, and the target leaves room", async () => {
    const page = await openApp(
      documentWith({
        onboarding: { name: "Sam", pace: "full" },
        vantresses: [
          { weekStart: "2025-03-02", weekNumber: 10, theme: url, intentions: [url, "", ""] },
          { weekStart: "2025-02-23", weekNumber: 9, theme: url, intentions: [url], review: url },
        ],
        objectives: [
          {
            id: "o",
            title: url,
            type: "okr",
            keyResults: [{ text: "Read twelve books", target: url }],
            startDate: "2025-03-01",
            endDate: "2025-03-31",
          },
        ],
      }),
      { width: 1000, height: 800 },
    );
    await openView(page, "Weekly Chart");
    await page.getByRole("region", { name: "Previous weeks" }).waitFor();
    await page.getByRole("button", { name: /reviewed/ }).click();
    expect(await overflows(page)).toBe(false);

    await openView(page, "Objectives");
    await page.locator("button[aria-expanded='false']").first().click();
    const keyResult = page.getByText("Read twelve books");
    await keyResult.waitFor();
    expect(await overflows(page)).toBe(false);
    expect((await keyResult.boundingBox())!.width).toBeGreaterThan(80);

    await openView(page, "Calendar");
    await page.getByRole("heading", { name: "Calendar", level: 1 }).waitFor();
    expect(await overflows(page)).toBe(false);
  });
});
