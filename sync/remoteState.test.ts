import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../core/state";
import type { AppState } from "../core/types";
import { MIGRATED_KEY } from "./keys";
import {
  hasContent,
  migrateOnFirstSync,
  readRemoteState,
  writeRemoteState,
  type RemoteState,
} from "./remoteState";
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

describe("writeRemoteState", () => {
  it("upserts the whole document with the given time, once, even when it fails", async () => {
    const { client, seen } = stubbedClient(() => json({ code: "42501", message: "denied" }, 503));
    const doc: AppState = { ...makeDefaultState(), tasks: [] };
    await expect(writeRemoteState(USER, doc, "2025-03-04T09:15:02.318Z", client)).rejects.toThrow("denied");
    expect(seen).toHaveLength(1);
    const [request] = seen;
    expect(request.method).toBe("POST");
    expect(request.url.pathname).toBe("/rest/v1/app_state");
    expect(request.url.search).toBe("");
    expect(request.headers.get("apikey")).toBe(KEY);
    expect(request.headers.get("content-profile")).toBe("public");
    expect(request.headers.get("content-type")).toBe("application/json");
    expect(request.headers.get("prefer")).toBe("resolution=merge-duplicates");
    expect(JSON.parse(request.body!)).toEqual({
      user_id: USER,
      state: JSON.parse(JSON.stringify(doc)),
      updated_at: "2025-03-04T09:15:02.318Z",
    });
  });

  it("resolves on the service's 201 and 200", async () => {
    for (const status of [201, 200]) {
      const { client } = stubbedClient(() => new Response(null, { status }));
      await expect(writeRemoteState(USER, makeDefaultState(), undefined, client)).resolves.toBeUndefined();
    }
  });
});

const withTask: AppState = {
  ...makeDefaultState(),
  tasks: [
    { id: "a", title: "Call", status: "todo", done: false, createdAt: "2025-03-04T09:00:00.000Z" },
  ] as AppState["tasks"],
};
const named: AppState = { ...makeDefaultState(), onboarding: { name: "Ada" } as AppState["onboarding"] };

describe("hasContent", () => {
  it.each<[string, AppState, boolean]>([
    ["the default document", makeDefaultState(), false],
    [
      "only feature flags changed",
      { ...makeDefaultState(), gtdEnabled: false, thoughtsEnabled: true },
      false,
    ],
    ["a name", named, true],
    ["a task", withTask, true],
    [
      "a thought",
      { ...makeDefaultState(), thoughts: [{ id: "h", body: "x", createdAt: "" }] } as AppState,
      true,
    ],
    ["an objective", { ...makeDefaultState(), objectives: [{ id: "o" }] } as unknown as AppState, true],
    [
      "a weekly chart",
      { ...makeDefaultState(), vantresses: [{ weekStart: "2025-03-02" }] } as unknown as AppState,
      true,
    ],
  ])("%s → %s", (_name, doc, expected) => {
    expect(hasContent(doc)).toBe(expected);
  });
});

describe("migrateOnFirstSync", () => {
  type Case = {
    name: string;
    migrated: boolean;
    local: AppState;
    remote: AppState;
    failure?: "read" | "write";
    pushed: boolean;
    flagSet: boolean;
    readsRemote: boolean;
  };
  const empty = makeDefaultState();
  it.each<Case>([
    {
      name: "already migrated",
      migrated: true,
      local: withTask,
      remote: empty,
      pushed: false,
      flagSet: true,
      readsRemote: false,
    },
    {
      name: "no local content",
      migrated: false,
      local: empty,
      remote: empty,
      pushed: false,
      flagSet: true,
      readsRemote: false,
    },
    {
      name: "local content, remote empty",
      migrated: false,
      local: withTask,
      remote: empty,
      pushed: true,
      flagSet: true,
      readsRemote: true,
    },
    {
      name: "local content, remote has content",
      migrated: false,
      local: withTask,
      remote: named,
      pushed: false,
      flagSet: true,
      readsRemote: true,
    },
    {
      name: "the read fails",
      migrated: false,
      local: withTask,
      remote: empty,
      failure: "read",
      pushed: false,
      flagSet: false,
      readsRemote: true,
    },
    {
      name: "the push fails",
      migrated: false,
      local: withTask,
      remote: empty,
      failure: "write",
      pushed: false,
      flagSet: false,
      readsRemote: true,
    },
  ])(
    "$name → pushed $pushed, flag set $flagSet",
    async ({ migrated, local, remote, failure, pushed, flagSet, readsRemote }) => {
      const flags = memoryStorage();
      if (migrated) flags.setItem(MIGRATED_KEY, "1");
      const pushes: AppState[] = [];
      let reads = 0;
      const run = migrateOnFirstSync(USER, {
        flags,
        loadLocalState: async () => local,
        read: async () => {
          reads += 1;
          if (failure === "read") throw new Error("offline");
          return { state: remote, updatedAt: null };
        },
        write: async (_user, doc) => {
          if (failure === "write") throw new Error("offline");
          pushes.push(doc);
        },
      });
      if (failure) await expect(run).rejects.toThrow("offline");
      else await run;
      expect(pushes).toEqual(pushed ? [local] : []);
      expect(flags.getItem(MIGRATED_KEY)).toBe(flagSet ? "1" : null);
      expect(reads > 0).toBe(readsRemote);
    },
  );
});
