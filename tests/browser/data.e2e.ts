import { readFile } from "node:fs/promises";
import { WRITE_STORED_TEXT } from "../fixtures/storedText";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { makeDocument } from "../fixtures/documents";
import { openPage, setUpBrowser, storedState } from "./harness";

setUpBrowser();

const NOW = "2025-03-05T09:00:00";

const task = (id: string, title: string): Task => ({
  id,
  title,
  status: "todo",
  done: false,
  urgency: "low",
  importance: "low",
  createdAt: "2025-03-01T09:00:00.000Z",
  scheduledFor: "2025-03-05",
});

function named(fields: Partial<AppState> = {}): AppState {
  return { ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true, ...fields };
}

async function open(doc: AppState): Promise<Page> {
  return openPage("/app", { now: NOW, storage: { tavroa_state: JSON.stringify(doc) } });
}

async function openSettings(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("heading", { name: "Your data" }).waitFor();
}

describe("Your data in the browser", () => {
  it("exports the document and imports the file in place of another document", async () => {
    const doc = named({
      tasks: [task("a", "Plan the trip ✈️ → Lisbon"), task("b", "Café with Zoë")],
      thoughts: [{ id: "t", body: "Mornings for deep work", createdAt: "2025-03-04T20:00:00.000Z" }],
      thoughtsEnabled: true,
    });
    const first = await open(doc);
    await openSettings(first);
    const [download] = await Promise.all([
      first.waitForEvent("download"),
      first.getByRole("button", { name: "Export…" }).click(),
    ]);
    expect(download.suggestedFilename()).toBe("vantress-data-2025-03-05.json");
    const text = await readFile((await download.path())!, "utf8");
    expect(JSON.parse(text)).toEqual(await storedState(first));

    const second = await open(named({ tasks: [task("x", "Something else")] }));
    await openSettings(second);
    await second.getByLabel("Data file to import").setInputFiles({
      name: download.suggestedFilename(),
      mimeType: "application/json",
      buffer: Buffer.from(text),
    });
    await second.getByText("holds 2 tasks, 0 objectives and 1 thought").waitFor();
    await second.getByRole("button", { name: "Yes, replace" }).click();
    await second.getByRole("status").filter({ hasText: "Imported 2 tasks" }).waitFor();
    expect(await storedState(second)).toEqual(JSON.parse(text));
    await second
      .getByRole("list", { name: "Backups" })
      .getByText(/Before an import · 1 task/)
      .waitFor();

    await second.reload();
    await second.getByRole("button", { name: "Home" }).click();
    await second.getByText("Café with Zoë").first().waitFor();
  });

  it("brings back the tasks of a reset from its backup", async () => {
    const page = await open(named({ tasks: [task("a", "Water the plants"), task("b", "Call the bank")] }));
    await openSettings(page);
    await page.getByRole("button", { name: "Reset all data" }).click();
    await page.getByPlaceholder("Your first name").fill("Bo");
    await page.getByRole("button", { name: "Let's go →" }).click();
    await page
      .getByRole("dialog", { name: "Welcome to Vantress" })
      .getByRole("button", { name: "Close tutorial" })
      .click();
    await openSettings(page);

    const copy = page.getByRole("listitem").filter({ hasText: "Before a reset · 2 tasks" });
    await copy.getByRole("button", { name: "Restore" }).click();
    await copy.getByRole("button", { name: "Yes, restore" }).click();
    await page.getByRole("status").filter({ hasText: "Restored the backup" }).waitFor();
    const stored = await storedState<AppState>(page);
    expect(stored.onboarding).toEqual({ name: "Ada" });
    expect(stored.tasks.map((t) => t.title)).toEqual(["Water the plants", "Call the bank"]);
    await page.getByRole("button", { name: "Home" }).click();
    await page.getByText("Water the plants").first().waitFor();
  });

  it(
    "stores and reloads a document of 40,000 tasks with emoji in the titles",
    { timeout: 240_000 },
    async () => {
      const doc = makeDocument(40_000);
      doc.tasks.forEach((t, i) => (t.title = `${t.title} 🚀 ${i}`));
      doc.tutorialSeen = true;
      // Off, so that the click below is a change whose switch shows only once it is stored.
      doc.deepWorkEnabled = false;
      const page = await open(named());
      await page.getByRole("button", { name: "Home" }).waitFor();
      // Put the large document in place the way a long-used planner has it, then start afresh.
      await page.evaluate(`(${WRITE_STORED_TEXT})(${JSON.stringify(JSON.stringify(doc))})`);
      await page.reload();
      await openSettings(page);
      await page.getByRole("switch", { name: "Deep Work", checked: false }).waitFor();
      // One change after the move into rows, stored and read back.
      await page.getByRole("switch", { name: "Deep Work" }).click();
      await page.getByRole("switch", { name: "Deep Work", checked: true }).waitFor();
      expect(await page.getByRole("alert").count()).toBe(0);

      await page.reload();
      await openSettings(page);
      await page.getByRole("switch", { name: "Deep Work", checked: true }).waitFor();
      const stored = await storedState<AppState>(page);
      expect(stored.tasks).toHaveLength(40_000);
      expect(stored.tasks[39_999].title).toBe(doc.tasks[39_999].title);
      expect(stored.deepWorkEnabled).toBe(true);
    },
  );
});
