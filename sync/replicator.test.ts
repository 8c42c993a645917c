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

  // Random schedules: see runSchedule. A short run here; `npm run soak` runs many more.
  it.each(Array.from({ length: 12 }, (_, i) => 1000 + i * 7919))(
    "random schedule, seed %i, loses nothing and ends with every device showing the row",
    { timeout: 60_000 },
    async (seed) => {
      expect(await runSchedule(seed)).toMatchObject({
        confirmedLost: 0,
        unrecoverable: 0,
        extra: 0,
        diverged: 0,
      });
    },
  );

  it.runIf(process.env.SOAK_SCHEDULES)("soak: many random schedules", { timeout: 3_600_000 }, async () => {
    const schedules = Number(process.env.SOAK_SCHEDULES);
    const first = Number(process.env.SOAK_SEED ?? Date.now() % 100_000);
    const sum = { schedules: 0, edits: 0, confirmed: 0, confirmedLost: 0, unrecoverable: 0, diverged: 0 };
    const failing: number[] = [];
    for (let i = 0; i < schedules; i++) {
      const seed = first + i;
      const r = await runSchedule(seed);
      sum.schedules += 1;
      sum.edits += r.edits;
      sum.confirmed += r.confirmed;
      sum.confirmedLost += r.confirmedLost;
      sum.unrecoverable += r.unrecoverable + Math.max(0, r.extra);
      sum.diverged += r.diverged;
      if (r.confirmedLost || r.unrecoverable || r.extra || r.diverged) failing.push(seed);
    }
    console.log(
      `first seed ${first}: schedules ${sum.schedules}, edits ${sum.edits}, confirmed ${sum.confirmed}, confirmed-lost ${sum.confirmedLost}, unrecoverable ${sum.unrecoverable}, diverged ${sum.diverged}`,
    );
    expect(failing).toEqual([]);
  });
});

/**
 * One random schedule (seeded): edits on two or three devices with the service down and back (a
 * killed service), devices offline, lost answers, windows closed mid-write and reopened, and
 * clocks minutes apart; then everything comes back and settles. Returns what was lost.
 */
async function runSchedule(seed: number) {
  const next = random(seed);
  const pick = <T>(items: readonly T[]) => items[Math.floor(next() * items.length)];
  const row = new MemoryRow();
  const names = next() < 0.5 ? ["a", "b"] : ["a", "b", "c"];
  const devices = names.map((name, i) => device(row, name, { skewMs: (i - 1) * 300_000 }));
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
  // Nothing deletes in these schedules: every task a device stored must be in the row or a
  // backup, every task a device showed as saved must be in the row, and every device must show
  // the row as saved.
  return {
    edits: counter,
    confirmed: confirmed.size,
    confirmedLost: [...confirmed].filter((id) => !finalIds.has(id)).length,
    unrecoverable: [...added.keys()].filter((id) => !finalIds.has(id) && !inBackups.has(id)).length,
    extra: final.tasks.length - added.size,
    diverged: devices.filter(
      (d) => !jsonEqual(shown(d), final) || d.replicator.getSnapshot().status !== "saved",
    ).length,
  };
}
