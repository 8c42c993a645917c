import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { baseUrl, openPage, setUpBrowser } from "./harness";

setUpBrowser();

const defaultTitle = "Vantress — Your life, in focus";
const defaultDescription = "A multi-dimensional productivity planner that meets you where you are.";
const installerHref = "/downloads/Vantress_0.3.11_x64-setup.exe";

type Head = {
  lang: string | null;
  title: string;
  description: string | null;
  robots: string | null;
  viewport: string | null;
  icons: { href: string | null; type: string | null; sizes: string | null }[];
};

function readHead(page: Page): Promise<Head> {
  return page.evaluate(() => {
    const meta = (name: string) =>
      document.querySelector(`meta[name="${name}"]`)?.getAttribute("content") ?? null;
    return {
      lang: document.documentElement.getAttribute("lang"),
      title: document.title,
      description: meta("description"),
      robots: meta("robots"),
      viewport: meta("viewport"),
      icons: [...document.querySelectorAll('link[rel="icon"]')].map((link) => ({
        href: link.getAttribute("href"),
        type: link.getAttribute("type"),
        sizes: link.getAttribute("sizes"),
      })),
    };
  });
}

async function landingHeading(page: Page): Promise<void> {
  await page.getByRole("heading", { level: 1, name: "Your life, in focus." }).waitFor();
}

describe("page heads", () => {
  it.each([
    { path: "/", title: defaultTitle, description: defaultDescription, robots: null },
    { path: "/app", title: defaultTitle, description: defaultDescription, robots: null },
    {
      path: "/privacy",
      title: "Privacy Policy — Vantress",
      description: "How Vantress handles your data.",
      robots: null,
    },
    {
      path: "/404.html",
      title: "404: This page could not be found.",
      description: defaultDescription,
      robots: "noindex",
    },
  ])(
    "$path carries its title, description, icons and robots",
    async ({ path, title, description, robots }) => {
      const page = await openPage(path);
      expect(await readHead(page)).toEqual({
        lang: "en",
        title,
        description,
        robots,
        viewport: "width=device-width, initial-scale=1",
        icons: [
          { href: "/favicon.ico", type: "image/x-icon", sizes: "16x16" },
          { href: "/icon.svg", type: "image/svg+xml", sizes: "any" },
        ],
      });
    },
  );
});

describe("landing page", () => {
  it.each(["Sign in", "Get started →"])("%s opens the planner", async (name) => {
    const page = await openPage("/");
    await page.getByRole("link", { name, exact: true }).click();
    await page.waitForURL(`${baseUrl()}/app`);
    expect(new URL(page.url()).pathname).toBe("/app");
  });

  it("shows the showcase windows with their sample content", async () => {
    const page = await openPage("/");
    await landingHeading(page);
    await expect(page.getByText("Beta", { exact: true }).isVisible()).resolves.toBe(true);

    const today = page.getByRole("figure", { name: "Preview of today's tasks" });
    const rows = await today.getByRole("listitem").evaluateAll((items) =>
      items.map((item) => {
        const title = item.querySelector("span:not([aria-hidden]):not([data-quadrant])") as HTMLElement;
        const dot = item.querySelector("[data-quadrant]") as HTMLElement;
        return {
          text: item.textContent,
          state: item.querySelector("[role=img]")?.getAttribute("aria-label"),
          struck: getComputedStyle(title).textDecorationLine,
          quadrant: dot.dataset.quadrant,
          dot: getComputedStyle(dot).backgroundColor,
        };
      }),
    );
    expect(rows.map(({ text, state, struck, quadrant }) => ({ text, state, struck, quadrant }))).toEqual([
      { text: "Ship v0.4 release notesIn progress", state: "Not done", struck: "none", quadrant: "do-first" },
      { text: "Review Q3 objectives", state: "Not done", struck: "none", quadrant: "schedule" },
      { text: "Reply to design feedback", state: "Not done", struck: "none", quadrant: "delegate" },
      { text: "Clean up backlog", state: "Done", struck: "line-through", quadrant: "eliminate" },
    ]);
    // Four distinct quadrant colours.
    expect(new Set(rows.map((row) => row.dot)).size).toBe(4);

    const week = page.getByRole("figure", { name: "Preview of a weekly plan" });
    expect(await week.getByRole("listitem").allTextContents()).toEqual([
      "Ship the timeline redesign",
      "Protect two mornings for writing",
      "Say no to one non-essential meeting",
    ]);
    for (const text of [
      "This week's theme",
      "Deep work over busywork",
      "Intentions",
      "Saved automatically",
    ]) {
      expect(await week.getByText(text, { exact: true }).count()).toBe(1);
    }

    const system = page.getByRole("figure", { name: "Preview of the planning models settings" });
    expect(await system.getByText("Models and System", { exact: true }).count()).toBe(1);
    expect(await system.getByRole("listitem").allTextContents()).toEqual([
      "GTD (Getting Things Done)Capture unscheduled tasks in an Inbox.On",
      "Eisenhower MatrixUrgency/importance pills on every task.On",
      "Kanban / In ProgressTwo-click completion with an in-between state.Off",
    ]);
    // The switches are a drawing: nothing in the card can be operated.
    expect(await system.locator("button, input, [role=switch], a").count()).toBe(0);

    expect(await page.getByRole("heading", { level: 3 }).allTextContents()).toEqual([
      "Start with today",
      "Plan the week, not just the day",
      "Your system, your rules",
      "Tasks that fit your day",
      "A weekly rhythm",
      "Objectives that connect to the work",
      "A calendar view to allow for macro progress planning",
    ]);
  });

  it("offers the Windows installer and links the privacy policy", async () => {
    const page = await openPage("/");
    const download = page.getByRole("link", { name: "Download for Windows · v0.3.11" });
    expect(await download.getAttribute("href")).toBe(installerHref);
    expect(await page.getByRole("heading", { name: "Desktop app" }).count()).toBe(1);

    await page.getByRole("link", { name: "Privacy Policy" }).click();
    await page.getByRole("heading", { level: 1, name: "Privacy Policy" }).waitFor();
    expect(new URL(page.url()).pathname).toBe("/privacy");
  });

  it("reveals the feature cards once they scroll into view, or at once with reduced motion", async () => {
    // How visible the card is: the product of its own and its ancestors' opacities.
    const opacity = (page: Page) =>
      page
        .getByRole("article")
        .filter({ hasText: "A weekly rhythm" })
        .evaluate((card) => {
          let shown = 1;
          for (let node: Element | null = card; node; node = node.parentElement) {
            shown *= Number(getComputedStyle(node).opacity);
          }
          return shown;
        });

    const page = await openPage("/", { viewport: { width: 1280, height: 600 } });
    await landingHeading(page);
    expect(await opacity(page)).toBeLessThan(0.05);
    await page.getByRole("article").filter({ hasText: "A weekly rhythm" }).scrollIntoViewIfNeeded();
    await expect.poll(() => opacity(page)).toBe(1);

    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.reload();
    await landingHeading(page);
    expect(await opacity(page)).toBe(1);
  });
});

