import { IDBFactory, IDBObjectStore } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "./clock";
import { closeDatabase, DOCUMENTS, request, transact } from "./database";
import {
  addBackup,
  addDailyBackupIfDue,
  clearLocalState,
  clearSyncedCopy,
  forgetStoreState,
  listBackups,
  loadBackup,
  loadLocalState,
  loadSyncedCopy,
  loadUnreadableText,
  saveLocalState,
  saveSyncedCopy,
  STATE_KEY,
  type KeyValueStorage,
} from "./localStore";
import { completeOnboarding, editTask } from "./operations";
import { defaultState } from "./state";
import type { AppState } from "./types";

/** A Map behind the Storage calls, installed as the window's local storage. */
function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
  vi.stubGlobal("localStorage", storage);
  return items;
}

/** The local-mode document's text as the database holds it. */
function databaseText(): Promise<unknown> {
  return transact([DOCUMENTS], "readonly", (tx) => request(tx.objectStore(DOCUMENTS).get("state")));
}

/** Makes every write to the database fail the way a full disk does. */
function refuseDatabaseWrites() {
  const fail = () => {
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  };
  vi.spyOn(IDBObjectStore.prototype, "put").mockImplementation(fail);
  vi.spyOn(IDBObjectStore.prototype, "add").mockImplementation(fail);
}

async function freshStart() {
  await closeDatabase();
  forgetStoreState();
}

const named = (fields: Partial<AppState> = {}): AppState => ({
  ...defaultState,
  onboarding: { name: "Ada" },
  ...fields,
});
const task = (id: string) => ({
  id,
  title: id,
  status: "todo" as const,
  done: false,
  createdAt: "2025-03-01T09:00:00.000Z",
});

beforeEach(async () => {
  setClock(new Date(2025, 2, 5, 9));
  vi.stubGlobal("indexedDB", new IDBFactory());
  await freshStart();
});

afterEach(async () => {
  resetClock();
  vi.restoreAllMocks();
  await closeDatabase();
  vi.unstubAllGlobals();
});

describe("loadLocalState", () => {
  it.each([
    ["nothing stored", {}],
    ["empty text", { [STATE_KEY]: "" }],
    ["the text null", { [STATE_KEY]: "null" }],
  ])("%s loads the default document", async (_name, initial) => {
    memoryStorage(initial);
    expect(await loadLocalState()).toEqual(defaultState);
    expect(await loadUnreadableText()).toBeNull();
  });

  it("normalizes what it reads and never writes the normalized form back", async () => {
    const text = JSON.stringify({
      onboarding: { name: "Ada" },
      tasks: [{ id: "a", title: "A", priority: "high", scheduledFor: "week" }],
    });
    memoryStorage({ [STATE_KEY]: text });
    const loaded = await loadLocalState();
    expect(loaded.tasks[0]).toMatchObject({
      urgency: "high",
      importance: "high",
      scheduledFor: "2025-03-09",
    });
    expect(await databaseText()).toBe(text);
  });

  it("keeps unreadable text aside once, before any save can write over it", async () => {
    memoryStorage({ [STATE_KEY]: '{"onboarding":{"name":"Ada"},"tasks":[' });
    expect(await loadLocalState()).toEqual(defaultState);
    await saveLocalState(named());
    expect(await loadUnreadableText()).toEqual({
      text: '{"onboarding":{"name":"Ada"},"tasks":[',
      keptAt: new Date(2025, 2, 5, 9).toISOString(),
    });

    // A later unreadable document does not replace the first one kept.
    await saveLocalState(named());
    await transact([DOCUMENTS], "readwrite", (tx) =>
      request(tx.objectStore(DOCUMENTS).put("{oops", "state")),
    );
    await freshStart();
    expect(await loadLocalState()).toEqual(defaultState);
    expect((await loadUnreadableText())?.text).toBe('{"onboarding":{"name":"Ada"},"tasks":[');
  });
});

describe("moving the document from local storage", () => {
  const legacy = JSON.stringify(named({ tasks: [task("old")] }));

  it("copies the text as it is, then removes it from local storage and leaves the other keys", async () => {
    const items = memoryStorage({ [STATE_KEY]: legacy, tavro_theme: "tide", tavroa_migrated: "1" });
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["old"]);
    expect(await databaseText()).toBe(legacy);
    expect(Object.fromEntries(items)).toEqual({ tavro_theme: "tide", tavroa_migrated: "1" });
    await freshStart();
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["old"]);
  });

  it("keeps using local storage when the database cannot be opened, and moves it at a later start", async () => {
    const items = memoryStorage({ [STATE_KEY]: legacy });
    vi.stubGlobal("indexedDB", undefined);
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["old"]);
    expect(await saveLocalState(named({ tasks: [task("old"), task("new")] }))).toEqual({ ok: true });
    expect(items.get(STATE_KEY)).toContain('"new"');

    vi.stubGlobal("indexedDB", new IDBFactory());
    await freshStart();
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["old", "new"]);
    expect(items.has(STATE_KEY)).toBe(false);
  });

  it("keeps the local-storage copy when the copy cannot be written", async () => {
    const items = memoryStorage({ [STATE_KEY]: legacy });
    refuseDatabaseWrites();
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["old"]);
    expect(items.get(STATE_KEY)).toBe(legacy);
    expect(await databaseText()).toBeUndefined();
  });

  it("with a document in both stores uses the database's and keeps the other as a backup", async () => {
    const current = JSON.stringify(named({ tasks: [task("current")] }));
    memoryStorage({ [STATE_KEY]: current });
    await loadLocalState();
    const items = memoryStorage({ [STATE_KEY]: legacy });
    await freshStart();
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["current"]);
    expect(items.has(STATE_KEY)).toBe(false);
    const [backup] = await listBackups();
    expect(backup).toMatchObject({ reason: "replaced", taskCount: 1 });
    expect((await loadBackup(backup.id))?.tasks.map((t) => t.id)).toEqual(["old"]);
  });
});

