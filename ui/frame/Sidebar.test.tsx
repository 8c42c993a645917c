import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Onboarding, ViewId } from "../../core/types";
import { Sidebar, type SidebarProps } from "./Sidebar";

function renderSidebar(overrides: Partial<SidebarProps> = {}) {
  const props: SidebarProps = {
    onboarding: { name: "Ada" },
    activeView: "home",
    setActiveView: vi.fn(),
    thoughtsEnabled: false,
    thoughtsOpen: false,
    setThoughtsOpen: vi.fn(),
    ...overrides,
  };
  render(<Sidebar {...props} />);
  return props;
}

const navLabels = () =>
  within(screen.getByRole("navigation", { name: "Views" }))
    .getAllByRole("button")
    .map((button) => button.getAttribute("aria-label") ?? button.textContent);

describe("Sidebar entries", () => {
  it.each<[string, Onboarding, string[]]>([
    ["no pace", { name: "Ada" }, ["Home", "Tasks", "Weekly Chart", "Objectives", "Calendar"]],
    ["full", { name: "Ada", pace: "full" }, ["Home", "Tasks", "Weekly Chart", "Objectives", "Calendar"]],
    ["structured", { name: "Ada", pace: "structured" }, ["Home", "Tasks", "Weekly Chart", "Objectives"]],
    ["quick", { name: "Ada", pace: "quick" }, ["Home", "Tasks"]],
    ["an unknown pace", { name: "Ada", pace: "leisurely" as Onboarding["pace"] }, ["Home", "Tasks"]],
  ])("offers the views for %s", (_name, onboarding, labels) => {
    renderSidebar({ onboarding });
    expect(navLabels()).toEqual(labels);
  });

  it("highlights the active view and the Thoughts entry independently, and calls back with ids", async () => {
    const user = userEvent.setup();
    const props = renderSidebar({ activeView: "objectives", thoughtsEnabled: true, thoughtsOpen: true });
    expect(screen.getByRole("button", { name: "Objectives" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("button", { name: "Home" })).not.toHaveAttribute("aria-current");
    expect(screen.getByRole("button", { name: "Thoughts" })).toHaveAttribute("aria-pressed", "true");

    await user.click(screen.getByRole("button", { name: "Weekly Chart" }));
    expect(props.setActiveView).toHaveBeenCalledWith<[ViewId]>("vantress");
    await user.click(screen.getByRole("button", { name: "Settings" }));
    expect(props.setActiveView).toHaveBeenCalledWith<[ViewId]>("settings");
    await user.click(screen.getByRole("button", { name: "Thoughts" }));
    expect(props.setThoughtsOpen).toHaveBeenCalledWith(false);
  });

  it("has no Thoughts entry while Thoughts is off", () => {
    renderSidebar({ thoughtsEnabled: false, thoughtsOpen: true });
    expect(screen.queryByRole("button", { name: "Thoughts" })).not.toBeInTheDocument();
  });
});

describe("Sidebar collapsing", () => {
  it("collapses to icons with tooltips, hides Settings, and expands again", async () => {
    const user = userEvent.setup();
    renderSidebar({ thoughtsEnabled: true });
    expect(screen.getByText("Vantress")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Collapse sidebar" }));
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toHaveAttribute("data-collapsed", "true");
    expect(screen.queryByText("Vantress")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Settings" })).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Thoughts" })).toHaveAttribute("title", "Thoughts");
    expect(screen.getByRole("button", { name: "Tasks" })).toHaveAttribute("title", "Tasks");
    const expand = screen.getByRole("button", { name: "Expand sidebar" });
    expect(expand).toHaveAttribute("title", "Expand sidebar");

    await user.click(expand);
    expect(screen.getByRole("button", { name: "Settings" })).toBeInTheDocument();
    expect(screen.getByText("Vantress")).toBeInTheDocument();
  });
});
