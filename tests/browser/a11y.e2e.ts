import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDocument } from "../fixtures/documents";
import { audit, type Finding } from "./a11yAudit";
import { openPage, setUpBrowser } from "./harness";

setUpBrowser();

const THEMES = ["graphite", "tide", "bloom", "nocturne", "voltage"] as const;
const MODES = ["light", "dark"] as const;

// Two objectives (one with key results, one with milestones), tasks in every section, thoughts
// and weekly charts; every optional feature on, so every screen has something to show.
const doc = {
  ...makeDocument(60),
  onboarding: { name: "Ada", pace: "full" },
  tutorialSeen: false,
  thoughtsEnabled: true,
  deepWorkEnabled: true,
};

const nav = (page: Page, name: string) =>
  page.getByRole("complementary", { name: "Sidebar" }).getByRole("button", { name, exact: true }).click();

async function openView(page: Page, name: string, heading: string | RegExp = name) {
  await nav(page, name);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

/**
 * Every screen of the planner in one theme and mode, from a single page: each step brings a
 * screen up and records what axe finds on it.
 */
async function auditEveryScreen(theme: string, mode: string): Promise<Record<string, Finding[]>> {
  const found: Record<string, Finding[]> = {};
  const check = async (screen: string, page: Page) => {
    const findings = await audit(page);
    if (findings.length > 0) found[screen] = findings;
  };
  const appearance = { tavro_theme: theme, tavro_mode: mode };
  const page = await openPage("/app", { now: "2025-03-05T09:00:00", storage: appearance });
  // Entrances and fades end at once, so each screen is checked as it settles rather than halfway
  // through a fade (the settled colours are the same either way).
  await page.emulateMedia({ reducedMotion: "reduce" });

  await page.getByRole("heading", { name: "Hey there." }).waitFor();
  await check("onboarding", page);

  await page.evaluate((state) => {
    localStorage.setItem("tavroa_state", state);
  }, JSON.stringify(doc));
  await page.reload();
  const tutorial = page.getByRole("dialog");
  await tutorial.waitFor();
  await check("tutorial", page);
  await tutorial.getByRole("button", { name: "Close tutorial" }).click();
  await tutorial.waitFor({ state: "detached" });

  await page.getByRole("heading", { level: 1 }).waitFor();
  await check("home", page);
  await page.getByRole("button", { name: "Add to today" }).click();
  await check("home, task editor", page);
  await page.keyboard.press("Escape");

  await page.keyboard.press("Control+k");
  await page.getByRole("dialog", { name: "Quick capture" }).waitFor();
  await check("quick capture", page);
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Quick capture" }).waitFor({ state: "detached" });

  await nav(page, "Thoughts");
  await page.getByRole("dialog", { name: "Thoughts" }).waitFor();
  await check("thoughts panel", page);
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "Thoughts" }).waitFor({ state: "detached" });

  await openView(page, "Tasks");
  for (const grouping of ["By time", "By objective", "By #", "Matrix"]) {
    await page.getByRole("button", { name: grouping, exact: true }).click();
    await page.getByRole("button", { name: grouping, pressed: true }).waitFor();
    await check(`tasks ${grouping}`, page);
  }
  await page.getByRole("button", { name: "By time", exact: true }).click();
  await page
    .getByRole("button", { name: /^Edit / })
    .first()
    .click();
  await page.getByRole("textbox", { name: "Task title" }).waitFor();
  await check("tasks, edit mode", page);
  // Filled choices and the delete confirmation only show once chosen.
  await page.getByRole("button", { name: /^((High|Low) energy|Energy)$/, expanded: false }).click();
  for (const level of ["High", "Low"]) {
    await page.getByRole("group", { name: "Energy" }).getByRole("button", { name: level }).click();
    await page.getByRole("button", { name: level, pressed: true }).waitFor();
    await check(`tasks, edit mode, ${level} energy chosen`, page);
  }
  await page.getByRole("button", { name: "Delete", exact: true }).click();
  await page.getByRole("button", { name: "Yes, delete" }).waitFor();
  await check("tasks, edit mode, delete confirmation", page);
  await page.keyboard.press("Escape");

  await openView(page, "Weekly Chart");
  await check("weekly chart", page);

  await openView(page, "Objectives");
  await page.getByRole("article").first().getByRole("button", { expanded: false }).first().click();
  await check("objectives, card open", page);
  const linkedTasks = page.getByRole("region", { name: "Linked tasks" }).first();
  await linkedTasks.getByRole("button", { expanded: false }).first().click();
  for (const status of ["To do", "In progress", "Done"]) {
    await linkedTasks.getByRole("button", { name: status, exact: true }).click();
    await linkedTasks.getByRole("button", { name: status, pressed: true }).waitFor();
    await check(`objectives, linked task ${status}`, page);
  }
  await page.getByRole("button", { name: "Edit objective" }).first().click();
  await check("objectives, editor", page);

  await openView(page, "Calendar");
  for (const calendarMode of ["Week", "Month", "Timeline"]) {
    await page.getByRole("button", { name: calendarMode, exact: true }).click();
    await page.getByRole("button", { name: calendarMode, pressed: true }).waitFor();
    await check(`calendar ${calendarMode}`, page);
  }
  await page.getByTestId("timeline-plot").getByRole("button").first().click();
  await page.getByRole("button", { name: /^Close details of/ }).waitFor();
  await check("calendar detail panel", page);

  await openView(page, "Settings");
  await check("settings", page);

  // The compact form of the task editor.
  await page.getByRole("group", { name: "Task form style" }).getByRole("button", { name: "Compact" }).click();
  await openView(page, "Home", /./);
  await page.getByRole("button", { name: "Add to today" }).click();
  await page.getByRole("textbox", { name: "Task title" }).waitFor();
  await check("home, compact task editor", page);

  for (const [screen, path] of [
    ["landing", "/"],
    ["privacy", "/privacy"],
    ["not found", "/no-such-page"],
  ]) {
    await page.goto(new URL(path, page.url()).toString());
    await page.getByRole("heading", { level: 1 }).first().waitFor();
    await check(screen, page);
  }
  return found;
}

