import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../core/state";
import type { AppState } from "../core/types";
import { LocalRoot } from "./LocalRoot";

const KEY = "tavroa_state";

function stored(): AppState | null {
  const text = localStorage.getItem(KEY);
  return text === null ? null : (JSON.parse(text) as AppState);
}

function store(doc: Partial<AppState>) {
  localStorage.setItem(KEY, JSON.stringify({ ...defaultState, ...doc }));
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("LocalRoot first start", () => {
  it("asks for a name, stores exactly the default document with it, then shows the tutorial over the frame", async () => {
    const user = userEvent.setup();
    render(<LocalRoot />);

    const field = await screen.findByPlaceholderText("Your first name");
    expect(field).toHaveFocus();
    const go = screen.getByRole("button", { name: "Let's go →" });
    expect(go).toBeDisabled();

    await user.type(field, "   ");
    expect(go).toBeDisabled();
    await user.keyboard("{Enter}");
    expect(stored()).toBeNull();
    expect(screen.getByRole("heading", { name: "Hey there." })).toBeInTheDocument();

    await user.clear(field);
    await user.type(field, "  Ada  ");
    expect(go).toBeEnabled();
    await user.keyboard("{Enter}");

    const tutorial = await screen.findByRole("dialog", { name: "Welcome to Vantress" });
    const text = localStorage.getItem(KEY)!;
    expect(JSON.parse(text)).toEqual({ ...defaultState, onboarding: { name: "Ada" } });
    expect(Object.keys(JSON.parse(text))).toEqual(Object.keys(defaultState));
    expect(text.startsWith('{"onboarding":{"name":"Ada"}')).toBe(true);

    expect(screen.getByRole("navigation", { name: "Views" })).toBeInTheDocument();
    await user.click(within(tutorial).getByRole("button", { name: "Close tutorial" }));
    await waitFor(() => expect(stored()?.tutorialSeen).toBe(true));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("replaces a stored document that has no name by the defaults when onboarding completes", async () => {
    const user = userEvent.setup();
    store({
      onboarding: null,
      tasks: [{ id: "t1", title: "Old", status: "todo", done: false, createdAt: "2025-03-01T09:00:00.000Z" }],
      kanbanEnabled: false,
    });
    render(<LocalRoot />);
    await user.type(await screen.findByPlaceholderText("Your first name"), "Bo");
    await user.click(screen.getByRole("button", { name: "Let's go →" }));
    await waitFor(() => expect(stored()).toEqual({ ...defaultState, onboarding: { name: "Bo" } }));
  });
});

describe("LocalRoot with a named document", () => {
  const named = { onboarding: { name: "Ada" }, tutorialSeen: true };

  it("stores a settings switch and shows the new value only through the frame", async () => {
    const user = userEvent.setup();
    store(named);
    render(<LocalRoot />);
    await user.click(await screen.findByRole("button", { name: "Settings" }));
    const thoughts = screen.getByRole("switch", { name: "Thoughts" });
    expect(thoughts).not.toBeChecked();
    await user.click(thoughts);
    await waitFor(() => expect(thoughts).toBeChecked());
    expect(stored()?.thoughtsEnabled).toBe(true);
    // The Thoughts entry appears in the sidebar as soon as the flag is on.
    expect(screen.getByRole("button", { name: "Thoughts" })).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Long form" }));
    await waitFor(() =>
      expect(screen.getByRole("button", { name: "Long form" })).toHaveAttribute("aria-pressed", "true"),
    );
    expect(stored()?.taskFormStyle).toBe("longform");
  });

  it("reset shows onboarding at once and leaves the store empty until the next change", async () => {
    const user = userEvent.setup();
    store({
      ...named,
      tasks: [
        { id: "t1", title: "Keep?", status: "todo", done: false, createdAt: "2025-03-01T09:00:00.000Z" },
      ],
    });
    localStorage.setItem("tavro_theme", "tide");
    render(<LocalRoot />);
    await user.click(await screen.findByRole("button", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Reset all data" }));
    expect(await screen.findByRole("heading", { name: "Hey there." })).toBeInTheDocument();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(localStorage.getItem("tavro_theme")).toBe("tide");
  });

  it("replaying the tutorial stores tutorialSeen false and shows it from the first step", async () => {
    const user = userEvent.setup();
    store(named);
    render(<LocalRoot />);
    await user.click(await screen.findByRole("button", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "View tutorial" }));
    expect(await screen.findByRole("dialog", { name: "Welcome to Vantress" })).toBeInTheDocument();
    expect(stored()?.tutorialSeen).toBe(false);
  });

  it("a refused write shows an alert and keeps the shown and stored document", async () => {
    const user = userEvent.setup();
    store(named);
    const before = localStorage.getItem(KEY);
    render(<LocalRoot />);
    await user.click(await screen.findByRole("button", { name: "Settings" }));
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });

    await user.click(screen.getByRole("switch", { name: "Kanban / In Progress" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("could not be saved");
    expect(screen.getByRole("switch", { name: "Kanban / In Progress" })).toBeChecked();
    expect(localStorage.getItem(KEY)).toBe(before);

    // Once the store accepts writes again the next change goes through and the notice clears.
    setItem.mockRestore();
    await user.click(screen.getByRole("switch", { name: "Kanban / In Progress" }));
    await waitFor(() =>
      expect(screen.getByRole("switch", { name: "Kanban / In Progress" })).not.toBeChecked(),
    );
    expect(stored()?.kanbanEnabled).toBe(false);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