describe("saving and clearing", () => {
  it("writes compact JSON with onboarding first and removed fields absent, and reads it back", async () => {
    memoryStorage();
    await loadLocalState();
    const state = named({ tasks: [{ ...task("a"), notes: "n" }] });
    const edited = editTask("a", { notes: undefined })(completeOnboarding({ name: "Ada" })(state));
    expect(await saveLocalState(edited)).toEqual({ ok: true });
    const text = (await databaseText()) as string;
    expect(text.startsWith('{"onboarding":{"name":"Ada"},"tasks":[')).toBe(true);
    expect(text).not.toMatch(/notes|null|\s/);
    await freshStart();
    expect(await loadLocalState()).toEqual(edited);
  });

  it("reports a refused write instead of passing silently, leaving the stored document", async () => {
    memoryStorage();
    await loadLocalState();
    await saveLocalState(named());
    refuseDatabaseWrites();
    const result = await saveLocalState(named({ tasks: [task("lost")] }));
    expect(!result.ok && result.error.name).toBe("QuotaExceededError");
    vi.restoreAllMocks();
    await freshStart();
    expect(await loadLocalState()).toEqual(named());
  });

  it("clearLocalState removes only the document, also a copy left in local storage", async () => {
    const items = memoryStorage({ tavroa_migrated: "1", tavro_theme: "ocean" });
    await loadLocalState();
    await saveLocalState(named());
    items.set(STATE_KEY, "{}");
    expect(await clearLocalState()).toEqual({ ok: true });
    expect(Object.fromEntries(items)).toEqual({ tavroa_migrated: "1", tavro_theme: "ocean" });
    await freshStart();
    expect(await loadLocalState()).toEqual(defaultState);
  });
});

describe("backups", () => {
  it("lists copies newest first with their reason, time and task count, and gives each document back", async () => {
    await addBackup("reset", named({ tasks: [task("a"), task("b")] }));
    setClock(new Date(2025, 2, 5, 10));
    await addBackup("import", named());
    const list = await listBackups();
    expect(list.map(({ reason, createdAt, taskCount }) => [reason, createdAt, taskCount])).toEqual([
      ["import", new Date(2025, 2, 5, 10).toISOString(), 0],
      ["reset", new Date(2025, 2, 5, 9).toISOString(), 2],
    ]);
    expect((await loadBackup(list[1].id))?.tasks.map((t) => t.id)).toEqual(["a", "b"]);
    expect(await loadBackup(999)).toBeNull();
  });

  it("keeps the newest 14 daily copies and the newest 10 event copies, each kind apart", async () => {
    for (let i = 0; i < 16; i++)
      await addBackup("daily", named({ tasks: Array.from({ length: i }, (_, n) => task(`d${n}`)) }));
    for (let i = 0; i < 12; i++)
      await addBackup(
        i % 2 ? "restore" : "reset",
        named({ tasks: Array.from({ length: 100 + i }, (_, n) => task(`e${n}`)) }),
      );
    const list = await listBackups();
    expect(list.filter((b) => b.reason === "daily").map((b) => b.taskCount)).toEqual([
      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
    ]);
    expect(list.filter((b) => b.reason !== "daily").map((b) => b.taskCount)).toEqual([
      111, 110, 109, 108, 107, 106, 105, 104, 103, 102,
    ]);
    // The texts of the dropped copies go with them.
    const texts = await transact(["backup_texts"], "readonly", (tx) =>
      request(tx.objectStore("backup_texts").count()),
    );
    expect(texts).toBe(24);
  });

  it("takes one daily copy a day, and none of a document that holds nothing", async () => {
    await addDailyBackupIfDue(defaultState);
    expect(await listBackups()).toEqual([]);
    await addDailyBackupIfDue(named({ tasks: [task("a")] }));
    await addDailyBackupIfDue(named({ tasks: [task("a"), task("b")] }));
    forgetStoreState();
    await addDailyBackupIfDue(named({ tasks: [task("a"), task("b")] }));
    setClock(new Date(2025, 2, 6, 0, 5));
    await addDailyBackupIfDue(named({ tasks: [task("a"), task("b"), task("c")] }));
    expect((await listBackups()).map((b) => b.taskCount)).toEqual([3, 1]);
  });
});

describe("synced copy", () => {
  it("is kept for its user only, apart from the local-mode document, until cleared", async () => {
    memoryStorage();
    await loadLocalState();
    await saveLocalState(named({ tasks: [task("local")] }));
    const copy = {
      userId: "u1",
      state: named({ tasks: [task("synced")] }),
      lastUpdated: "2025-03-05T09:00:00.000Z",
      unconfirmed: true,
    };
    expect(await saveSyncedCopy(copy)).toEqual({ ok: true });
    const loaded = await loadSyncedCopy("u1");
    expect(loaded).toMatchObject({ userId: "u1", lastUpdated: copy.lastUpdated, unconfirmed: true });
    expect(loaded?.state.tasks.map((t) => t.id)).toEqual(["synced"]);
    expect(await loadSyncedCopy("u2")).toBeNull();
    expect((await loadLocalState()).tasks.map((t) => t.id)).toEqual(["local"]);
    await clearSyncedCopy();
    expect(await loadSyncedCopy("u1")).toBeNull();
  });
});
