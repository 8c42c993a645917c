import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { openPage, refuseStateWrites, setUpBrowser, storedStateText } from "./harness";

setUpBrowser();

const NOW = "2025-03-05T09:00:00";

const storedText = storedStateText;

async function storedDocument(page: Page): Promise<AppState | null> {
  const text = await storedText(page);
  return text === null ? null : (JSON.parse(text) as AppState);
}

function named(fields: Partial<AppState> = {}): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true, ...fields };
}

describe("first start", () => {
  it("goes from onboarding through the tutorial to the frame, and stays there after a restart", async () => {
    const page = await openPage("/app", { now: NOW });
    const name = page.getByPlaceholder("Your first name");
    const go = page.getByRole("button", { name: "Let's go →" });
    await name.waitFor();
    expect(await name.evaluate((element) => element === document.activeElement)).toBe(true);

    await name.fill("   ");
    expect(await go.isDisabled()).toBe(true);
    await name.press("Enter");
    expect(await storedText(page)).toBeNull();

    await name.fill("  Ada Lovelace ");
    await go.click();
    const tutorial = page.getByRole("dialog", { name: "Welcome to Vantress" });
    await tutorial.waitFor();
    const text = await storedText(page);
    expect(JSON.parse(text!)).toEqual({ ...makeDefaultState(), onboarding: { name: "Ada Lovelace" } });
    expect(text!.startsWith('{"onboarding":')).toBe(true);

    // A dot jump backwards slides in from the left; a forward one from the right.
    const dots = page.getByRole("group", { name: "Tutorial steps" }).getByRole("button");
    await dots.nth(5).click();
    await page.getByRole("heading", { name: "Track goals, groom the work" }).waitFor();
    expect(await page.getByTestId("tutorial-step").getAttribute("data-slide-from")).toBe("right");
    await dots.nth(1).click();
    await page.getByRole("heading", { name: "Your day, at a glance" }).waitFor();
    expect(await page.getByTestId("tutorial-step").getAttribute("data-slide-from")).toBe("left");

    await page.getByRole("button", { name: "Close tutorial" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    expect((await storedDocument(page))?.tutorialSeen).toBe(true);

    await page.reload();
    await page.getByRole("navigation", { name: "Views" }).waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await page.getByPlaceholder("Your first name").count()).toBe(0);
  });
});

describe("the frame", () => {
  it("offers the views for the stored pace and shows one view at a time", async () => {
    const page = await openPage("/app", {
      now: NOW,
      storage: { tavroa_state: JSON.stringify(named({ onboarding: { name: "Ada", pace: "structured" } })) },
    });
    const nav = page.getByRole("navigation", { name: "Views" });
    await nav.waitFor();
    expect(await nav.getByRole("button").allTextContents()).toEqual([
      "Home",
      "Tasks",
      "Weekly Chart",
      "Objectives",
    ]);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
    expect(await page.getByRole("button", { name: "Settings" }).getAttribute("aria-current")).toBe("page");
  });

  it("toggles quick capture with Ctrl+K from inside its text field; Ctrl+Shift+K does nothing", async () => {
    const page = await openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(named()) } });
    await page.getByRole("navigation", { name: "Views" }).waitFor();
    const capture = page.getByRole("dialog", { name: "Quick capture" });
    await page.keyboard.press("Control+k");
    await capture.waitFor();
    const title = capture.getByRole("textbox", { name: "Task title" });
    await title.fill("Draft");
    await title.focus();
    await page.keyboard.press("Control+Shift+K");
    expect(await capture.count()).toBe(1);
    await page.keyboard.press("Control+k");
    await capture.waitFor({ state: "detached" });
    await page.keyboard.press("Meta+k");
    await capture.waitFor();
  });

  it("collapses the sidebar to 3.5rem and back to 14rem", async () => {
    const page = await openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(named()) } });
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.waitFor();
    expect((await sidebar.boundingBox())?.width).toBe(224);
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await page.waitForFunction(() => document.querySelector("aside")?.getBoundingClientRect().width === 56);
    expect(await page.getByRole("button", { name: "Settings" }).count()).toBe(0);
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    await page.waitForFunction(() => document.querySelector("aside")?.getBoundingClientRect().width === 224);
  });

  it("reset shows onboarding, leaves the store empty and survives a restart", async () => {
    const page = await openPage("/app", {
      now: NOW,
      storage: { tavroa_state: JSON.stringify(named()), tavro_theme: "bloom" },
    });
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Reset all data" }).click();
    await page.getByRole("heading", { name: "Hey there." }).waitFor();
    expect(await storedText(page)).toBeNull();
    await page.reload();
    await page.getByRole("heading", { name: "Hey there." }).waitFor();
    expect(await storedText(page)).toBeNull();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("bloom");

    await page.getByPlaceholder("Your first name").fill("Bo");
    await page.getByPlaceholder("Your first name").press("Enter");
    await page.getByRole("dialog", { name: "Welcome to Vantress" }).waitFor();
  });

  it("shows an alert and keeps the screen as stored when the store refuses a write", async () => {
    const page = await openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(named()) } });
    await page.getByRole("button", { name: "Settings" }).click();
    const kanban = page.getByRole("switch", { name: "Kanban / In Progress" });
    await kanban.waitFor();
    // The store refuses writes from here on, as a full disk or an exhausted quota would.
    // (Filling the real quota is not deterministic in Chromium: its renderer-side cache lets
    // some writes through that the backend then drops.)
    await refuseStateWrites(page);
    const before = await storedText(page);
    await page.getByRole("switch", { name: "Daily quote" }).click();
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("switch", { name: "Daily quote" }).getAttribute("aria-checked")).toBe("true");
    expect(await storedText(page)).toBe(before);

    // The screen shows what a restart would show.
    await page.reload();
    await page.getByRole("button", { name: "Settings" }).click();
    expect(await page.getByRole("switch", { name: "Daily quote" }).getAttribute("aria-checked")).toBe("true");
  });
});
