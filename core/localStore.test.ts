import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "./clock";
import {
  clearLocalState,
  loadLocalState,
  saveLocalState,
  STATE_KEY,
  type KeyValueStorage,
} from "./localStore";
import { completeOnboarding, editTask } from "./operations";
import { defaultState } from "./state";

/** A Map behind the Storage calls; `refuse` makes writes fail the way a full store does. */
function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  let refuse = false;
  const storage: KeyValueStorage = {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      if (refuse) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      items.set(key, value);
    },
    removeItem: (key) => void items.delete(key),
  };
  vi.stubGlobal("localStorage", storage);
  return { storage, items, refuseWrites: () => (refuse = true) };
}

beforeEach(() => setClock(new Date(2025, 2, 5, 9)));
afterEach(() => {
  resetClock();
  vi.unstubAllGlobals();
});

describe("loadLocalState", () => {
  it.each([
    ["no key", {}],
    ["empty text", { [STATE_KEY]: "" }],
    ["truncated JSON", { [STATE_KEY]: '{"onboarding":{"name":"Ada"},"tasks":[' }],
    ["the text null", { [STATE_KEY]: "null" }],
  ])("%s loads the default document", async (_name, initial) => {
    const { items } = memoryStorage(initial);
    expect(await loadLocalState()).toEqual(defaultState);
    expect(Object.fromEntries(items)).toEqual(initial);
  });

  it("normalizes what it reads and never writes it back", async () => {
    const text = JSON.stringify({
      onboarding: { name: "Ada" },
      tasks: [{ id: "a", title: "A", priority: "high", scheduledFor: "week" }],
    });
    const { items } = memoryStorage({ [STATE_KEY]: text });
    const loaded = await loadLocalState();
    expect(loaded.tasks[0]).toMatchObject({
      urgency: "high",
      importance: "high",
      status: "todo",
      scheduledFor: "2025-03-09",
    });
    expect(items.get(STATE_KEY)).toBe(text);
  });

  it("storage that cannot be read at all loads the default document", async () => {
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new DOMException("denied", "SecurityError");
      },
      setItem: () => {},
      removeItem: () => {},
    };
    vi.stubGlobal("localStorage", broken);
    expect(await loadLocalState()).toEqual(defaultState);
    // Node has no localStorage: the platform default is unavailable, not a crash.
    vi.unstubAllGlobals();
    expect(await loadLocalState()).toEqual(defaultState);
  });
});

describe("saveLocalState", () => {
  it("writes compact JSON with onboarding first and removed fields absent, and reads it back", async () => {
    const { items } = memoryStorage();
    const onboarded = completeOnboarding({ name: "Ada" })(defaultState);
    const state = {
      ...onboarded,
      tasks: [
        {
          id: "a",
          title: "A",
          status: "todo" as const,
          done: false,
          urgency: "low" as const,
          importance: "low" as const,
          notes: "n",
          createdAt: "2025-03-05T09:00:00.000Z",
        },
      ],
    };
    const edited = editTask("a", { notes: undefined })(state);
    expect(await saveLocalState(edited)).toEqual({ ok: true });
    const text = items.get(STATE_KEY)!;
    expect(text.startsWith('{"onboarding":{"name":"Ada"},"tasks":[')).toBe(true);
    expect(text).not.toMatch(/notes|null|\s/);
    expect(await loadLocalState()).toEqual(edited);
  });

  it("reports a refused write instead of passing silently, leaving the stored text", async () => {
    const { items, refuseWrites } = memoryStorage({ [STATE_KEY]: '{"tasks":[]}' });
    refuseWrites();
    const result = await saveLocalState(defaultState);
    expect(result.ok).toBe(false);
    expect(!result.ok && result.error.name).toBe("QuotaExceededError");
    expect(items.get(STATE_KEY)).toBe('{"tasks":[]}');
    vi.unstubAllGlobals();
    expect((await saveLocalState(defaultState)).ok).toBe(false);
  });
});

it("clearLocalState removes only the document's key", async () => {
  const { items } = memoryStorage({ [STATE_KEY]: "{}", tavroa_migrated: "1", tavro_theme: "ocean" });
  expect(await clearLocalState()).toEqual({ ok: true });
  expect(Object.fromEntries(items)).toEqual({ tavroa_migrated: "1", tavro_theme: "ocean" });
  expect(await loadLocalState()).toEqual(defaultState);
});