describe("privacy page", () => {
  it("states every section and links back to the landing page", async () => {
    const page = await openPage("/privacy");
    await page.getByRole("heading", { level: 1, name: "Privacy Policy" }).waitFor();
    expect(await page.getByText("Last updated: 5 July 2026").count()).toBe(1);
    expect(await page.getByRole("heading", { level: 2 }).allTextContents()).toEqual([
      "Who we are",
      "What data we handle",
      "How we use your data",
      "Service providers",
      "Data retention and deletion",
      "Security",
      "Children",
      "Changes to this policy",
      "Contact",
    ]);
    const contact = page.getByRole("region", { name: "Contact" }).getByRole("link");
    expect(await contact.getAttribute("href")).toMatch(/^mailto:\S+@\S+$/);
    expect(await page.getByRole("link", { name: "Open app" }).getAttribute("href")).toBe("/app");

    await page.getByRole("link", { name: "← Back to Vantress" }).click();
    await landingHeading(page);
    expect(new URL(page.url()).pathname).toBe("/");
  });
});

describe("not-found screen and fallbacks", () => {
  it("shows the not-found screen at /404.html", async () => {
    const page = await openPage("/404.html");
    await page.getByRole("heading", { name: "404" }).waitFor();
    expect(await page.getByText("This page could not be found.").count()).toBe(1);
  });

  it.each(["/no-such-page", installerHref])("%s serves the landing page", async (path) => {
    const page = await openPage("/");
    const response = await page.goto(baseUrl() + path);
    expect(response?.status()).toBe(200);
    await landingHeading(page);
  });
});

describe("stored appearance", () => {
  it.each(["/", "/privacy", "/404.html"])("%s applies the stored theme, mode and text size", async (path) => {
    const page = await openPage(path, {
      storage: { tavro_theme: "nocturne", tavro_mode: "dark", tavro_font: "barlow", tavro_text_size: "4" },
    });
    await expect
      .poll(() =>
        page.evaluate(() => {
          const root = document.documentElement;
          return {
            theme: root.dataset.theme,
            dark: root.classList.contains("dark"),
            font: root.style.getPropertyValue("--font-sans"),
            size: root.style.fontSize,
          };
        }),
      )
      .toEqual({ theme: "nocturne", dark: true, font: "var(--font-barlow)", size: "112.5%" });
  });
});
