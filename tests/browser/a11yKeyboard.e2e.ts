import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Objective, Task } from "../../core/types";
import { openPage, setUpBrowser } from "./harness";
import { focusChange } from "./pixels";

setUpBrowser();

const NOW = "2025-03-05T09:00:00";

function task(id: string, title: string, scheduledFor?: string): Task {
  return {
    id,
    title,
    createdAt: "2025-03-01T09:00:00.000Z",
    status: "todo",
    done: false,
    urgency: "low",
    importance: "low",
    tags: [],
    scheduledFor,
  };
}

function documentWith(changes: Partial<AppState> = {}): AppState {
  return {
    ...makeDefaultState(),
    onboarding: { name: "Ada", pace: "full" },
    tutorialSeen: true,
    thoughtsEnabled: true,
    tasks: [task("a", "Pay rent", "2025-03-05"), task("b", "Call mum", "2025-03-05")],
    ...changes,
  };
}

async function open(doc: AppState): Promise<Page> {
  const page = await openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(doc) } });
  await page.getByRole("heading", { level: 1 }).first().waitFor();
  return page;
}

/** The focused element as a user would describe it: its role and accessible name. */
async function focused(page: Page): Promise<string> {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return "body";
    const role = element.getAttribute("role") ?? element.tagName.toLowerCase();
    const name =
      element.getAttribute("aria-label") ??
      (element.getAttribute("aria-labelledby")
        ? document.getElementById(element.getAttribute("aria-labelledby")!)?.textContent
        : element.textContent);
    return `${role} ${name?.trim() ?? ""}`;
  });
}

const waitForFocus = (page: Page, expected: string) =>
  expect.poll(() => focused(page), { timeout: 10_000 }).toBe(expected);

const announced = (page: Page) => page.getByRole("status").textContent();

