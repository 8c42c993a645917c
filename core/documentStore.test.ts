import { IDBFactory, IDBKeyRange, IDBObjectStore } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "./clock";
import { closeDatabase, DOCUMENTS, request, ROWS, transact } from "./database";
import {
  createDocumentStore,
  STATE_KEY,
  whenStored,
  type DocumentStore,
  type KeyValueStorage,
} from "./documentStore";
import { createLocalDocument } from "./localDocument";
import { assembleRows } from "./recordLayout";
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

/** The text of one document's rows (the local-mode one unless named), or of the earlier single text. */
async function databaseText(document = "local-mode"): Promise<unknown> {
  const rows = await transact([ROWS, DOCUMENTS], "readonly", async (tx) => {
    const range = IDBKeyRange.bound([document, ""], [document, []]);
    const keys = await request(tx.objectStore(ROWS).getAllKeys(range));
    const values = await request(tx.objectStore(ROWS).getAll(range));
    return new Map(keys.map((key, i) => [(key as string[])[1], values[i] as string]));
  });
  if (rows.size > 0) return JSON.stringify(assembleRows(rows));
  return transact([DOCUMENTS], "readonly", (tx) => request(tx.objectStore(DOCUMENTS).get("state")));
}

/** The names of the rows a write put, while `work` runs. */
async function rowsWritten(work: () => Promise<unknown>): Promise<string[]> {
  const put = vi.spyOn(IDBObjectStore.prototype, "put");
  try {
    await work();
    return put.mock.calls.filter((call) => Array.isArray(call[1])).map((call) => (call[1] as string[])[1]);
  } finally {
    put.mockRestore();
  }
}

let store: DocumentStore = createDocumentStore();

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
  store = createDocumentStore();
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
  vi.stubGlobal("IDBKeyRange", IDBKeyRange);
  await freshStart();
});

afterEach(async () => {
  resetClock();
  vi.restoreAllMocks();
  await closeDatabase();
  vi.unstubAllGlobals();
});

describe("loading the local-mode document", () => {
  it.each([
    ["nothing stored", {}],
    ["empty text", { [STATE_KEY]: "" }],
    ["the text null", { [STATE_KEY]: "null" }],
  ])("%s loads the default document", async (_name, initial) => {
    memoryStorage(initial);
    expect(await store.loadLocal()).toEqual(defaultState);
    expect(await store.loadUnreadableText()).toBeNull();
  });

  it("normalizes what it reads and never writes the normalized form back", async () => {
    const text = JSON.stringify({
      onboarding: { name: "Ada" },
      tasks: [{ id: "a", title: "A", priority: "high", scheduledFor: "week" }],
    });
    memoryStorage({ [STATE_KEY]: text });
    const loaded = await store.loadLocal();
    expect(loaded.tasks[0]).toMatchObject({
      urgency: "high",
      importance: "high",
      scheduledFor: "2025-03-09",
    });
    expect(await databaseText()).toBe(text);
  });

  it("keeps unreadable text aside once, before any save can write over it", async () => {
    memoryStorage({ [STATE_KEY]: '{"onboarding":{"name":"Ada"},"tasks":[' });
    expect(await store.loadLocal()).toEqual(defaultState);
    await store.writeLocal(named());
    expect(await store.loadUnreadableText()).toEqual({
      text: '{"onboarding":{"name":"Ada"},"tasks":[',
      keptAt: new Date(2025, 2, 5, 9).toISOString(),
    });

    // Later unreadable rows do not replace the first text kept.
    await store.writeLocal(named());
    await transact([ROWS], "readwrite", (tx) =>
      request(tx.objectStore(ROWS).put("{oops", ["local-mode", "doc"])),
    );
    await freshStart();
    expect(await store.loadLocal()).toEqual(defaultState);
    expect((await store.loadUnreadableText())?.text).toBe('{"onboarding":{"name":"Ada"},"tasks":[');
  });
});

