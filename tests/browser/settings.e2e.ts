import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

async function openSettings(storage: Record<string, string> = {}): Promise<Page> {
  const doc: AppState = { ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true };
  const page = await openPage("/app", {
    now: "2025-03-05T09:00:00",
    storage: { tavroa_state: JSON.stringify(doc), ...storage },
  });
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
  return page;
}

const stored = (page: Page) => storedState<AppState>(page);

describe("Settings in the browser", () => {
  it("keeps every framework, feature and appearance choice across a restart", async () => {
    const page = await openSettings();
    expect(await page.getByText("Sync is off").count()).toBe(1);
    expect(await page.getByText("Vantress v0.3.11").count()).toBe(1);

    for (const name of [
      "GTD (Getting Things Done)",
      "Eisenhower Matrix",
      "Kanban / In Progress",
      "Daily quote",
    ]) {
      await page.getByRole("switch", { name }).click();
    }
    for (const name of ["Thoughts", "Deep Work"]) await page.getByRole("switch", { name }).click();
    await page
      .getByRole("group", { name: "Task form style" })
      .getByRole("button", { name: "Long form" })
      .click();
    await page.getByRole("button", { name: "Dark" }).click();
    await page.getByRole("button", { name: "Tide" }).click();
    await page.getByRole("button", { name: /IBM Plex Sans/ }).click();
    await page.getByRole("button", { name: "Largest" }).click();

    expect(await stored(page)).toMatchObject({
      gtdEnabled: false,
      eisenhowerEnabled: false,
      kanbanEnabled: false,
      quotesEnabled: false,
      thoughtsEnabled: true,
      deepWorkEnabled: true,
      taskFormStyle: "longform",
    });

    await page.reload();
    await page.getByRole("navigation", { name: "Views" }).waitFor();
    // The frame is new after a restart: it opens on Home with the Thoughts entry present.
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Thoughts" }).waitFor();
    await page.getByRole("button", { name: "Settings" }).click();
    for (const name of [
      "GTD (Getting Things Done)",
      "Eisenhower Matrix",
      "Kanban / In Progress",
      "Daily quote",
    ]) {
      expect(await page.getByRole("switch", { name }).getAttribute("aria-checked")).toBe("false");
    }
    expect(await page.getByRole("switch", { name: "Deep Work" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.getByRole("button", { name: "Tide" }).getAttribute("aria-pressed")).toBe("true");
    const root = await page.evaluate(() => ({
      theme: document.documentElement.dataset.theme,
      dark: document.documentElement.classList.contains("dark"),
      font: document.documentElement.style.getPropertyValue("--font-sans"),
      size: getComputedStyle(document.documentElement).fontSize,
    }));
    expect(root).toEqual({ theme: "tide", dark: true, font: "var(--font-ibm-plex)", size: "18px" });
  });

  it("sets the preview sentence at the text size's scale on top of the root size", async () => {
    const page = await openSettings();
    await page.getByRole("slider", { name: "Text size" }).fill("4");
    const sizes = await page.evaluate(() => ({
      root: document.documentElement.style.fontSize,
      preview: getComputedStyle(
        [...document.querySelectorAll("p")].find(
          (p) => p.textContent === "The quick brown fox jumps over the lazy dog.",
        )!,
      ).fontSize,
    }));
    expect(sizes).toEqual({ root: "112.5%", preview: "20.25px" });
  });
});