describe("keyboard use", () => {
  it("offers a skip link first and titles the window after the view", async () => {
    const page = await open(documentWith());
    expect(await page.title()).toBe("Home — Vantress");
    await page.keyboard.press("Tab");
    await waitForFocus(page, "a Skip to content");
    await page.keyboard.press("Enter");
    await waitForFocus(page, "main Home");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.querySelector("main")!.contains(document.activeElement))).toBe(
      true,
    );
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("button", { name: "Tasks" }).click();
    await expect.poll(() => page.title()).toBe("Tasks — Vantress");
  });

  it("lands on the view when the tutorial closes", async () => {
    const page = await open(documentWith({ tutorialSeen: false }));
    await page.getByRole("dialog").waitFor();
    expect(await page.locator("main").getAttribute("inert")).not.toBeNull();
    await page.getByRole("button", { name: "Close tutorial" }).focus();
    await page.keyboard.press("Enter");
    await waitForFocus(page, "main Home");
    expect(await page.locator("main").getAttribute("inert")).toBeNull();
  });

  it("returns from quick capture to the control that opened it and announces the capture", async () => {
    const page = await open(documentWith());
    await page.getByRole("button", { name: "Add to today" }).focus();
    await page.keyboard.press("Control+k");
    await page.getByRole("dialog", { name: "Quick capture" }).waitFor();
    await page.keyboard.type("Book dentist");
    await page.keyboard.press("Enter");
    await waitForFocus(page, "button Add to today");
    await expect.poll(() => announced(page)).toBe("Task captured to Inbox");

    await page.keyboard.press("Control+k");
    await page.getByRole("dialog", { name: "Quick capture" }).waitFor();
    await page.keyboard.press("Escape");
    await waitForFocus(page, "button Add to today");
  });

  it("keeps Tab inside the Thoughts panel, closes it on Escape and returns to its button", async () => {
    const page = await open(
      documentWith({ thoughts: [{ id: "t1", body: "Try mornings", createdAt: "2025-03-05T08:00:00.000Z" }] }),
    );
    await page
      .getByRole("complementary", { name: "Sidebar" })
      .getByRole("button", { name: "Thoughts" })
      .focus();
    await page.keyboard.press("Enter");
    const panel = page.getByRole("dialog", { name: "Thoughts" });
    await panel.waitFor();
    expect(await panel.getAttribute("aria-modal")).toBe("true");
    expect(await page.locator("main").getAttribute("inert")).not.toBeNull();
    for (let press = 0; press < 25; press++) {
      await page.keyboard.press(press % 5 === 4 ? "Shift+Tab" : "Tab");
      expect(await panel.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    }
    await panel.getByRole("button", { name: "Close thoughts" }).focus();
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    await waitForFocus(page, "button Thoughts");
  });

  it("moves to the next task when a completed one leaves its list, then to the add button", async () => {
    const page = await open(documentWith({ kanbanEnabled: false }));
    const today = page.getByRole("region", { name: "Today" });
    await today.getByRole("button", { name: "Status of Pay rent: not started" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => announced(page)).toBe("Task completed");
    await waitForFocus(page, "button Status of Call mum: not started");
    await page.keyboard.press("Enter");
    await waitForFocus(page, "button Add to today");
  });

  it("keeps the focus in the section when a saved edit moves the task elsewhere", async () => {
    const page = await open(documentWith({ kanbanEnabled: false }));
    await page.getByRole("complementary", { name: "Sidebar" }).getByRole("button", { name: "Tasks" }).click();
    const today = page.getByRole("region", { name: "Today" });
    await today.getByRole("button", { name: "Edit Pay rent" }).focus();
    await page.keyboard.press("Enter");
    await today.getByRole("textbox", { name: "Task title" }).waitFor();
    await today.getByRole("button", { name: "When: Today" }).click();
    await today.getByRole("button", { name: "Tomorrow", exact: true }).click();
    await today.getByRole("textbox", { name: "Task title" }).focus();
    await page.keyboard.press("Enter");
    await waitForFocus(page, "button Status of Call mum: not started");
  });

  it("cancels Home's task editor and a task's edit mode with Escape", async () => {
    const page = await open(documentWith());
    await page.getByRole("button", { name: "Add to today" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.type("Half a thought");
    await page.keyboard.press("Escape");
    await waitForFocus(page, "button Add to today");

    await page.getByRole("button", { name: "Edit Call mum" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.type(" later");
    await page.keyboard.press("Escape");
    await waitForFocus(page, "button Edit Call mum");
    expect(await page.getByText("Call mum later").count()).toBe(0);
  });
});

const objectives: Objective[] = [
  {
    id: "o1",
    title: "Run a half marathon",
    type: "okr",
    keyResults: [{ text: "Sub two hours", target: "1:59" }],
    notes: "Three runs a week",
    startDate: "2025-03-01",
    endDate: "2025-05-31",
  },
  { id: "o2", title: "Launch the site", type: "okr", startDate: "2025-02-01", endDate: "2025-04-30" },
];
const thought = { id: "t1", body: "Try mornings", createdAt: "2025-03-05T08:00:00.000Z" };

async function openThoughts(page: Page) {
  await page
    .getByRole("complementary", { name: "Sidebar" })
    .getByRole("button", { name: "Thoughts" })
    .click();
  const panel = page.getByRole("dialog", { name: "Thoughts" });
  await panel.waitFor();
  // The panel slides in on a spring: wait until it rests against the window's edge.
  await expect
    .poll(() => panel.evaluate((element) => element.getBoundingClientRect().right - window.innerWidth))
    .toBe(0);
  return panel;
}

describe("focus in menus and side panels", () => {
  it("moves through the Thoughts link menus with the arrow keys and closes only the menu on Escape", async () => {
    const page = await open(documentWith({ objectives, thoughts: [thought] }));
    const panel = await openThoughts(page);

    await panel.getByRole("button", { name: "link objective" }).focus();
    await page.keyboard.press("Enter");
    await waitForFocus(page, "menuitem Run a half marathon");
    for (const [key, expected] of [
      ["ArrowDown", "Launch the site"],
      ["ArrowDown", "Run a half marathon"],
      ["ArrowUp", "Launch the site"],
      ["Home", "Run a half marathon"],
      ["End", "Launch the site"],
    ]) {
      await page.keyboard.press(key);
      await waitForFocus(page, `menuitem ${expected}`);
    }
    await page.keyboard.press("Escape");
    await panel.getByRole("menu").waitFor({ state: "detached" });
    expect(await panel.isVisible()).toBe(true);
    await waitForFocus(page, "button link objective");
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await panel.getByText("Launch the site").waitFor();
    await waitForFocus(page, "input New thought");

    await panel.getByRole("button", { name: "Link to objective: Try mornings" }).focus();
    await page.keyboard.press("Enter");
    await waitForFocus(page, "menuitem Run a half marathon");
    await page.keyboard.press("End");
    await waitForFocus(page, "menuitem Launch the site");
    await page.keyboard.press("Escape");
    await waitForFocus(page, "button Link to objective: Try mornings");
    expect(await panel.isVisible()).toBe(true);
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await panel.getByRole("button", { name: "Linked objective: Run a half marathon" }).waitFor();
    await waitForFocus(page, "button Link to objective: Try mornings");
  });

  it.each(["light", "dark"])(
    "shows the focus on the New thought field and the menu items (%s)",
    async (mode) => {
      const page = await openPage("/app", {
        now: NOW,
        storage: { tavroa_state: JSON.stringify(documentWith({ objectives })), tavro_mode: mode },
      });
      await page.emulateMedia({ reducedMotion: "reduce" });
      const panel = await openThoughts(page);
      const field = panel.getByRole("textbox", { name: "New thought" });
      // A change of at least 3:1 somewhere around the control: more than a faint shadow or tint.
      expect(await focusChange(field.locator(".."), () => field.focus())).toBeGreaterThan(100);

      await panel.getByRole("button", { name: "link objective" }).focus();
      await page.keyboard.press("Enter");
      await waitForFocus(page, "menuitem Run a half marathon");
      const second = panel.getByRole("menuitem", { name: "Launch the site" });
      expect(await focusChange(second, () => page.keyboard.press("ArrowDown"))).toBeGreaterThan(100);
    },
  );

  it("returns from the Calendar detail's Close button to the bar that opened it", async () => {
    const page = await open(documentWith({ objectives }));
    await page
      .getByRole("complementary", { name: "Sidebar" })
      .getByRole("button", { name: "Calendar" })
      .click();
    await page.getByRole("button", { name: "Timeline", exact: true }).click();
    await page.getByTestId("timeline-plot").getByRole("button", { name: "Launch the site" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Close details of Launch the site" }).focus();
    await page.keyboard.press("Enter");
    await page.getByRole("complementary", { name: "Launch the site" }).waitFor({ state: "detached" });
    await waitForFocus(page, "button Launch the site");
  });

  it("returns from a cancelled or saved objective edit to its Edit button", async () => {
    const page = await open(documentWith({ objectives }));
    await page
      .getByRole("complementary", { name: "Sidebar" })
      .getByRole("button", { name: "Objectives" })
      .click();
    const card = page.getByRole("article", { name: "Run a half marathon" });
    for (const end of ["Cancel", "Save"]) {
      await card.getByRole("button", { name: "Edit objective" }).focus();
      await page.keyboard.press("Enter");
      await card.getByRole("button", { name: end, exact: true }).focus();
      await page.keyboard.press("Enter");
      await card.getByRole("button", { name: "Edit objective", pressed: false }).waitFor();
      await waitForFocus(page, "button Edit objective");
    }
  });
});

describe("names and announcements", () => {
  it("announces a view switch and a saved task edit", async () => {
    const page = await open(documentWith());
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Tasks" }).click();
    await expect.poll(() => announced(page)).toBe("Tasks");
    await page.getByRole("button", { name: "Edit Pay rent" }).click();
    await page.getByRole("textbox", { name: "Task title" }).fill("Pay rent today");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await expect.poll(() => announced(page)).toBe("Task saved");
    await sidebar.getByRole("button", { name: "Weekly Chart" }).click();
    await expect.poll(() => announced(page)).toBe("Weekly Chart");
  });

  it("names each previous week's review button by its week, and the Thoughts dialog holds no banner", async () => {
    const page = await open(
      documentWith({
        vantresses: [
          { weekStart: "2025-02-23", weekNumber: 9, theme: "Rest", intentions: [], review: "Slept well" },
          { weekStart: "2025-02-16", weekNumber: 8, theme: "Move", intentions: [], review: "Ran twice" },
        ],
      }),
    );
    await page
      .getByRole("complementary", { name: "Sidebar" })
      .getByRole("button", { name: "Weekly Chart" })
      .click();
    await page.getByRole("button", { name: "reviewed, W9 · 23 Feb – 1 Mar" }).waitFor();
    await page.getByRole("button", { name: "reviewed, W8 · 16 Feb – 22 Feb" }).waitFor();

    const panel = await openThoughts(page);
    expect(await panel.getByRole("banner").count()).toBe(0);
  });
});

describe("reduced motion", () => {
  it("draws the tutorial, its steps, Home and Settings in their final state at once", async () => {
    // The real clock, so frames run as they would for the user.
    const page = await openPage("/app", {
      storage: { tavroa_state: JSON.stringify(documentWith({ tutorialSeen: false })) },
    });
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.reload();
    const settled = () =>
      page.evaluate(
        () =>
          // Two frames: a transition that starts in the frame of the click (the active item's
          // colour) has ended by the next one under reduced motion.
          new Promise<string[]>((done) =>
            requestAnimationFrame(() =>
              requestAnimationFrame(() =>
                done(
                  document
                    .getAnimations()
                    .filter((animation) => animation.playState === "running")
                    // Colour changes (the active item's) are not motion.
                    .filter(
                      (animation) =>
                        !(
                          animation instanceof CSSTransition &&
                          /color|fill|stroke/.test(animation.transitionProperty)
                        ),
                    )
                    .map((animation) => String((animation as CSSAnimation).animationName ?? animation.id)),
                ),
              ),
            ),
          ),
      );
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    // Two frames in, a played entrance would still be near its start.
    const afterTwoFrames = (element: Element) =>
      new Promise<string>((done) =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(getComputedStyle(element).opacity))),
      );
    expect(await dialog.evaluate(afterTwoFrames)).toBe("1");
    await page.getByRole("button", { name: "Next" }).click();
    // The next step mounts once the last one has left (a frame or two on a busy machine); from
    // then on it must be in place within a few frames, where a played slide takes about twenty.
    const step = page.getByTestId("tutorial-step");
    const look = await step.evaluate(
      (element) =>
        new Promise<{ opacity: string; transform: string }>((done) => {
          let frames = 0;
          const look = () => {
            const style = getComputedStyle(element);
            if ((style.opacity === "1" && style.transform !== "") || ++frames > 4)
              done({ opacity: style.opacity, transform: style.transform });
            else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        }),
    );
    expect(look.opacity).toBe("1");
    expect(["none", "matrix(1, 0, 0, 1, 0, 0)"]).toContain(look.transform);
    await page.getByRole("button", { name: "Close tutorial" }).click();
    await dialog.waitFor({ state: "detached" });
    const section = page.getByRole("region", { name: "Today" });
    expect(await section.locator("xpath=..").evaluate(afterTwoFrames)).toBe("1");
    await page
      .getByRole("complementary", { name: "Sidebar" })
      .getByRole("button", { name: "Settings" })
      .click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    expect(await settled()).toEqual([]);
  });
});
