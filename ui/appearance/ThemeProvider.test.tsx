import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ThemeProvider, useAppearance } from "./ThemeProvider";

function Probe() {
  const appearance = useAppearance();
  return (
    <div>
      <output aria-label="appearance">
        {`${appearance.theme}|${appearance.mode}|${appearance.font}|${appearance.textSize}`}
      </output>
      <button onClick={() => appearance.setTheme("tide")}>tide</button>
      <button onClick={() => appearance.setMode("dark")}>dark</button>
      <button onClick={() => appearance.setFont("barlow")}>barlow</button>
      <button onClick={() => appearance.setTextSize(4)}>largest</button>
    </div>
  );
}

const root = document.documentElement;

afterEach(() => {
  root.removeAttribute("data-theme");
  root.className = "";
  root.removeAttribute("style");
});

describe("ThemeProvider start-up", () => {
  it.each([
    {
      name: "empty storage",
      stored: {},
      theme: "graphite",
      dark: false,
      fontVar: "var(--font-inter)",
      size: "100%",
      shown: "graphite|light|inter|2",
    },
    {
      name: "every key set",
      stored: { tavro_theme: "nocturne", tavro_mode: "dark", tavro_font: "ibm-plex", tavro_text_size: "0" },
      theme: "nocturne",
      dark: true,
      fontVar: "var(--font-ibm-plex)",
      size: "81.25%",
      shown: "nocturne|dark|ibm-plex|0",
    },
    {
      name: "unknown theme, odd mode, unknown font, fractional size",
      stored: { tavro_theme: "Hand Edited", tavro_mode: "Dark", tavro_font: "comic", tavro_text_size: "3.9" },
      theme: "Hand Edited",
      dark: false,
      fontVar: "",
      size: "106.25%",
      shown: "Hand Edited|Dark|comic|3",
    },
    {
      name: "size -1",
      stored: { tavro_text_size: "-1" },
      theme: "graphite",
      dark: false,
      fontVar: "var(--font-inter)",
      size: "100%",
      shown: "graphite|light|inter|2",
    },
    {
      name: "size 5",
      stored: { tavro_text_size: "5" },
      theme: "graphite",
      dark: false,
      fontVar: "var(--font-inter)",
      size: "100%",
      shown: "graphite|light|inter|2",
    },
    {
      name: "size not a number",
      stored: { tavro_text_size: "big" },
      theme: "graphite",
      dark: false,
      fontVar: "var(--font-inter)",
      size: "100%",
      shown: "graphite|light|inter|2",
    },
  ])(
    "applies $name to the root element without writing back",
    ({ stored, theme, dark, fontVar, size, shown }) => {
      for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
      const before = { ...localStorage };
      render(
        <ThemeProvider>
          <Probe />
        </ThemeProvider>,
      );
      expect(root.getAttribute("data-theme")).toBe(theme);
      expect(root.classList.contains("dark")).toBe(dark);
      expect(root.style.getPropertyValue("--font-sans")).toBe(fontVar);
      expect(root.style.fontSize).toBe(size);
      expect(screen.getByRole("status", { name: "appearance" })).toHaveTextContent(shown);
      expect({ ...localStorage }).toEqual(before);
    },
  );
});

describe("ThemeProvider setters", () => {
  it("store each choice and apply it at once", () => {
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    );
    act(() => screen.getByRole("button", { name: "tide" }).click());
    act(() => screen.getByRole("button", { name: "dark" }).click());
    act(() => screen.getByRole("button", { name: "barlow" }).click());
    act(() => screen.getByRole("button", { name: "largest" }).click());
    expect(root.getAttribute("data-theme")).toBe("tide");
    expect(root.classList.contains("dark")).toBe(true);
    expect(root.style.getPropertyValue("--font-sans")).toBe("var(--font-barlow)");
    expect(root.style.fontSize).toBe("112.5%");
    expect(localStorage.getItem("tavro_theme")).toBe("tide");
    expect(localStorage.getItem("tavro_mode")).toBe("dark");
    expect(localStorage.getItem("tavro_font")).toBe("barlow");
    expect(localStorage.getItem("tavro_text_size")).toBe("4");
    expect(screen.getByRole("status", { name: "appearance" })).toHaveTextContent("tide|dark|barlow|4");
  });

  it("outside a provider gives the defaults and inert setters", () => {
    render(<Probe />);
    act(() => screen.getByRole("button", { name: "dark" }).click());
    expect(screen.getByRole("status", { name: "appearance" })).toHaveTextContent("graphite|light|inter|2");
    expect(localStorage.getItem("tavro_mode")).toBeNull();
    expect(root.classList.contains("dark")).toBe(false);
  });
});
