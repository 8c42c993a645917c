import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { openPage, setUpBrowser } from "./harness";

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
    await page.getByRole("complementary", { name: "Thoughts" }).waitFor();
    await page.keyboard.press("Control+k");
    const capture = page.getByRole("dialog", { name: "Quick capture" });
    await capture.getByRole("button", { name: "Capture →" }).waitFor();
    await capture.getByPlaceholder(/./).first().fill("Call the bank");
    expect(await isOnTop(capture.getByRole("button", { name: "Capture →" }))).toBe(true);
    await capture.getByRole("button", { name: "Capture →" }).click();
    await capture.waitFor({ state: "detached" });
    const stored = await page.evaluate(() => localStorage.getItem("tavroa_state") ?? "");
    expect(stored).toContain("Call the bank");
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
    const style = await card.evaluate((element) => {
      const computed = getComputedStyle(element);
      const probe = document.createElement("div");
      probe.style.boxShadow = "var(--tavro-shadow-pop)";
      document.body.append(probe);
      const pop = getComputedStyle(probe).boxShadow;
      probe.remove();
      return { radius: computed.borderTopLeftRadius, shadow: computed.boxShadow, pop };
    });
    expect(style.radius).toBe("14px");
    expect(style.shadow).toContain(style.pop);
  });
});
