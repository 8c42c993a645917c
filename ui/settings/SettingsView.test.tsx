import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThemeProvider } from "../appearance/ThemeProvider";
import { SettingsView, type SettingsViewProps } from "./SettingsView";
import { version } from "../../package.json";

function renderSettings(props: SettingsViewProps = {}) {
  return render(
    <ThemeProvider>
      <SettingsView {...props} />
    </ThemeProvider>,
  );
}

const section = (title: string) => screen.getByRole("region", { name: title });

afterEach(() => {
  delete (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__;
  const root = document.documentElement;
  root.removeAttribute("data-theme");
  root.removeAttribute("style");
  root.className = "";
});

describe("Sync card", () => {
  it("in local mode says sync is off and offers only Enable sync", async () => {
    const user = userEvent.setup();
    const onEnableSync = vi.fn();
    renderSettings({ syncEnabled: false, onEnableSync, onDisableSync: vi.fn(), onSignOut: vi.fn() });
    const sync = section("Sync");
    expect(within(sync).getByText("Sync is off")).toBeInTheDocument();
    expect(within(sync).queryByRole("button", { name: "Turn off" })).not.toBeInTheDocument();
    expect(within(sync).queryByRole("button", { name: "Sign out" })).not.toBeInTheDocument();
    await user.click(within(sync).getByRole("button", { name: "Enable sync" }));
    expect(onEnableSync).toHaveBeenCalledTimes(1);
  });

  it("without handlers shows no sync buttons", () => {
    renderSettings({ syncEnabled: false });
    expect(within(section("Sync")).queryByRole("button")).not.toBeInTheDocument();
  });

  it("in synced mode asks for a second click before signing out", async () => {
    const user = userEvent.setup();
    const onSignOut = vi.fn();
    const onDisableSync = vi.fn();
    renderSettings({ syncEnabled: true, onDisableSync, onSignOut });
    const sync = section("Sync");
    expect(within(sync).getByText("Sync is on")).toBeInTheDocument();
    await user.click(within(sync).getByRole("button", { name: "Turn off" }));
    expect(onDisableSync).toHaveBeenCalledTimes(1);

    await user.click(within(sync).getByRole("button", { name: "Sign out" }));
    expect(onSignOut).not.toHaveBeenCalled();
    await user.click(within(sync).getByRole("button", { name: "Cancel" }));
    expect(within(sync).queryByRole("button", { name: "Cancel" })).not.toBeInTheDocument();

    await user.click(within(sync).getByRole("button", { name: "Sign out" }));
    await user.click(within(sync).getByRole("button", { name: "Sign out" }));
    expect(onSignOut).toHaveBeenCalledTimes(1);
  });
});

describe("switches and the task form", () => {
  it("ask for the opposite value and do not move on their own; defaults apply to missing values", async () => {
    const user = userEvent.setup();
    const onToggleGTD = vi.fn();
    const onToggleThoughts = vi.fn();
    renderSettings({ onToggleGTD, onToggleThoughts });
    const gtd = screen.getByRole("switch", { name: "GTD (Getting Things Done)" });
    expect(gtd).toBeChecked();
    expect(screen.getByRole("switch", { name: "Eisenhower Matrix" })).toBeChecked();
    expect(screen.getByRole("switch", { name: "Daily quote" })).toBeChecked();
    expect(screen.getByRole("switch", { name: "Deep Work" })).not.toBeChecked();
    await user.click(gtd);
    expect(onToggleGTD).toHaveBeenCalledWith(false);
    expect(gtd).toBeChecked();
    await user.click(screen.getByRole("switch", { name: "Thoughts" }));
    expect(onToggleThoughts).toHaveBeenCalledWith(true);
  });

  it.each([
    [undefined, "Long form", [false, false]],
    ["compact", "Compact", [true, false]],
    ["longform", "Long form", [false, true]],
  ] as const)("task form style %s shows the title %s", async (style, title, pressed) => {
    const user = userEvent.setup();
    const onSetTaskFormStyle = vi.fn();
    renderSettings({ taskFormStyle: style, onSetTaskFormStyle });
    const card = section("Task form");
    expect(within(card).getByText(title, { selector: "p" })).toBeInTheDocument();
    const buttons = within(within(card).getByRole("group", { name: "Task form style" })).getAllByRole(
      "button",
    );
    expect(buttons.map((button) => button.getAttribute("aria-pressed") === "true")).toEqual(pressed);
    await user.click(buttons[0]);
    expect(onSetTaskFormStyle).toHaveBeenCalledWith("compact");
  });
});

describe("appearance controls", () => {
  it("select nothing for a stored theme or font that matches no option", async () => {
    localStorage.setItem("tavro_theme", "sepia");
    localStorage.setItem("tavro_font", "comic");
    renderSettings();
    await waitFor(() => expect(document.documentElement).toHaveAttribute("data-theme", "sepia"));
    for (const group of ["Colour theme", "Font"]) {
      const buttons = within(screen.getByRole("group", { name: group })).getAllByRole("button");
      expect(buttons.every((button) => button.getAttribute("aria-pressed") === "false")).toBe(true);
    }
  });

  it("apply mode, theme and font choices to the root element", async () => {
    const user = userEvent.setup();
    renderSettings();
    await user.click(screen.getByRole("button", { name: "Dark" }));
    await user.click(screen.getByRole("button", { name: "Nocturne" }));
    await user.click(screen.getByRole("button", { name: /Josefin Sans/ }));
    const root = document.documentElement;
    expect(root).toHaveClass("dark");
    expect(root).toHaveAttribute("data-theme", "nocturne");
    expect(root.style.getPropertyValue("--font-sans")).toBe("var(--font-josefin)");
    expect(screen.getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Nocturne" })).toHaveAttribute("aria-pressed", "true");
  });

  it("moving the text size slider to 4 scales the root and the preview", async () => {
    const user = userEvent.setup();
    renderSettings();
    fireEvent.change(screen.getByRole("slider", { name: "Text size" }), { target: { value: "4" } });
    expect(document.documentElement.style.fontSize).toBe("112.5%");
    expect(localStorage.getItem("tavro_text_size")).toBe("4");
    expect(screen.getByText("The quick brown fox jumps over the lazy dog.")).toHaveStyle({
      fontSize: "1.125rem",
    });
    await user.click(screen.getByRole("button", { name: "Smallest" }));
    expect(document.documentElement.style.fontSize).toBe("81.25%");
    expect(screen.getByRole("slider", { name: "Text size" })).toHaveValue("0");
  });
});

describe("footer", () => {
  it("shows the built-in version outside the shell, and the tutorial and reset links act on one click", async () => {
    const user = userEvent.setup();
    const onReset = vi.fn();
    const onReplayTutorial = vi.fn();
    renderSettings({ onReset, onReplayTutorial });
    expect(screen.getByText(`Vantress v${version}`)).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Reset all data" }));
    expect(onReset).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole("button", { name: "View tutorial" }));
    expect(onReplayTutorial).toHaveBeenCalledTimes(1);
  });

  it("hides the tutorial and reset links without handlers", () => {
    renderSettings();
    expect(screen.queryByRole("button", { name: "Reset all data" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "View tutorial" })).not.toBeInTheDocument();
  });

  it("shows the version the shell reports, and keeps the built-in one when the shell refuses", async () => {
    const invoke = vi.fn().mockResolvedValue("1.4.0");
    (globalThis as { __VANTRESS__?: unknown }).__VANTRESS__ = { invoke };
    const { unmount } = renderSettings();
    expect(await screen.findByText("Vantress v1.4.0")).toBeInTheDocument();
    expect(invoke).toHaveBeenCalledWith("appVersion", undefined);
    unmount();

    invoke.mockRejectedValue(new Error("not allowed"));
    renderSettings();
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
    expect(screen.getByText(`Vantress v${version}`)).toBeInTheDocument();
  });
});