/**
 * States that only come with use, on the same document: the Done section opened, capture fields
 * holding text, open menus, the Weekly Chart's "Saved", and the import and restore confirmations.
 */
async function auditStatesOfUse(theme: string, mode: string): Promise<Record<string, Finding[]>> {
  const found: Record<string, Finding[]> = {};
  const check = async (screen: string, page: Page) => {
    const findings = await audit(page);
    if (findings.length > 0) found[screen] = findings;
  };
  const storage = {
    tavro_theme: theme,
    tavro_mode: mode,
    tavroa_state: JSON.stringify({ ...doc, tutorialSeen: true }),
  };
  const page = await openPage("/app", { now: "2025-03-05T09:00:00", storage });
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.getByRole("heading", { level: 1 }).waitFor();

  await page.getByRole("textbox", { name: "Capture to Inbox" }).fill("Renew passport");
  await page.getByText("Enter to save").waitFor();
  await check("home, Inbox capture typed", page);
  await page.getByRole("textbox", { name: "Capture to Inbox" }).fill("");

  await nav(page, "Thoughts");
  const thoughts = page.getByRole("dialog", { name: "Thoughts" });
  await thoughts.getByRole("textbox", { name: "New thought" }).fill("Ask about the offsite");
  await thoughts.getByText("Enter to save").waitFor();
  await check("thoughts, new thought typed", page);
  await thoughts.getByRole("button", { name: "link objective" }).click();
  await thoughts.getByRole("menu", { name: "Objectives" }).waitFor();
  await check("thoughts, link objective menu", page);
  await thoughts.getByRole("button", { name: "link objective" }).click();
  await thoughts
    .getByRole("button", { name: /^Link to objective: / })
    .first()
    .click();
  await thoughts.getByRole("menu", { name: "Link to objective" }).waitFor();
  await check("thoughts, a thought's link menu", page);
  await thoughts.getByRole("button", { name: "Close thoughts" }).click();
  await thoughts.waitFor({ state: "detached" });

  await openView(page, "Tasks");
  const doneHeading = page.getByRole("region", { name: "Done" }).getByRole("button", { name: /^Done/ });
  await doneHeading.click();
  // The section is at the foot of the view: its cards are drawn once it is scrolled to.
  await doneHeading.evaluate((heading) => heading.scrollIntoView({ block: "start" }));
  await page
    .getByRole("region", { name: "Done" })
    .getByRole("button", { name: /^Edit / })
    .first()
    .waitFor();
  await check("tasks, Done section open", page);

  await openView(page, "Weekly Chart");
  await page.getByRole("textbox", { name: "Week theme" }).fill("Deep focus");
  await page.getByText("Saved", { exact: true }).waitFor();
  await check("weekly chart, saved", page);

  await openView(page, "Settings");
  await page.getByLabel("Data file to import").setInputFiles({
    name: "vantress-data.json",
    mimeType: "application/json",
    buffer: Buffer.from(JSON.stringify({ ...doc, tutorialSeen: true })),
  });
  await page.getByRole("button", { name: "Yes, replace" }).waitFor();
  await check("settings, import confirmation", page);
  await page.getByRole("button", { name: "Yes, replace" }).click();
  await page.getByRole("button", { name: "Restore" }).first().click();
  await page.getByRole("button", { name: "Yes, restore" }).waitFor();
  await check("settings, restore confirmation", page);
  return found;
}

describe("accessibility audit", () => {
  it.each(THEMES.flatMap((theme) => MODES.map((mode) => [theme, mode] as const)))(
    "finds nothing on any screen in %s %s",
    async (theme, mode) => {
      const found = await auditEveryScreen(theme, mode);
      if (process.env.A11Y_REPORT) console.log(JSON.stringify(found, null, 1));
      expect(found).toEqual({});
    },
    240_000,
  );

  // The colours these states add are checked in every theme by the stylesheet's contrast test;
  // opening them in four of the ten pairs keeps this file's run time in bounds.
  it.each([
    ["graphite", "light"],
    ["tide", "light"],
    ["bloom", "dark"],
    ["voltage", "dark"],
  ])(
    "finds nothing in the states that come with use in %s %s",
    async (theme, mode) => {
      const found = await auditStatesOfUse(theme, mode);
      if (process.env.A11Y_REPORT) console.log(JSON.stringify(found, null, 1));
      expect(found).toEqual({});
    },
    120_000,
  );
});
