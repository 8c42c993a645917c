import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { openPage, refuseStateWrites, setUpBrowser, storedStateText } from "./harness";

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

const SMALL_WINDOW = { width: 900, height: 600 };

/** Doubles the root font size, as a reader who sets 200 % text in the browser gets. */
async function doubleText(page: Page) {
  await page.evaluate(() => {
    document.documentElement.style.fontSize = "200%";
  });
}

/** How many lines the element's text takes. */
const lineCount = (locator: Locator) =>
  locator.evaluate((element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
  });

async function bottomOf(locator: Locator): Promise<number> {
  const box = await locator.boundingBox();
  if (!box) throw new Error("not shown");
  return box.y + box.height;
}

describe("a 900 × 600 window and 200 % text", () => {
  it("fits quick capture in the window and reaches its buttons at 200 % text", async () => {
    const page = await openApp(documentWith({}), SMALL_WINDOW);
    await page.keyboard.press("Control+k");
    const capture = page.getByRole("dialog", { name: "Quick capture" });
    const save = capture.getByRole("button", { name: "Capture →" });
    await save.waitFor();
    expect(await bottomOf(capture)).toBeLessThanOrEqual(SMALL_WINDOW.height);
    expect(await lineCount(capture.getByRole("button", { name: "Add", exact: true }))).toBe(1);

    await doubleText(page);
    for (const button of [capture.getByRole("button", { name: "Cancel" }), save]) {
      await button.scrollIntoViewIfNeeded();
      expect(await bottomOf(button)).toBeLessThanOrEqual(SMALL_WINDOW.height);
      expect(await isOnTop(button)).toBe(true);
    }
  });

  it("keeps the sidebar to a quarter of the window and grows small labels with the text", async () => {
    const page = await openApp(
      documentWith({
        objectives: [{ id: "o1", title: "Run a half marathon in spring", type: "okr", keyResults: [] }],
        tasks: [
          {
            id: "t1",
            title: "Book the race",
            createdAt: "2025-03-01T09:00:00.000Z",
            status: "todo",
            done: false,
            urgency: "high",
            importance: "high",
            tags: [],
            scheduledFor: "2025-03-05",
          },
        ],
      }),
      SMALL_WINDOW,
    );
    await openView(page, "Tasks");
    const pill = page
      .getByRole("button", { name: /^Expand Book the race/ })
      .locator("xpath=..")
      .getByText("Do First");
    await pill.waitFor();
    const fontSize = (locator: Locator) =>
      locator.evaluate((element) => Number.parseFloat(getComputedStyle(element).fontSize));
    const pillSize = await fontSize(pill);
    await doubleText(page);
    expect(await fontSize(pill)).toBe(pillSize * 2);
    const sidebar = await page.getByRole("complementary", { name: "Sidebar" }).boundingBox();
    expect(sidebar!.width).toBeLessThanOrEqual(SMALL_WINDOW.width / 4 + 1);

    await openView(page, "Objectives");
    const card = page.getByRole("article", { name: "Run a half marathon in spring" });
    const badge = card.getByText("OKR", { exact: true });
    expect(await fontSize(badge)).toBeGreaterThanOrEqual(20);
    // The title keeps room for more than a few characters.
    const title = card.getByText("Run a half marathon in spring");
    expect((await title.boundingBox())!.width).toBeGreaterThan(250);
  });

  it("leaves the bottom card clear of the store-error notice", async () => {
    const tasks = Array.from({ length: 12 }, (_, index) => ({
      id: `t${index}`,
      title: `Errand ${index + 1}`,
      createdAt: "2025-03-01T09:00:00.000Z",
      status: "todo" as const,
      done: false,
      urgency: "low" as const,
      importance: "low" as const,
      tags: [],
      scheduledFor: "2025-03-05",
    }));
    const page = await openApp(documentWith({ tasks }), SMALL_WINDOW);
    await openView(page, "Tasks");
    await refuseStateWrites(page);
    await page.getByRole("button", { name: "Status of Errand 1: not started" }).click();
    const notice = page.getByRole("alert");
    await notice.waitFor();
    // Scrolled to the end, the view's last control is above the notice.
    await page.locator("main").evaluate((main) => {
      for (const box of [main, ...main.querySelectorAll("*")])
        if (getComputedStyle(box).overflowY === "auto") box.scrollTop = box.scrollHeight;
    });
    const noticeTop = (await notice.boundingBox())!.y;
    expect(await bottomOf(page.locator("main button").last())).toBeLessThanOrEqual(noticeTop);
  });

  it("draws a key result's target as an icon, not an emoji a system may lack", async () => {
    const page = await openApp(
      documentWith({
        objectives: [
          {
            id: "o1",
            title: "Grow the newsletter",
            type: "okr",
            keyResults: [{ text: "More readers", target: "1k" }],
          },
        ],
      }),
      SMALL_WINDOW,
    );
    await openView(page, "Objectives");
    await page.getByRole("article").getByRole("button", { expanded: false }).first().click();
    const target = page.getByText("1k");
    await target.waitFor();
    expect(await target.textContent()).not.toContain("\u{1F3AF}");
    expect(await target.locator("svg").count()).toBe(1);
  });
});
