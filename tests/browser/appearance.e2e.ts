import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import { openPage, setUpBrowser } from "./harness";

setUpBrowser();

const doc = JSON.stringify({ ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true });

/** What the root element shows once the appearance provider has run. */
async function rootLook(storage: Record<string, string>) {
  const page = await openPage("/app", { storage: { tavroa_state: doc, ...storage } });
  await page.getByRole("navigation", { name: "Views" }).waitFor();
  await page.waitForFunction(() => document.documentElement.style.fontSize !== "");
  return page.evaluate(() => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    return {
      theme: root.dataset.theme,
      dark: root.classList.contains("dark"),
      fontVar: root.style.getPropertyValue("--font-sans"),
      fontSize: style.fontSize,
      background: style.getPropertyValue("--background").trim(),
      radius: style.getPropertyValue("--radius").trim(),
      colorScheme: style.colorScheme,
      bodyFont: getComputedStyle(document.body).fontFamily,
    };
  });
}

describe("appearance at start", () => {
  it.each([
    [
      {},
      {
        theme: "graphite",
        dark: false,
        fontVar: "var(--font-inter)",
        fontSize: "16px",
        background: "#f4f3ef",
        radius: "14px",
        colorScheme: "light",
      },
    ],
    [
      { tavro_theme: "graphite", tavro_mode: "dark" },
      { theme: "graphite", dark: true, background: "#1a1917", radius: "14px", colorScheme: "dark" },
    ],
    [
      { tavro_theme: "nocturne", tavro_mode: "light" },
      { theme: "nocturne", dark: false, background: "#131318", colorScheme: "light" },
    ],
    [
      { tavro_theme: "voltage", tavro_mode: "dark" },
      { theme: "voltage", dark: true, background: "#101410", colorScheme: "dark" },
    ],
    [
      { tavro_theme: "Mauve", tavro_mode: "Dark" },
      { theme: "Mauve", dark: false, background: "oklch(98.5% 0 0)", radius: ".75rem" },
    ],
    [{ tavro_text_size: "3.9" }, { fontSize: "17px" }],
    [{ tavro_text_size: "-1" }, { fontSize: "16px" }],
    [{ tavro_text_size: "5" }, { fontSize: "16px" }],
    [{ tavro_text_size: "0" }, { fontSize: "13px" }],
    [{ tavro_font: "barlow" }, { fontVar: "var(--font-barlow)" }],
    [{ tavro_font: "papyrus" }, { fontVar: "" }],
  ])("applies %o", async (storage, expected) => {
    expect(await rootLook(storage)).toMatchObject(expected);
  });

  it("uses the chosen family for the page and leaves the default font for an unknown one", async () => {
    expect((await rootLook({ tavro_font: "josefin" })).bodyFont).toContain("Josefin Sans");
    expect((await rootLook({ tavro_font: "papyrus" })).bodyFont).not.toMatch(/Inter|Josefin|Barlow|Plex/);
  });

  it("loads the embedded Inter face from the asset server", async () => {
    const page = await openPage("/app", { storage: { tavroa_state: doc } });
    await page.getByRole("navigation", { name: "Views" }).waitFor();
    const loaded = await page.evaluate(async () => {
      await document.fonts.load('600 16px "Inter"', "Vantress");
      return document.fonts.check('600 16px "Inter"', "Vantress");
    });
    expect(loaded).toBe(true);
  });

  it("switching graphite dark back to light restores the light palette with the same radius", async () => {
    const page = await openPage("/app", { storage: { tavroa_state: doc, tavro_mode: "dark" } });
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Light" }).click();
    const look = await page.evaluate(() => {
      const style = getComputedStyle(document.documentElement);
      return [
        style.getPropertyValue("--background").trim(),
        style.getPropertyValue("--radius").trim(),
        style.colorScheme,
      ];
    });
    expect(look).toEqual(["#f4f3ef", "14px", "light"]);
    expect(await page.evaluate(() => localStorage.getItem("tavro_mode"))).toBe("light");
  });
});
