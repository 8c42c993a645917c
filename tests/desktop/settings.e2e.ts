import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import {
  setUpDesktop,
  storedStateText,
  temporaryDirectory,
  waitFor,
  type DesktopWindow,
  type ElementRef,
} from "./harness";

const desktop = setUpDesktop();

const named = JSON.stringify({ ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true });

function byXPath(window: DesktopWindow, xpath: string): Promise<ElementRef> {
  return window.command<ElementRef>("POST", "/element", { using: "xpath", value: xpath });
}

async function clickButton(window: DesktopWindow, xpath: string): Promise<void> {
  const element = await waitFor(xpath, () => byXPath(window, xpath));
  await window.click(element);
}

const text = (window: DesktopWindow, script: string) => window.execute<string | null>(script);

async function openSettings(window: DesktopWindow): Promise<void> {
  await clickButton(
    window,
    "//nav[@aria-label='Views']/ancestor::aside//button[normalize-space()='Settings']",
  );
  await waitFor("the Settings view", async () =>
    (await text(window, "return document.querySelector('h1')?.textContent ?? null;")) === "Settings"
      ? true
      : undefined,
  );
}

describe("Settings in the real window", () => {
  it("shows the version the shell reports and keeps preferences across a restart", async () => {
    const dataHome = temporaryDirectory();
    const first = await desktop.openWindow({ dataHome });
    await first.execute(`localStorage.setItem("tavroa_state", arguments[0]); location.reload();`, named);
    await first.waitForLoad();
    await waitFor("the frame", () => byXPath(first, "//nav[@aria-label='Views']"));

    const shellVersion = await first.invoke("appVersion");
    expect(shellVersion).toEqual({ value: expect.stringMatching(/^\d+\.\d+\.\d+/) });
    const version = (shellVersion as { value: string }).value;

    await openSettings(first);
    const footer = await waitFor("the version line", async () => {
      const line = await text(
        first,
        `return [...document.querySelectorAll("footer span")].map((s) => s.textContent).find((t) => t.startsWith("Vantress v")) ?? null;`,
      );
      return line ?? undefined;
    });
    // The shell reports the same version as the built-in fallback, so this shows the line agrees
    // with the shell; the component tests cover a version that differs from the fallback.
    expect(footer).toBe(`Vantress v${version}`);

    // Each change is awaited on screen before the next click: the switch shows once its write is
    // stored, and what it reveals moves the buttons below it, so an early click could land elsewhere.
    const shows = (what: string, script: string) =>
      waitFor(what, async () => ((await first.execute<boolean>(script)) ? true : undefined));
    await clickButton(first, "//button[@role='switch'][@aria-label='Deep Work']");
    await shows(
      "the switch on",
      `return document.querySelector('[role="switch"][aria-label="Deep Work"]')?.getAttribute("aria-checked") === "true";`,
    );
    await waitFor("the stored switch", async () =>
      JSON.parse((await storedStateText(first)) ?? "{}").deepWorkEnabled ? true : undefined,
    );
    await clickButton(first, "//button[normalize-space()='Dark']");
    await shows("the dark mode", `return document.documentElement.classList.contains("dark");`);
    await clickButton(first, "//button[normalize-space()='Bloom']");
    await shows("the Bloom theme", `return document.documentElement.dataset.theme === "bloom";`);
    await first.close();

    const second = await desktop.openWindow({ dataHome });
    await waitFor("the frame after a restart", () => byXPath(second, "//nav[@aria-label='Views']"));
    // The stored appearance is applied just after the first render, which can trail the frame.
    const root = await waitFor("the stored appearance", async () => {
      const applied = await second.execute<[string, boolean]>(
        `const root = document.documentElement; return [root.dataset.theme, root.classList.contains("dark")];`,
      );
      return applied[0] === "bloom" && applied[1] ? applied : undefined;
    }).catch(() =>
      second.execute(
        `const root = document.documentElement; return [root.dataset.theme, root.classList.contains("dark")];`,
      ),
    );
    expect(root).toEqual(["bloom", true]);
    await openSettings(second);
    expect(
      await text(
        second,
        `return document.querySelector('[role="switch"][aria-label="Deep Work"]').getAttribute("aria-checked");`,
      ),
    ).toBe("true");
  });
});