describe("moving the document from local storage", () => {
  const legacy = JSON.stringify(named({ tasks: [task("old")] }));

  it("copies the text as it is, then removes it from local storage and leaves the other keys", async () => {
    const items = memoryStorage({ [STATE_KEY]: legacy, tavro_theme: "tide", tavroa_migrated: "1" });
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["old"]);
    expect(await databaseText()).toBe(legacy);
    expect(Object.fromEntries(items)).toEqual({ tavro_theme: "tide", tavroa_migrated: "1" });
    await freshStart();
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["old"]);
  });

  it("keeps using local storage when the database cannot be opened, and moves it at a later start", async () => {
    const items = memoryStorage({ [STATE_KEY]: legacy });
    vi.stubGlobal("indexedDB", undefined);
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["old"]);
    expect(await store.writeLocal(named({ tasks: [task("old"), task("new")] }))).toEqual({ ok: true });
    expect(items.get(STATE_KEY)).toContain('"new"');

    vi.stubGlobal("indexedDB", new IDBFactory());
    await freshStart();
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["old", "new"]);
    expect(items.has(STATE_KEY)).toBe(false);
  });

  it("keeps the local-storage copy when the copy cannot be written", async () => {
    const items = memoryStorage({ [STATE_KEY]: legacy });
    refuseDatabaseWrites();
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["old"]);
    expect(items.get(STATE_KEY)).toBe(legacy);
    expect(await databaseText()).toBeUndefined();
  });

  it("with a document in both stores uses the database's and keeps the other as a backup", async () => {
    const current = JSON.stringify(named({ tasks: [task("current")] }));
    memoryStorage({ [STATE_KEY]: current });
    await store.loadLocal();
    const items = memoryStorage({ [STATE_KEY]: legacy });
    await freshStart();
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["current"]);
    expect(items.has(STATE_KEY)).toBe(false);
    const [backup] = await store.listBackups();
    expect(backup).toMatchObject({ reason: "replaced", taskCount: 1 });
    expect((await store.loadBackup(backup.id))?.tasks.map((t) => t.id)).toEqual(["old"]);
  });
});

describe("saving and clearing", () => {
  it("writes compact JSON with onboarding first and removed fields absent, and reads it back", async () => {
    memoryStorage();
    await store.loadLocal();
    const state = named({ tasks: [{ ...task("a"), notes: "n" }] });
    const edited = editTask("a", { notes: undefined })(completeOnboarding({ name: "Ada" })(state));
    expect(await store.writeLocal(edited)).toEqual({ ok: true });
    const text = (await databaseText()) as string;
    expect(text.startsWith('{"onboarding":{"name":"Ada"},"tasks":[')).toBe(true);
    expect(text).not.toMatch(/notes|null|\s/);
    await freshStart();
    expect(await store.loadLocal()).toEqual(edited);
  });

  it("reports a refused write instead of passing silently, leaving the stored document", async () => {
    memoryStorage();
    await store.loadLocal();
    await store.writeLocal(named());
    refuseDatabaseWrites();
    const result = await store.writeLocal(named({ tasks: [task("lost")] }));
    expect(!result.ok && result.error.name).toBe("QuotaExceededError");
    vi.restoreAllMocks();
    await freshStart();
    expect(await store.loadLocal()).toEqual(named());
  });

  it("clearLocal removes only the document, also a copy left in local storage", async () => {
    const items = memoryStorage({ tavroa_migrated: "1", tavro_theme: "ocean" });
    await store.loadLocal();
    await store.writeLocal(named());
    items.set(STATE_KEY, "{}");
    expect(await store.clearLocal()).toEqual({ ok: true });
    expect(Object.fromEntries(items)).toEqual({ tavroa_migrated: "1", tavro_theme: "ocean" });
    await freshStart();
    expect(await store.loadLocal()).toEqual(defaultState);
  });
});

