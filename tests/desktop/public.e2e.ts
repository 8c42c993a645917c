import { describe, expect, it } from "vitest";
import { PRIVATE_ORIGIN, setUpDesktop, waitFor, type DesktopWindow } from "./harness";

const desktop = setUpDesktop();

const installerPath = "/downloads/Vantress_0.3.11_x64-setup.exe";

/** Waits until the landing page has rendered its hero in the window. */
function landingShown(window: DesktopWindow): Promise<true> {
  return waitFor("the landing page", async () =>
    (await window.execute<string | null>('return document.querySelector("h1")?.textContent ?? null;')) ===
    "Your life, in focus."
      ? true
      : undefined,
  );
}

async function openAt(window: DesktopWindow, path: string): Promise<void> {
  await window.navigate(PRIVATE_ORIGIN + path);
  await window.waitForLoad(PRIVATE_ORIGIN + path);
}

describe("public pages in the real window", () => {
  it("shows the landing page for an unknown path and for the 0.3.11 installer", async () => {
    const window = await desktop.openWindow();
    for (const path of ["/no-such-page", installerPath]) {
      await openAt(window, path);
      await landingShown(window);
      expect(await window.title()).toBe("Vantress — Your life, in focus");
    }
  });

  it("keeps the window on the landing page when the download button is clicked", async () => {
    const window = await desktop.openWindow();
    await openAt(window, "/");
    await landingShown(window);
    await window.click(await window.findElement(`a[href="${installerPath}"]`));
    await window.waitForLoad(PRIVATE_ORIGIN + installerPath);
    await landingShown(window);
  });

  it.each([
    { name: "Sign in", selector: 'header a[href="/app"]' },
    { name: "Get started →", selector: 'main a[href="/app"]' },
  ])("$name opens the planner", async ({ name, selector }) => {
    const window = await desktop.openWindow();
    await openAt(window, "/");
    await landingShown(window);
    const link = await window.findElement(selector);
    expect(await window.command<string>("GET", `/element/${Object.values(link)[0]}/text`)).toBe(name);
    await window.click(link);
    await window.waitForLoad(`${PRIVATE_ORIGIN}/app`);
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/app`);
  });
});
