import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { IDBObjectStore } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../core/documentStore";
import { defaultState } from "../core/state";
import type { AppState } from "../core/types";
import { storedDocument, storedText } from "../tests/fixtures/storedDocument";
import { LocalRoot } from "./LocalRoot";

// Each change goes through IndexedDB transactions, which take a while on a busy machine.
configure({ asyncUtilTimeout: 5000 });

const KEY = "tavroa_state";
// Reads what the roots' stores kept, as another page of the planner would.
const listBackups = () => createDocumentStore().listBackups();
const loadBackup = (id: number) => createDocumentStore().loadBackup(id);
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

/** Makes every write fail as a full disk does; `refusals` counts refused writes of the document. */
function refuseWrites() {
  const refused = { count: 0 };
  const spy = vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(function (this: IDBObjectStore) {
    if (this.name === "rows") refused.count++;
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  });
  return Object.assign(spy, { refusals: () => refused.count });
}

/** Waits until the document's write has been refused `count` times, and for the answer to arrive. */
async function refusedTimes(put: ReturnType<typeof refuseWrites>, count: number) {
  await waitFor(() => expect(put.refusals()).toBe(count));
  await new Promise((resolve) => setTimeout(resolve, 50));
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
    const thoughts = await screen.findByRole("switch", { name: "Thoughts" });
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
    await user.click(await screen.findByRole("button", { name: "Reset all data" }));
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
    await screen.findByRole("switch", { name: "Kanban / In Progress" });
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

  it("keeps what was typed in the capture fields and editors when the store refuses the save", async () => {
    const user = userEvent.setup();
    store({
      ...named,
      thoughtsEnabled: true,
      tasks: [{ ...task("t1", "Existing"), scheduledFor: undefined }],
    });
    render(<LocalRoot />);
    const inbox = await screen.findByRole("textbox", { name: "Capture to Inbox" });
    const put = refuseWrites();

    await user.type(inbox, "Buy stamps{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("could not be saved");
    await refusedTimes(put, 1);
    expect(inbox).toHaveValue("Buy stamps");

    const thought = screen.getByRole("textbox", { name: "New thought" });
    await user.type(thought, "Idea worth keeping{Enter}");
    await refusedTimes(put, 2);
    expect(thought).toHaveValue("Idea worth keeping");

    await user.keyboard("{Control>}k{/Control}");
    const title = await screen.findByRole("textbox", { name: "Task title" });
    await user.type(title, "Call the plumber{Enter}");
    await refusedTimes(put, 3);
    expect(screen.getByRole("textbox", { name: "Task title" })).toHaveValue("Call the plumber");

    // Once the store takes writes again, the same Enter stores the task and empties the field.
    put.mockRestore();
    await user.type(inbox, "{Enter}");
    await waitFor(() => expect(inbox).toHaveValue(""));
    expect((await stored())?.tasks.map((t) => t.title)).toContain("Buy stamps");
  });
});
