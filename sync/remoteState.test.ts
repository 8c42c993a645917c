import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../core/state";
import type { AppState } from "../core/types";
import { insertRow, readRemoteState, swapRow, type RemoteState } from "./remoteState";
import { createSyncClient } from "./syncClient";

const URL_BASE = "https://abcdefghijklmnopqrst.supabase.co";
const KEY = "sb_publishable_0123456789abcdefghijklmnopqrstu";
const USER = "6f1c2a52-0d1e-4c3b-9a4e-3b2d1c0f9e8d";

type Seen = { method: string; url: URL; headers: Headers; body: string | null };

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    key: (index) => [...items.keys()][index] ?? null,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, String(value)),
    removeItem: (key) => void items.delete(key),
  };
}

/** A client whose every request is answered by `answer` and recorded. */
function stubbedClient(answer: (seen: Seen) => Response) {
  const seen: Seen[] = [];
  const fetchStub = async (input: RequestInfo | URL, init?: RequestInit) => {
    const request = new Request(input, init);
    const entry: Seen = {
      method: request.method,
      url: new URL(request.url),
      headers: request.headers,
      body: request.method === "GET" ? null : await request.text(),
    };
    seen.push(entry);
    return answer(entry);
  };
  const client = createSyncClient(
    { url: URL_BASE, anonKey: KEY },
    { fetch: fetchStub as typeof fetch, storage: memoryStorage(), realtimeTransport: class {} },
  );
  return { client, seen };
}

const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

describe("readRemoteState", () => {
  it("asks for the two columns of the user's row with the publishable key and no Accept or Prefer", async () => {
    const { client, seen } = stubbedClient(() => json([]));
    await readRemoteState(USER, client);
    expect(seen).toHaveLength(1);
    const [request] = seen;
    expect(request.method).toBe("GET");
    expect(request.url.pathname).toBe("/rest/v1/app_state");
    expect(request.url.searchParams.get("select")).toBe("state,updated_at");
    expect(request.url.searchParams.get("user_id")).toBe(`eq.${USER}`);
    expect(request.headers.get("apikey")).toBe(KEY);
    expect(request.headers.get("authorization")).toBe(`Bearer ${KEY}`);
    expect(request.headers.get("accept-profile")).toBe("public");
    expect(request.headers.get("accept")).toBeNull();
    expect(request.headers.get("prefer")).toBeNull();
  });

  const older = { name: "Ada", tasks: [{ id: "t1", title: "Old form", done: true }] };
  it.each<[string, unknown[], (result: RemoteState) => void]>([
    [
      "no row: the default document and no time",
      [],
      (result) => expect(result).toEqual({ state: makeDefaultState(), updatedAt: null }),
    ],
    [
      "one row: its document normalized and its time as sent",
      [{ state: older, updated_at: "2025-03-04T09:15:02.318Z" }],
      (result) => {
        expect(result.updatedAt).toBe("2025-03-04T09:15:02.318Z");
        expect(result.state.tasks).toHaveLength(1);
        expect(result.state.tasks[0]).toMatchObject({ id: "t1", status: "done", done: true });
      },
    ],
    [
      "one row with nulls: the default document and no time",
      [{ state: null, updated_at: null }],
      (result) => expect(result).toEqual({ state: makeDefaultState(), updatedAt: null }),
    ],
  ])("%s", async (_name, rows, check) => {
    const { client } = stubbedClient(() => json(rows));
    check(await readRemoteState(USER, client));
  });

  it("refuses two rows with the service's single-row message", async () => {
    const row = { state: {}, updated_at: "2025-03-04T09:15:02.318Z" };
    const { client } = stubbedClient(() => json([row, row]));
    await expect(readRemoteState(USER, client)).rejects.toThrow(
      "JSON object requested, multiple (or no) rows returned",
    );
  });

  it("raises an HTTP error with the service's message", async () => {
    const { client } = stubbedClient(() => json({ code: "PGRST303", message: "JWT expired" }, 401));
    await expect(readRemoteState(USER, client)).rejects.toMatchObject({
      message: "JWT expired",
      code: "PGRST303",
      status: 401,
    });
  });
});

describe("swapRow and insertRow", () => {
  const doc: AppState = { ...makeDefaultState(), tasks: [] };
  const T0 = "2025-03-04T09:15:02.318Z";
  const T1 = "2025-03-04T09:15:03.000Z";

  it("swaps with one conditional PATCH on the user and the token seen, and reads an empty answer as refused", async () => {
    for (const [rows, swapped] of [
      [[{ updated_at: T1 }], true],
      [[], false],
    ] as const) {
      const { client, seen } = stubbedClient(() => json(rows));
      expect(await swapRow(USER, doc, T0, T1, client)).toBe(swapped);
      expect(seen).toHaveLength(1);
      const [request] = seen;
      expect(request.method).toBe("PATCH");
      expect(request.url.pathname).toBe("/rest/v1/app_state");
      expect(request.url.searchParams.get("user_id")).toBe(`eq.${USER}`);
      expect(request.url.searchParams.get("updated_at")).toBe(`eq.${T0}`);
      expect(request.url.searchParams.get("select")).toBe("updated_at");
      expect(request.headers.get("prefer")).toBe("return=representation");
      expect(request.headers.get("apikey")).toBe(KEY);
      expect(request.headers.get("authorization")).toBe(`Bearer ${KEY}`);
      expect(request.headers.get("content-profile")).toBe("public");
      expect(request.headers.get("content-type")).toBe("application/json");
      expect(JSON.parse(request.body!)).toEqual({ state: JSON.parse(JSON.stringify(doc)), updated_at: T1 });
    }
  });

  it("inserts only when there is no row, and says which happened", async () => {
    for (const [rows, inserted] of [
      [[{ updated_at: T0 }], true],
      [[], false],
    ] as const) {
      const { client, seen } = stubbedClient(() => json(rows, 201));
      expect(await insertRow(USER, doc, T0, client)).toBe(inserted);
      const [request] = seen;
      expect(request.method).toBe("POST");
      expect(request.headers.get("prefer")).toContain("resolution=ignore-duplicates");
      expect(request.headers.get("prefer")).toContain("return=representation");
      expect(JSON.parse(request.body!)).toMatchObject({ user_id: USER, updated_at: T0 });
    }
  });

  it("throws the service's error once, and a readable one for an answer without a message", async () => {
    const denied = stubbedClient(() => json({ code: "42501", message: "denied" }, 403));
    await expect(swapRow(USER, doc, T0, T1, denied.client)).rejects.toThrow("denied");
    expect(denied.seen).toHaveLength(1);
    const down = stubbedClient(() => json({}, 503));
    await expect(swapRow(USER, doc, T0, T1, down.client)).rejects.toThrow("The sync service answered 503");
    const unreachable = stubbedClient(() => {
      throw new TypeError("fetch failed");
    });
    await expect(swapRow(USER, doc, T0, T1, unreachable.client)).rejects.toMatchObject({
      message: "TypeError: fetch failed",
      status: undefined,
    });
  });
});
