import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { IDBObjectStore } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { listBackups, loadBackup } from "../core/localStore";
import { defaultState } from "../core/state";
import type { AppState } from "../core/types";
import { storedDocument, storedText } from "../tests/fixtures/storedDocument";
import { LocalRoot } from "./LocalRoot";

const KEY = "tavroa_state";
const stored = storedDocument;

/** Seeds the document the way an earlier version left it; the first load moves it over. */
function store(doc: Partial<AppState>) {
  localStorage.setItem(KEY, JSON.stringify({ ...defaultState, ...doc }));
}

const task = (id: string, title = id) => ({
  id,
  title,
  status: "todo" as const,
  done: false,
  createdAt: "2025-03-01T09:00:00.000Z",
});

function refuseWrites() {
  return vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(() => {
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  });
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("LocalRoot first start", { timeout: 20_000 }, () => {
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
    expect(await storedText()).toBeNull();
    expect(screen.getByRole("heading", { name: "Hey there." })).toBeInTheDocument();

    await user.clear(field);
    await user.type(field, "  Ada  ");
    expect(go).toBeEnabled();
    await user.keyboard("{Enter}");

    const tutorial = await screen.findByRole("dialog", { name: "Welcome to Vantress" });
    const text = (await storedText())!;
    expect(JSON.parse(text)).toEqual({ ...defaultState, onboarding: { name: "Ada" } });
    expect(Object.keys(JSON.parse(text))).toEqual(Object.keys(defaultState));
    expect(text.startsWith('{"onboarding":{"name":"Ada"}')).toBe(true);
    // A fresh document replaces nothing: no copy is kept.
    expect(await listBackups()).toEqual([]);

    expect(screen.getByRole("navigation", { name: "Views" })).toBeInTheDocument();
    await user.click(within(tutorial).getByRole("button", { name: "Close tutorial" }));
    await waitFor(async () => expect((await stored())?.tutorialSeen).toBe(true));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("replaces a stored document that has no name by the defaults, keeping a backup of it", async () => {
    const user = userEvent.setup();
    store({ onboarding: null, tasks: [task("t1", "Old")], kanbanEnabled: false });
    render(<LocalRoot />);
    await user.type(await screen.findByPlaceholderText("Your first name"), "Bo");
    await user.click(screen.getByRole("button", { name: "Let's go →" }));
    await screen.findByRole("dialog", { name: "Welcome to Vantress" });
    expect(await stored()).toEqual({ ...defaultState, onboarding: { name: "Bo" } });
    const backup = (await listBackups()).find((copy) => copy.reason === "onboarding")!;
    expect(backup).toMatchObject({ taskCount: 1 });
    expect((await loadBackup(backup.id))?.tasks[0].title).toBe("Old");
  });
});

describe("LocalRoot with a named document", { timeout: 20_000 }, () => {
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
    expect((await stored())?.thoughtsEnabled).toBe(true);
    // The Thoughts entry appears in the sidebar as soon as the flag is on.
    expect(screen.getByRole("button", { name: "Thoughts" })).toBeInTheDocument();
  });

  it("reset shows onboarding, leaves the store empty until the next change, and keeps a backup", async () => {
    const user = userEvent.setup();
    store({ ...named, tasks: [task("t1", "Keep?")] });
    localStorage.setItem("tavro_theme", "tide");
    render(<LocalRoot />);
    await user.click(await screen.findByRole("button", { name: "Settings" }));
    await user.click(screen.getByRole("button", { name: "Reset all data" }));
    expect(await screen.findByRole("heading", { name: "Hey there." })).toBeInTheDocument();
    expect(await storedText()).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(localStorage.getItem("tavro_theme")).toBe("tide");
    const backup = (await listBackups()).find((copy) => copy.reason === "reset")!;
    expect(backup).toMatchObject({ taskCount: 1 });
    expect((await loadBackup(backup.id))?.tasks[0].title).toBe("Keep?");
  });

  it("a refused write shows an alert and keeps the shown and stored document", async () => {
    const user = userEvent.setup();
    store(named);
    render(<LocalRoot />);
    await user.click(await screen.findByRole("button", { name: "Settings" }));
    const before = await storedText();
    const put = refuseWrites();

    await user.click(screen.getByRole("switch", { name: "Kanban / In Progress" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("could not be saved");
    expect(screen.getByRole("switch", { name: "Kanban / In Progress" })).toBeChecked();
    expect(await storedText()).toBe(before);

    // Once the store accepts writes again the next change goes through and the notice clears.
    put.mockRestore();
    await user.click(screen.getByRole("switch", { name: "Kanban / In Progress" }));
    await waitFor(() =>
      expect(screen.getByRole("switch", { name: "Kanban / In Progress" })).not.toBeChecked(),
    );
    expect((await stored())?.kanbanEnabled).toBe(false);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