describe("backups", () => {
  it("lists copies newest first with their reason, time and task count, and gives each document back", async () => {
    await store.addBackup("reset", named({ tasks: [task("a"), task("b")] }));
    setClock(new Date(2025, 2, 5, 10));
    await store.addBackup("import", named());
    const list = await store.listBackups();
    expect(list.map(({ reason, createdAt, taskCount }) => [reason, createdAt, taskCount])).toEqual([
      ["import", new Date(2025, 2, 5, 10).toISOString(), 0],
      ["reset", new Date(2025, 2, 5, 9).toISOString(), 2],
    ]);
    expect((await store.loadBackup(list[1].id))?.tasks.map((t) => t.id)).toEqual(["a", "b"]);
    expect(await store.loadBackup(999)).toBeNull();
  });

  it("keeps the newest 14 daily copies and the newest 10 event copies, each kind apart", async () => {
    for (let i = 0; i < 16; i++)
      await store.addBackup("daily", named({ tasks: Array.from({ length: i }, (_, n) => task(`d${n}`)) }));
    for (let i = 0; i < 12; i++)
      await store.addBackup(
        i % 2 ? "restore" : "reset",
        named({ tasks: Array.from({ length: 100 + i }, (_, n) => task(`e${n}`)) }),
      );
    const list = await store.listBackups();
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
    await store.addDailyBackupIfDue(defaultState);
    expect(await store.listBackups()).toEqual([]);
    await store.addDailyBackupIfDue(named({ tasks: [task("a")] }));
    await store.addDailyBackupIfDue(named({ tasks: [task("a"), task("b")] }));
    store = createDocumentStore();
    await store.addDailyBackupIfDue(named({ tasks: [task("a"), task("b")] }));
    setClock(new Date(2025, 2, 6, 0, 5));
    await store.addDailyBackupIfDue(named({ tasks: [task("a"), task("b"), task("c")] }));
    expect((await store.listBackups()).map((b) => b.taskCount)).toEqual([3, 1]);
  });

  /** A local document of one task stored the day before, loaded afresh on the 6th of March. */
  async function oneTaskStoredYesterday() {
    memoryStorage();
    await store.writeLocal(named({ tasks: [task("a")] }));
    await freshStart();
    const local = createLocalDocument(store);
    await local.load();
    setClock(new Date(2025, 2, 6, 8));
    return local;
  }

  it("takes the day's copy of the document before its first change, after that change, and before a later copy", async () => {
    const local = await oneTaskStoredYesterday();
    // The change does not wait for the copy, which is taken a moment later; nor do the next ones.
    expect(await local.update((doc) => ({ ...doc, tasks: [...doc.tasks, task("b")] }))).toEqual({ ok: true });
    expect(await store.listBackups()).toEqual([]);
    await local.update((doc) => ({ ...doc, tasks: [...doc.tasks, task("c")] }));
    // A reset right after: its copy is of the latest document, and comes after the daily one.
    await local.reset();
    await whenStored();
    const copies = (await store.listBackups()).reverse();
    expect(copies.map((b) => [b.reason, b.taskCount])).toEqual([
      ["daily", 1],
      ["reset", 3],
    ]);
  });

  it("takes the day's copy once changes pause, and at the latest ten seconds after the first", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    // The database's own work runs on real turns of the event loop.
    const settle = async () => {
      for (let i = 0; i < 50; i++) await new Promise((resolve) => setImmediate(resolve));
    };
    const daily = async () => {
      await settle();
      return (await store.listBackups()).filter((b) => b.reason === "daily").map((b) => b.taskCount);
    };
    try {
      const local = await oneTaskStoredYesterday();
      // A change every 0.8 s: the copy waits while they keep coming, but not past ten seconds
      // after the first; it holds the document before that one.
      for (let i = 1; i <= 15; i++) {
        await local.update((doc) => ({ ...doc, tasks: [...doc.tasks, task(`n${i}`)] }));
        await vi.advanceTimersByTimeAsync(800);
        expect(await daily()).toEqual(i * 800 < 10_000 ? [] : [1]);
      }

      // Changes that pause: the copy of the next day comes a second after the last of them.
      setClock(new Date(2025, 2, 7, 8));
      await local.update((doc) => ({ ...doc, theme: "dark" }));
      await vi.advanceTimersByTimeAsync(500);
      await local.update((doc) => ({ ...doc, theme: "light" }));
      await vi.advanceTimersByTimeAsync(700);
      expect(await daily()).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(400);
      expect(await daily()).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("rows", () => {
  it("writes only the rows of what a change touched", async () => {
    memoryStorage();
    await store.loadLocal();
    const first = named({ tasks: [task("a"), task("b"), task("c")] });
    expect((await rowsWritten(() => store.writeLocal(first))).sort()).toEqual([
      "doc",
      "order:objectives",
      "order:tasks",
      "order:thoughts",
      "order:vantresses",
      "record:tasks:a",
      "record:tasks:b",
      "record:tasks:c",
    ]);
    const toggled = { ...first, tasks: first.tasks.map((t) => (t.id === "b" ? { ...t, title: "B" } : t)) };
    expect(await rowsWritten(() => store.writeLocal(toggled))).toEqual(["record:tasks:b"]);
    const added = { ...toggled, tasks: [...toggled.tasks, task("d")] };
    expect((await rowsWritten(() => store.writeLocal(added))).sort()).toEqual([
      "order:tasks",
      "record:tasks:d",
    ]);
    const settings = { ...added, kanbanEnabled: false };
    expect(await rowsWritten(() => store.writeLocal(settings))).toEqual(["doc"]);
    await freshStart();
    const loaded = await store.loadLocal();
    expect([loaded.tasks.map((t) => t.title), loaded.kanbanEnabled]).toEqual([["a", "B", "c", "d"], false]);
  });

  it("keeps records that share an id apart, and removes what was deleted", async () => {
    memoryStorage();
    await store.loadLocal();
    const twins = named({
      tasks: [{ ...task("a"), title: "one" }, { ...task("a"), title: "two" }, task("b")],
    });
    await store.writeLocal(twins);
    const fewer = { ...twins, tasks: twins.tasks.slice(1) };
    await store.writeLocal(fewer);
    await freshStart();
    expect((await store.loadLocal()).tasks.map((t) => t.title)).toEqual(["two", "b"]);
    expect(await databaseText()).toBe(JSON.stringify(fewer));
  });

  it.each(["tavroa_state.txt"])(
    "moves the legacy fixture %s into rows keeping every character",
    async (name) => {
      const { readFileSync } = await import("node:fs");
      const text = readFileSync(new URL(`../tests/fixtures/legacy-data/${name}`, import.meta.url), "utf8");
      memoryStorage({ [STATE_KEY]: text });
      const loaded = await store.loadLocal();
      expect(await databaseText()).toBe(JSON.stringify(JSON.parse(text)));
      await freshStart();
      expect(await store.loadLocal()).toEqual(loaded);
    },
  );
});

describe("synced device state", () => {
  it("is kept per user, apart from the local-mode document, until cleared", async () => {
    memoryStorage();
    await store.loadLocal();
    await store.writeLocal(named({ tasks: [task("local")] }));
    const base = named({ tasks: [task("synced")] });
    const local = { ...base, tasks: [...base.tasks, task("unsent")] };
    expect(await store.writeSynced("u1", { base, token: "t1", local, pending: true })).toEqual({ ok: true });
    await freshStart();
    const loaded = await store.loadSynced("u1");
    expect(loaded).toMatchObject({ token: "t1", pending: true });
    expect(loaded?.base?.tasks.map((t) => t.id)).toEqual(["synced"]);
    expect(loaded?.local.tasks.map((t) => t.id)).toEqual(["synced", "unsent"]);
    expect(await store.loadSynced("u2")).toBeNull();
    expect((await store.loadLocal()).tasks.map((t) => t.id)).toEqual(["local"]);
    // Confirming writes the base's changed rows only.
    expect(
      (
        await rowsWritten(() => store.writeSynced("u1", { ...loaded!, base: loaded!.local, pending: false }))
      ).sort(),
    ).toEqual(["order:tasks", "record:tasks:unsent"]);
    await store.clearSynced("u1");
    expect(await store.loadSynced("u1")).toBeNull();
  });

  it("takes over an earlier version's single copy: confirmed as base, unconfirmed as unsent changes", async () => {
    for (const unconfirmed of [false, true]) {
      await freshStart();
      const copy = {
        userId: "u1",
        text: JSON.stringify(named({ tasks: [task("x")] })),
        lastUpdated: "T1",
        unconfirmed,
      };
      await transact([DOCUMENTS], "readwrite", (tx) =>
        request(tx.objectStore(DOCUMENTS).put(copy, "synced")),
      );
      const state = await store.loadSynced("u1");
      expect(state).toMatchObject({ pending: unconfirmed, token: unconfirmed ? null : "T1" });
      expect(state?.base === null).toBe(unconfirmed);
      expect(state?.local.tasks.map((t) => t.id)).toEqual(["x"]);
      await freshStart();
      expect((await store.loadSynced("u1"))?.pending).toBe(unconfirmed);
      await store.clearSynced("u1");
    }
  });
});
