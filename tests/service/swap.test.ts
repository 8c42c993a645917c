import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makeClient, signIn } from "./client";
import { startSyncService, type SyncService } from "./startService";

let service: SyncService;

beforeAll(async () => {
  service = await startSyncService();
});
afterAll(async () => {
  await service?.stop();
});

type Client = ReturnType<typeof makeClient>;

// The two writes the planner's sync makes: insert-if-absent for an account's first write, then
// compare-and-swap on the updated_at it last saw.
const insertIfAbsent = (client: Client, userId: string, state: unknown, updatedAt: string) =>
  client
    .from("app_state")
    .upsert(
      { user_id: userId, state, updated_at: updatedAt },
      { onConflict: "user_id", ignoreDuplicates: true },
    )
    .select("updated_at");

const swap = (client: Client, userId: string, seen: string, state: unknown, updatedAt: string) =>
  client
    .from("app_state")
    .update({ state, updated_at: updatedAt })
    .eq("user_id", userId)
    .eq("updated_at", seen)
    .select("updated_at");

const rowOf = async (client: Client, userId: string) =>
  (await client.from("app_state").select("state,updated_at").eq("user_id", userId).maybeSingle()).data;

describe("compare-and-swap writes through the official client", () => {
  it("inserts the first document once; a second device's first write finds the row taken", async () => {
    const a = await signIn(service, "first@example.org");
    const b = await signIn(service, "first@example.org");
    const id = a.session.user.id;

    const inserted = await insertIfAbsent(a.client, id, { from: "a" }, "2026-03-04T09:15:02.318Z");
    expect(inserted).toMatchObject({
      error: null,
      status: 201,
      data: [{ updated_at: "2026-03-04T09:15:02.318Z" }],
    });

    const taken = await insertIfAbsent(b.client, id, { from: "b" }, "2026-03-04T09:15:02.400Z");
    expect(taken.error).toBeNull();
    expect(taken.data).toEqual([]);
    expect(await rowOf(b.client, id)).toEqual({
      state: { from: "a" },
      updated_at: "2026-03-04T09:15:02.318Z",
    });
  });

  it("swaps while the row holds the token seen, and answers [] once someone else wrote", async () => {
    const a = await signIn(service, "swapper@example.org");
    const b = await signIn(service, "swapper@example.org");
    const id = a.session.user.id;
    // A token with "+" and ":" must survive the query string unchanged.
    const base = "2026-03-04T09:15:02.318+00:00";
    await insertIfAbsent(a.client, id, { n: 0 }, base);

    const won = await swap(a.client, id, base, { n: 1, by: "a" }, "2026-03-04T09:15:02.319+00:00");
    expect(won).toMatchObject({
      error: null,
      status: 200,
      data: [{ updated_at: "2026-03-04T09:15:02.319+00:00" }],
    });

    const refused = await swap(b.client, id, base, { n: 1, by: "b" }, "2026-03-04T09:15:02.320+00:00");
    expect(refused).toMatchObject({ error: null, status: 200, data: [] });
    expect(await rowOf(b.client, id)).toEqual({
      state: { n: 1, by: "a" },
      updated_at: "2026-03-04T09:15:02.319+00:00",
    });

    // b reads the row, then swaps against what it read.
    const retried = await swap(b.client, id, "2026-03-04T09:15:02.319+00:00", { n: 2, by: "b" }, "t2");
    expect(retried.data).toEqual([{ updated_at: "t2" }]);
  });

  it("lets exactly one of several devices swapping on the same token at once win", async () => {
    // One after the other: a new code replaces the one mailed before.
    const devices = [];
    for (let i = 0; i < 4; i++) devices.push(await signIn(service, "race@example.org"));
    const id = devices[0].session.user.id;
    await insertIfAbsent(devices[0].client, id, {}, "base");
    const answers = await Promise.all(
      devices.map((device, i) => swap(device.client, id, "base", { by: i }, `w${i}`)),
    );
    expect(answers.every((answer) => answer.error === null)).toBe(true);
    const winners = answers.flatMap((answer, i) => (answer.data?.length ? [i] : []));
    expect(winners).toHaveLength(1);
    expect(await rowOf(devices[0].client, id)).toEqual({
      state: { by: winners[0] },
      updated_at: `w${winners[0]}`,
    });
  });

  it("matches nothing of another user's row, and refuses an unknown column", async () => {
    const owner = await signIn(service, "owner-cas@example.org");
    const intruder = await signIn(service, "intruder-cas@example.org");
    await insertIfAbsent(owner.client, owner.session.user.id, { mine: true }, "o0");

    const foreign = await swap(intruder.client, owner.session.user.id, "o0", { stolen: true }, "o1");
    expect(foreign).toMatchObject({ error: null, status: 200, data: [] });

    const unknown = await owner.client
      .from("app_state")
      .update({ state: {}, owner: "x" })
      .eq("user_id", owner.session.user.id)
      .eq("updated_at", "o0")
      .select("updated_at");
    expect(unknown.status).toBe(400);
    expect(unknown.error?.code).toBe("PGRST204");
    expect(await rowOf(owner.client, owner.session.user.id)).toEqual({
      state: { mine: true },
      updated_at: "o0",
    });
  });
});
