import { describe, expect, it } from "vitest";
import { jsonEqual } from "../core/merge";
import { addTask, editTask, toggleTask } from "../core/operations";
import { makeDefaultState } from "../core/state";
import type { AppState } from "../core/types";
import { MemoryRow, memoryStore } from "../tests/fixtures/memorySync";
import { nextToken, readableReason, Replicator, SYNC_ON_NOTICE } from "./replicator";

const USER = "u1";

const named = (name = "Ada"): AppState => ({
  ...makeDefaultState(),
  onboarding: { name },
  tutorialSeen: true,
});

/** A seeded generator, so a failing schedule can be run again from its printed seed. */
function random(seed: number) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 32;
  };
}

type Device = {
  name: string;
  offline: boolean;
  replicator: Replicator;
  mem: ReturnType<typeof memoryStore>;
  clock: { ms: number };
};

const settle = async (times = 30) => {
  for (let i = 0; i < times; i++) await new Promise((wake) => setTimeout(wake, 0));
};

function device(row: MemoryRow, name: string, options: { local?: AppState; skewMs?: number } = {}): Device {
  const mem = memoryStore(options.local);
  const clock = { ms: Date.parse("2025-03-04T09:00:00.000Z") + (options.skewMs ?? 0) };
  const self = { name, offline: false, mem, clock } as Device;
  self.replicator = open(row, self);
  return self;
}

/** (Re)opens the device's window: a new replicator on the same store. */
function open(row: MemoryRow, self: Device, firstSync?: boolean): Replicator {
  let offered = firstSync === false;
  return new Replicator(USER, {
    store: self.mem.store,
    remote: row.table(self),
    firstSync: {
      localDocument: async () => (offered ? null : self.mem.store.loadLocal()),
      done: () => void (offered = true),
    },
    onSessionEnded: () => {},
    log: () => {},
    now: () => new Date((self.clock.ms += 1000)).toISOString(),
    setTimer: () => 0,
    clearTimer: () => {},
  });
}

async function start(...devices: Device[]) {
  for (const d of devices) {
    await d.replicator.start();
    await settle();
  }
}

const titles = (doc: AppState | null | undefined) => (doc?.tasks ?? []).map((task) => task.title).sort();
const shown = (d: Device) => d.replicator.getSnapshot().doc;

async function edit(d: Device, change: (doc: AppState) => AppState) {
  expect(await d.replicator.update(change)).toEqual({ ok: true });
  await settle();
}

const add = (title: string) => addTask({ title, scheduledFor: "someday" });

