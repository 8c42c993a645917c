import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import { createDocumentStore } from "../../core/documentStore";
import type { BackupReason, StoreResult } from "../../core/storeTypes";
import { defaultState } from "../../core/state";
import type { AppState } from "../../core/types";
import { downloadTextFile } from "../common/download";
import { YourDataSection } from "./YourDataSection";

// Each change goes through IndexedDB transactions, which take a while on a busy machine.
configure({ asyncUtilTimeout: 5000 });

vi.mock("../common/download", async (original) => ({
  ...(await original<typeof import("../common/download")>()),
  downloadTextFile: vi.fn(),
}));

const task = (id: string) => ({
  id,
  title: id,
  status: "todo" as const,
  done: false,
  createdAt: "2025-03-01T09:00:00.000Z",
});
const doc = (ids: string[], fields: Partial<AppState> = {}): AppState => ({
  ...defaultState,
  onboarding: { name: "Ada" },
  tasks: ids.map(task),
  ...fields,
});

// The device's store behind the section; a root keeps the backup before it replaces the document.
let store = createDocumentStore();
const { addBackup, keepUnreadableText, listBackups, loadBackup } = {
  addBackup: (reason: BackupReason, doc: AppState) => store.addBackup(reason, doc),
  keepUnreadableText: (text: string) => store.keepUnreadableText(text),
  listBackups: () => store.listBackups(),
  loadBackup: (id: number) => store.loadBackup(id),
};

function renderSection(state: AppState, result: StoreResult = { ok: true }) {
  const onReplace = vi.fn(async (_doc: AppState, reason: BackupReason) => {
    await store.addBackup(reason, state);
    return result;
  });
  render(<YourDataSection state={state} onReplace={onReplace} kept={store} />);
  return { onReplace, user: userEvent.setup() };
}

const file = (text: string, name = "vantress-data-2025-03-01.json") =>
  new File([text], name, { type: "application/json" });

beforeEach(() => {
  setClock(new Date(2025, 2, 5, 9, 30));
  store = createDocumentStore();
});
afterEach(() => {
  resetClock();
  vi.mocked(downloadTextFile).mockClear();
});

describe("Your data", { timeout: 20_000 }, () => {
  it("exports the whole document as a dated .json file", async () => {
    const state = doc(["a", "b"], { thoughtsEnabled: true });
    const { user } = renderSection(state);
    await user.click(screen.getByRole("button", { name: "Export…" }));
    expect(downloadTextFile).toHaveBeenCalledTimes(1);
    const [name, text] = vi.mocked(downloadTextFile).mock.calls[0];
    expect(name).toBe("vantress-data-2025-03-05.json");
    expect(JSON.parse(text)).toEqual(state);
  });

  it("imports a file only after a second click, keeping a backup of the current data first", async () => {
    const current = doc(["old"]);
    const { onReplace, user } = renderSection(current);
    const imported = doc(["x", "y"], {
      thoughts: [{ id: "t", body: "idea", createdAt: "2025-03-01T09:00:00.000Z" }],
    });
    await user.upload(screen.getByLabelText("Data file to import"), file(JSON.stringify(imported)));

    expect(await screen.findByText(/holds 2 tasks, 0 objectives and 1 thought\./)).toBeInTheDocument();
    expect(onReplace).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Yes, replace" }));

    expect(await screen.findByRole("status")).toHaveTextContent(
      "Imported 2 tasks, 0 objectives and 1 thought.",
    );
    expect(onReplace.mock.calls[0][0].tasks.map((t) => t.id)).toEqual(["x", "y"]);
    expect(onReplace.mock.calls[0][1]).toBe("import");
    const [backup] = await listBackups();
    expect(backup).toMatchObject({ reason: "import", taskCount: 1 });
    expect((await loadBackup(backup.id))?.tasks.map((t) => t.id)).toEqual(["old"]);
    // The new copy shows in the list.
    expect(
      within(screen.getByRole("list", { name: "Backups" })).getByText(/Before an import · 1 task/),
    ).toBeInTheDocument();
  });

  it.each([
    ["text that is not JSON", "hello"],
    ["a JSON array", "[1,2]"],
    ["JSON of something else", '{"name":"package","version":"1.0.0"}'],
  ])("refuses %s with a clear message and changes nothing", async (_name, text) => {
    const { onReplace, user } = renderSection(doc(["a"]));
    await user.upload(screen.getByLabelText("Data file to import"), file(text));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "This file is not a Vantress data file. Nothing was changed.",
    );
    expect(screen.queryByRole("button", { name: "Yes, replace" })).not.toBeInTheDocument();
    expect(onReplace).not.toHaveBeenCalled();
    expect(await listBackups()).toEqual([]);
  });

  it("lists the backups and restores one after a second click, backing up the current data", async () => {
    setClock(new Date(2025, 2, 4, 8, 0));
    await addBackup("daily", doc(["d1", "d2", "d3"]));
    setClock(new Date(2025, 2, 5, 9, 15));
    await addBackup("reset", doc(["r1"]));
    setClock(new Date(2025, 2, 5, 9, 30));
    const { onReplace, user } = renderSection(doc([]));

    const list = await screen.findByRole("list", { name: "Backups" });
    const items = within(list).getAllByRole("listitem");
    expect(items.map((item) => item.querySelector("span")?.textContent)).toEqual([
      "5 Mar 2025, 09:15 · Before a reset · 1 task",
      "4 Mar 2025, 08:00 · Daily · 3 tasks",
    ]);

    await user.click(within(items[1]).getByRole("button", { name: "Restore" }));
    expect(onReplace).not.toHaveBeenCalled();
    await user.click(within(items[1]).getByRole("button", { name: "Cancel" }));
    await user.click(within(items[1]).getByRole("button", { name: "Restore" }));
    await user.click(within(items[1]).getByRole("button", { name: "Yes, restore" }));

    expect(await screen.findByRole("status")).toHaveTextContent("Restored the backup of 4 Mar 2025, 08:00.");
    expect(onReplace.mock.calls[0][0].tasks.map((t) => t.id)).toEqual(["d1", "d2", "d3"]);
    expect((await listBackups())[0]).toMatchObject({ reason: "restore", taskCount: 0 });
  });

  it("says so when the store refuses the replacement", async () => {
    const { user } = renderSection(doc(["a"]), { ok: false, error: new Error("quota") });
    await user.upload(screen.getByLabelText("Data file to import"), file(JSON.stringify(doc(["b"]))));
    await user.click(await screen.findByRole("button", { name: "Yes, replace" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("could not be replaced");
  });

  it("offers stored text that could not be read as a file", async () => {
    const { user } = renderSection(doc([]));
    expect(screen.queryByRole("button", { name: "Download" })).not.toBeInTheDocument();
    await keepUnreadableText('{"tasks":[');
    // Shown once the section reads the store again.
    render(<YourDataSection state={doc([])} onReplace={vi.fn()} kept={store} />);
    await user.click(await screen.findByRole("button", { name: "Download" }));
    expect(downloadTextFile).toHaveBeenCalledWith(
      "vantress-unreadable-2025-03-05.json",
      '{"tasks":[',
      "text/plain",
    );
    await waitFor(() =>
      expect(screen.getAllByText(/could not be read was kept aside on 5 Mar 2025, 09:30/)).not.toHaveLength(
        0,
      ),
    );
  });
});
