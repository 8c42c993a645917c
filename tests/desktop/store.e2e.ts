import { cpSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { addDays, toDateKey } from "../../core/calendar";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import { makeDocument } from "../fixtures/documents";
import { READ_STORED_TEXT } from "../fixtures/storedText";
import {
  nativeWindow,
  setUpDesktop,
  storedStateText,
  temporaryDirectory,
  waitFor,
  type DesktopWindow,
  type ElementRef,
} from "./harness";

const desktop = setUpDesktop();

// A data directory the last build that kept the document in local storage left behind, and the
// text it stored there (tests/fixtures/legacy-data/generate.mjs makes both).
const LEGACY = resolve(import.meta.dirname, "../fixtures/legacy-data");
const DATA_DIRECTORY = "com.vantressapp.app";
const legacyText = readFileSync(join(LEGACY, "tavroa_state.txt"), "utf8");

/** A data home holding a copy of the earlier build's data directory. */
function legacyDataHome(): string {
  const dataHome = temporaryDirectory();
  cpSync(join(LEGACY, DATA_DIRECTORY), join(dataHome, DATA_DIRECTORY), { recursive: true });
  return dataHome;
}

/** Opens the window with the save dialog answered by "save into `directory`". */
async function openSavingInto(directory: string) {
  process.env.VANTRESS_SAVE_DIRECTORY = directory;
  try {
    return await desktop.openWindow();
  } finally {
    delete process.env.VANTRESS_SAVE_DIRECTORY;
  }
}

function byXPath(window: DesktopWindow, xpath: string): Promise<ElementRef> {
  return window.command<ElementRef>("POST", "/element", { using: "xpath", value: xpath });
}

const W3C = "element-6066-11e4-a52e-4f735466cecf";
const quoted = (text: string) => (text.includes("'") ? `"${text}"` : `'${text}'`);
const statusButton = (title: string) =>
  `//button[starts-with(@aria-label, ${quoted(`Status of ${title}:`)})]`;
const button = (name: string) => `//button[normalize-space()=${quoted(name)}]`;

/** Clicks what `xpath` finds once it is there, brought to the middle of the view first (a click
 * made while the page still scrolls lands beside it). */
async function click(window: DesktopWindow, xpath: string, timeoutMs?: number): Promise<void> {
  const element = await waitFor(xpath, () => byXPath(window, xpath), timeoutMs);
  await window.execute(`arguments[0].scrollIntoView({ block: "center", behavior: "instant" });`, element);
  await window.click(element);
}

function shows(window: DesktopWindow, xpath: string, timeoutMs?: number): Promise<ElementRef> {
  return waitFor(xpath, () => byXPath(window, xpath), timeoutMs);
}

async function storedState(window: DesktopWindow): Promise<AppState | null> {
  const text = await storedStateText(window);
  return text === null ? null : (JSON.parse(text) as AppState);
}

/**
 * What the stored document holds, worked out in the page: its task count, its first task and a
 * digest of the rest. A large document's whole text would take minutes through WebDriver.
 */
async function storedSummary(
  window: DesktopWindow,
): Promise<{ count: number; first: Task; digest: string } | null> {
  return window.executeAsync(
    `(${READ_STORED_TEXT})().then((text) => {
       if (text === null) return done(null);
       const tasks = JSON.parse(text).tasks;
       done({ count: tasks.length, first: tasks[0], digest: (${digestScript})(JSON.stringify(tasks.slice(1))) });
     }, () => done(null));`,
  );
}

/** A 32-bit FNV-1a digest of a text's UTF-16 code units, written out as hex; the same in the page. */
const digestScript = `(text) => {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return hash.toString(16) + ":" + text.length;
}`;
const digest = new Function(`return ${digestScript}`)() as (text: string) => string;

const CAFE = "Café with Zoë → bring the 📚";

/** Whether task `id` is done in the stored text `text`. */
const doneIn = (text: string, id: string) =>
  (JSON.parse(text) as AppState).tasks.some((t) => t.id === id && t.done);

/** Compares two stored texts without printing a whole document when they differ. */
function expectSameText(actual: string | null, expected: string): void {
  if (actual === expected) return;
  let at = 0;
  while (actual !== null && at < expected.length && actual[at] === expected[at]) at++;
  expect.fail(
    actual === null
      ? "nothing is stored"
      : `the stored text (${actual.length} characters) differs from the expected (${expected.length}) at ${at}: ` +
          `${JSON.stringify(actual.slice(at, at + 80))} instead of ${JSON.stringify(expected.slice(at, at + 80))}`,
  );
}

const localCopy = (window: DesktopWindow) =>
  window.execute<string | null>(`return localStorage.getItem("tavroa_state");`);

/** The count Home shows on its Overdue section; null while Home shows none. */
const overdueCount = (window: DesktopWindow) =>
  window.execute<number | null>(
    `const count = [...document.querySelectorAll("button")]
       .map((b) => /Overdue\\s*(\\d+)/.exec(b.textContent))
       .find(Boolean);
     return count ? Number(count[1]) : null;`,
  );

async function openSettings(window: DesktopWindow): Promise<void> {
  await click(window, "//nav[@aria-label='Views']/ancestor::aside//button[normalize-space()='Settings']");
  await shows(window, "//h2[normalize-space()='Your data']");
}

describe("the document in the real window", () => {
  it("moves the document an earlier build kept in local storage into the database, losing nothing", async () => {
    const legacy = JSON.parse(legacyText) as AppState & { carriedFromLaterVersion?: unknown };
    // The earlier build wrote this document itself, with text outside Latin-1 and a key it did
    // not know.
    expect(legacy.tasks.length).toBeGreaterThan(400);
    expect(legacy.carriedFromLaterVersion).toEqual({ kept: "as it is" });
    const dataHome = legacyDataHome();

    const first = await desktop.openWindow({ dataHome });
    await shows(first, statusButton(CAFE));
    // The same text, character for character, and no second copy left in local storage.
    expectSameText(
      await waitFor("the moved document", () => storedStateText(first).then((t) => t ?? undefined)),
      legacyText,
    );
    expect(await localCopy(first)).toBeNull();
    await first.close();

    // The next start reads the database alone, and a change is written there whole.
    const second = await desktop.openWindow({ dataHome });
    await click(second, statusButton(CAFE));
    const expected = {
      ...legacy,
      tasks: legacy.tasks.map((t) => (t.id === "inbox2" ? { ...t, status: "done", done: true } : t)),
    };
    await waitFor("the change stored", async () =>
      (await storedState(second))?.tasks.find((t) => t.id === "inbox2")?.done ? true : undefined,
    );
    expect(await storedState(second)).toEqual(expected);
    expect(await localCopy(second)).toBeNull();
  });

  it("keeps using the earlier build's copy while the database cannot be opened, and moves it at the next start", async () => {
    const dataHome = legacyDataHome();
    // The web view keeps IndexedDB under databases/; a file in its place makes every open fail.
    const databases = join(dataHome, DATA_DIRECTORY, "databases");
    writeFileSync(databases, "not a directory");

    const first = await desktop.openWindow({ dataHome });
    await shows(first, statusButton(CAFE));
    expect(await storedStateText(first)).toBeNull();
    expectSameText(await localCopy(first), legacyText);
    // A change is kept where the document is, in local storage.
    await click(first, statusButton(CAFE));
    const changed = await waitFor("the change kept in local storage", async () => {
      const text = await localCopy(first);
      return text && doneIn(text, "inbox2") ? text : undefined;
    });
    await first.close();

    rmSync(databases);
    const second = await desktop.openWindow({ dataHome });
    await shows(second, "//nav[@aria-label='Views']");
    expectSameText(
      await waitFor("the moved document", () => storedStateText(second).then((t) => t ?? undefined)),
      changed,
    );
    expect(await localCopy(second)).toBeNull();
  });

  /** Puts `text` in place as the single document text an earlier version kept, then starts the page afresh. */
  async function seedLegacyText(window: DesktopWindow, text: string): Promise<void> {
    const seeded = await window.executeAsync(
      `const open = indexedDB.open("tavroa", 2);
       open.onupgradeneeded = () => {
         const db = open.result;
         for (const name of ["documents", "backup_texts", "rows"])
           if (!db.objectStoreNames.contains(name)) db.createObjectStore(name);
         if (!db.objectStoreNames.contains("backups"))
           db.createObjectStore("backups", { keyPath: "id", autoIncrement: true });
       };
       open.onerror = () => done(String(open.error));
       open.onsuccess = () => {
         const tx = open.result.transaction(["documents", "rows"], "readwrite");
         tx.objectStore("rows").delete(IDBKeyRange.bound(["local-mode", ""], ["local-mode", []]));
         tx.objectStore("documents").put(arguments[0], "state");
         tx.oncomplete = () => { open.result.close(); location.reload(); done(null); };
         tx.onabort = () => done(String(tx.error));
       };`,
      text,
    );
    expect(seeded).toBeNull();
    await window.waitForLoad();
  }

  /** A document of `count` tasks with two overdue tasks first on Home, as a long-used planner has. */
  function largeDocument(count: number) {
    const today = toDateKey(new Date());
    const doc = { ...makeDocument(count, { today }), kanbanEnabled: false };
    doc.tasks.forEach((t, i) => (t.title = `${t.title} 🚀 ${i}`));
    const overdue = (id: string, title: string): Task => ({
      id,
      title,
      status: "todo",
      done: false,
      urgency: "high",
      importance: "high",
      createdAt: "2025-01-01T08:00:00.000Z",
      // Overdue: the first section of Home, and first in it as urgent and important.
      scheduledFor: toDateKey(addDays(new Date(), -1)),
    });
    doc.tasks.unshift(overdue("water", "Water the plants 🌱"), overdue("post", "Post the letters ✉️"));
    return doc;
  }

  it(
    "stores a toggle in a document of 40,000 tasks with emoji in the titles and has it all after a restart",
    { timeout: 300_000 },
    async () => {
      const doc = largeDocument(40_000);
      const text = JSON.stringify(doc);
      // Beyond what local storage holds for text outside Latin-1 (5 MiB at two bytes a character).
      expect(text.length * 2).toBeGreaterThan(5 * 1024 * 1024);

      const dataHome = temporaryDirectory();
      const first = await desktop.openWindow({ dataHome });
      await seedLegacyText(first, text);
      const target = doc.tasks[0]!;
      await shows(first, statusButton(target.title), 120_000);
      const overdueBefore = await overdueCount(first);
      await click(first, statusButton(target.title));
      const stored = await waitFor(
        "the toggle stored",
        async () => {
          const summary = await storedSummary(first);
          return summary?.first.done ? summary : undefined;
        },
        60_000,
      );
      expect(await first.execute(`return document.querySelectorAll("[role=alert]").length;`)).toBe(0);
      expect(stored.count).toBe(40_002);
      await first.close();

      const second = await desktop.openWindow({ dataHome });
      // Home counts one overdue task fewer: the done one is no longer there.
      expect(await waitFor("Home", () => overdueCount(second).then((n) => n ?? undefined), 120_000)).toBe(
        overdueBefore! - 1,
      );
      const reloaded = (await storedSummary(second))!;
      expect(reloaded.count).toBe(40_002);
      expect(reloaded.first).toMatchObject({ id: "water", status: "done", done: true });
      expect(reloaded.digest).toBe(digest(JSON.stringify(doc.tasks.slice(1))));
    },
  );

  it.each([
    ["a stop signal", "signal"],
    ["the close button", "close"],
  ] as const)(
    "keeps two changes made just before %s in a document of 10,000 tasks",
    { timeout: 240_000 },
    async (_, how) => {
      const doc = largeDocument(10_000);
      const dataHome = temporaryDirectory();
      const first = await desktop.openWindow({ dataHome });
      await seedLegacyText(first, JSON.stringify(doc));
      const [water, post] = [doc.tasks[0]!, doc.tasks[1]!];
      await shows(first, statusButton(post.title), 120_000);
      const pid = await waitFor("the program", () => first.programPid());
      // Two toggles one right after the other: the second waits behind the first's write when
      // the window is asked to close.
      const [a, b] = [
        await byXPath(first, statusButton(water.title)),
        await byXPath(first, statusButton(post.title)),
      ];
      await first.execute(`arguments[0].click(); arguments[1].click();`, a, b);
      if (how === "signal") process.kill(pid, "SIGTERM");
      else nativeWindow(pid, "close");
      await waitFor(
        "the program to exit",
        async () => {
          try {
            process.kill(pid, 0);
            return undefined;
          } catch {
            return true;
          }
        },
        30_000,
      );

      const second = await desktop.openWindow({ dataHome });
      await shows(second, "//h1", 120_000);
      const stored = (await waitFor("the stored document", () =>
        storedSummary(second).then((s) => s ?? undefined),
      ))!;
      expect(stored.count).toBe(10_002);
      expect(stored.first).toMatchObject({ id: "water", done: true });
      const postDone = await second.executeAsync<boolean>(
        `(${READ_STORED_TEXT})().then((text) => done(JSON.parse(text).tasks[1].done === true));`,
      );
      expect(postDone).toBe(true);
    },
  );

  it("exports through the save dialog and imports that file in another window", async () => {
    const saved = temporaryDirectory();
    const mine = {
      ...makeDefaultState(),
      onboarding: { name: "Ada" },
      tutorialSeen: true,
      tasks: [
        {
          id: "a",
          title: "Plan the trip ✈️ → Lisbon",
          status: "todo",
          done: false,
          urgency: "low",
          importance: "low",
          createdAt: "2025-03-01T09:00:00.000Z",
        },
      ],
      thoughts: [{ id: "t", body: "Mornings for deep work", createdAt: "2025-03-04T20:00:00.000Z" }],
    } satisfies AppState;

    const source = await openSavingInto(saved);
    await source.execute(
      `localStorage.setItem("tavroa_state", arguments[0]); location.reload();`,
      JSON.stringify(mine),
    );
    await source.waitForLoad();
    await openSettings(source);
    await click(source, button("Export…"));
    // One file, under the name the page gave it (the day's date), written whole.
    const [name, text] = await waitFor("the exported file", () => {
      const found = readdirSync(saved).find((entry) => /^vantress-data-\d{4}-\d{2}-\d{2}\.json$/.test(entry));
      const written = found && readFileSync(join(saved, found), "utf8");
      return found && written?.endsWith("}") ? [found, written] : undefined;
    });
    expect(readdirSync(saved)).toEqual([name]);
    expect(JSON.parse(text)).toEqual(await storedState(source));

    const other = {
      ...makeDefaultState(),
      onboarding: { name: "Bo" },
      tutorialSeen: true,
    } satisfies AppState;
    const target = await desktop.openWindow();
    await target.execute(
      `localStorage.setItem("tavroa_state", arguments[0]); location.reload();`,
      JSON.stringify(other),
    );
    await target.waitForLoad();
    await openSettings(target);
    // Under WebDriver the web view hands the open dialog to the driver, which answers it with the
    // file sent to the input (the shell's dialog is not asked while a session runs).
    const input = await shows(target, "//input[@type='file'][@aria-label='Data file to import']");
    await target.command("POST", `/element/${input[W3C]}/value`, { text: join(saved, name) });
    await shows(target, "//*[contains(normalize-space(), 'holds 1 task, 0 objectives and 1 thought')]");
    await click(target, button("Yes, replace"));
    await shows(target, "//*[@role='status'][contains(normalize-space(), 'Imported 1 task')]");
    expect(await storedState(target)).toEqual(JSON.parse(text));
  });
});