describe("Replicator", () => {
  it("keeps both devices' new tasks when they add at the same moment, and both end with the row", async () => {
    const row = new MemoryRow();
    const [a, b] = [device(row, "a"), device(row, "b")];
    await start(a, b);
    await edit(a, () => named());
    b.replicator.sync();
    await settle();
    // Both add before either hears of the other.
    await Promise.all([a.replicator.update(add("from a")), b.replicator.update(add("from b"))]);
    await settle(60);
    a.replicator.sync();
    await settle();
    expect(titles(row.row?.doc)).toEqual(["from a", "from b"]);
    expect(titles(shown(a))).toEqual(["from a", "from b"]);
    expect(titles(shown(b))).toEqual(["from a", "from b"]);
    expect(a.replicator.getSnapshot().status).toBe("saved");
  });

  it("merges what an offline device did into what the other saved meanwhile, never replacing the row", async () => {
    const row = new MemoryRow();
    const [a, b] = [device(row, "a"), device(row, "b")];
    await start(a, b);
    await edit(a, () => named());
    await edit(a, add("shared"));
    b.replicator.sync();
    await settle();
    b.offline = true;
    const id = shown(b)!.tasks[0].id;
    await edit(b, editTask(id, { notes: "offline note" }));
    expect(b.replicator.getSnapshot().status).toBe("offline");
    await edit(a, add("while b was away"));
    await edit(a, editTask(id, { title: "renamed on a" }));
    b.offline = false;
    b.replicator.sync();
    await settle(60);
    const task = row.row!.doc.tasks.find((t) => t.id === id);
    expect(task).toMatchObject({ title: "renamed on a", notes: "offline note" });
    expect(titles(row.row?.doc)).toEqual(["renamed on a", "while b was away"]);
    expect(b.mem.backups).toEqual([]);
  });

  it("keeps the row's value of a field changed on both sides, and this device's in a conflict backup with a notice", async () => {
    const row = new MemoryRow();
    const [a, b] = [device(row, "a"), device(row, "b")];
    await start(a, b);
    await edit(a, () => named());
    await edit(a, add("x"));
    b.replicator.sync();
    await settle();
    const id = shown(a)!.tasks[0].id;
    b.offline = true;
    await edit(b, editTask(id, { title: "b's title" }));
    await edit(a, editTask(id, { title: "a's title" }));
    b.offline = false;
    b.replicator.sync();
    await settle(60);
    expect(titles(row.row?.doc)).toEqual(["a's title"]);
    expect(titles(shown(b))).toEqual(["a's title"]);
    expect(b.mem.backups.map(({ reason, doc }) => [reason, titles(doc)])).toEqual([
      ["conflict", ["b's title"]],
    ]);
    expect(b.replicator.getSnapshot().notice).toMatch(/backup/);
  });

  it("loses nothing when a write lands but its answer is lost, and sends nothing twice", async () => {
    const row = new MemoryRow();
    const a = device(row, "a");
    await start(a);
    await edit(a, () => named());
    row.loseNextAnswer = true;
    await edit(a, add("answer lost"));
    expect(a.replicator.getSnapshot().status).toBe("offline");
    await edit(a, add("after"));
    a.replicator.sync();
    await settle(60);
    expect(titles(row.row?.doc)).toEqual(["after", "answer lost"]);
    expect(a.replicator.getSnapshot().status).toBe("saved");
    expect(a.mem.backups).toEqual([]);
  });

  it("takes a device's slow clock out of the picture: its edit still reaches the other device", async () => {
    const row = new MemoryRow();
    const a = device(row, "a");
    const slow = device(row, "slow", { skewMs: -10 * 60_000 });
    await start(a, slow);
    await edit(a, () => named());
    await edit(a, add("first"));
    slow.replicator.sync();
    await settle();
    await edit(slow, add("from the slow clock"));
    a.replicator.sync();
    await settle();
    expect(titles(shown(a))).toEqual(["first", "from the slow clock"]);
    await edit(a, add("later"));
    expect(titles(row.row?.doc)).toEqual(["first", "from the slow clock", "later"]);
  });

  it("keeps unsent changes on the device when the session ends, and merges them after signing in again", async () => {
    const row = new MemoryRow();
    const [a, b] = [device(row, "a"), device(row, "b")];
    await start(a, b);
    await edit(a, () => named());
    b.replicator.sync();
    await settle();
    row.endedSessions.add("b");
    await edit(b, add("unsent"));
    await edit(a, add("third device"));
    expect(b.mem.synced.get(USER)?.pending).toBe(true);
    // Signed in again: a new window of the same account.
    row.endedSessions.clear();
    b.replicator.close();
    b.replicator = open(row, b, false);
    await start(b);
    await settle(60);
    expect(titles(row.row?.doc)).toEqual(["third device", "unsent"]);
  });

  it("on the first sync sends this device's content to an empty account, and keeps it as a backup when the account has its own", async () => {
    const empty = new MemoryRow();
    const first = device(empty, "a", { local: { ...named("Local"), tasks: [] } });
    await start(first);
    await settle();
    expect(empty.row?.doc.onboarding).toEqual({ name: "Local" });

    const full = new MemoryRow();
    full.row = { doc: named("Account"), token: "2025-01-01T00:00:00.000Z" };
    const second = device(full, "b", { local: named("Local") });
    await start(second);
    expect(shown(second)?.onboarding).toEqual({ name: "Account" });
    expect(second.mem.backups.map((backup) => backup.reason)).toEqual(["sync-on"]);
    expect(second.replicator.getSnapshot().notice).toBe(SYNC_ON_NOTICE);
  });

  it.each([
    ["now is later", "2025-03-04T09:00:05.000Z", "2025-03-04T09:00:00.000Z", "2025-03-04T09:00:05.000Z"],
    ["now is earlier", "2025-03-04T08:50:00.000Z", "2025-03-04T09:00:00.000Z", "2025-03-04T09:00:00.001Z"],
    ["equal", "2025-03-04T09:00:00.000Z", "2025-03-04T09:00:00.000Z", "2025-03-04T09:00:00.001Z"],
  ])("nextToken when %s", (_name, now, after, expected) => {
    expect(nextToken(now, after)).toBe(expected);
  });

  it.each([
    [{ status: 503, message: "{}" }, "the service answered with an error (503)"],
    [{ message: "Failed to fetch" }, "Failed to fetch"],
    [{}, "no answer from the service"],
  ])("readableReason(%j)", (error, text) => expect(readableReason(error)).toBe(text));

  // Random schedules of edits on three devices with the service down, devices offline, lost
  // answers, windows closed mid-write and skewed clocks. After settling, every change a device
  // showed as saved is in the row, every change is in the row or a backup, and all devices show
  // the row.
  it.each(Array.from({ length: 12 }, (_, i) => 1000 + i * 7919))(
    "random schedule, seed %i",
    { timeout: 60_000 },
    async (seed) => {
      const next = random(seed);
      const pick = <T>(items: readonly T[]) => items[Math.floor(next() * items.length)];
      const row = new MemoryRow();
      const devices = ["a", "b", "c"].map((name, i) => device(row, name, { skewMs: (i - 1) * 300_000 }));
      await start(...devices);
      await edit(devices[0], () => named());
      const added = new Map<string, string>();
      const renames: Array<{ id: string; title: string }> = [];
      const confirmed = new Set<string>();
      let counter = 0;
      for (let step = 0; step < 60; step++) {
        const d = pick(devices);
        const roll = next();
        if (roll < 0.08) row.down = !row.down;
        else if (roll < 0.16) d.offline = !d.offline;
        else if (roll < 0.2) row.loseNextAnswer = true;
        else if (roll < 0.25) {
          // The window closes mid-write (its write to the device store is waited for) and opens again.
          d.replicator.close();
          await d.replicator.settled();
          d.replicator = open(row, d, false);
          void d.replicator.start();
        } else if (roll < 0.35) d.replicator.sync();
        else {
          const doc = shown(d);
          if (!doc) continue;
          const title = `t${++counter}`;
          if (doc.tasks.length > 0 && next() < 0.4) {
            const id = pick(doc.tasks).id;
            renames.push({ id, title });
            void d.replicator.update(next() < 0.5 ? editTask(id, { title }) : toggleTask(id));
          } else {
            // Counted once this device has stored it: only then is it shown.
            const replicator = d.replicator;
            void replicator.update(add(title)).then((result) => {
              const id = replicator.current()?.tasks.find((t) => t.title === title)?.id;
              if (result.ok && id) added.set(id, title);
            });
          }
        }
        await settle(pick([0, 1, 3, 10]));
        for (const x of devices) {
          const snapshot = x.replicator.getSnapshot();
          if (snapshot.status === "saved" && snapshot.doc)
            for (const t of snapshot.doc.tasks) confirmed.add(t.id);
        }
      }
      row.down = false;
      row.loseNextAnswer = false;
      for (const d of devices) d.offline = false;
      for (let round = 0; round < 3; round++) {
        for (const d of devices) {
          d.replicator.sync();
          await settle(80);
        }
      }
      const final = row.row!.doc;
      const finalIds = new Set(final.tasks.map((t) => t.id));
      const inBackups = new Set(
        devices.flatMap((d) => d.mem.backups.flatMap((backup) => backup.doc.tasks.map((t) => t.id))),
      );
      // Nothing deletes in these schedules: every task a device stored is in the row or a backup,
      // every task a device showed as saved is in the row, and the row holds no other task.
      expect(
        [...added.keys()].filter((id) => !finalIds.has(id) && !inBackups.has(id)),
        `seed ${seed}`,
      ).toEqual([]);
      expect(
        [...confirmed].filter((id) => !finalIds.has(id)),
        `seed ${seed}`,
      ).toEqual([]);
      expect(final.tasks.length, `seed ${seed}`).toBe(added.size);
      for (const d of devices) {
        expect(jsonEqual(shown(d), final), `seed ${seed}: ${d.name} shows the row`).toBe(true);
        expect(d.replicator.getSnapshot().status, `seed ${seed}: ${d.name}`).toBe("saved");
      }
    },
  );
});
