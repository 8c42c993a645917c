// Random schedules of edits on two or three planners signed in to one account, in real browser
// contexts against the real service, with the service killed and restarted, devices taken
// offline, sessions ended at the service, a device clock minutes off and pages reloaded right
// after an edit. After settling,
// nothing a device showed may be missing from the row, and every device shows the row.
//
// SYNC_FAULT_SCHEDULES sets how many schedules run (2 here; `npm run soak:browser` runs more),
// SYNC_FAULT_SEED the first seed (printed, so a failing schedule can be run again alone).
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { baseUrl, openPage, setUpBrowser } from "./harness";
import { enterCode, focus, named, rowOf, sessionOf } from "./syncDevices";
import { startSyncService, SYNC_KEY, SYNC_URL, type SyncService } from "./syncService";

setUpBrowser();

let service: SyncService;
beforeAll(async () => {
  service = await startSyncService([baseUrl()]);
});
afterAll(async () => {
  await service?.dispose();
});

const SCHEDULES = Number(process.env.SYNC_FAULT_SCHEDULES ?? 2);
const FIRST_SEED = Number(process.env.SYNC_FAULT_SEED ?? Date.now() % 100_000);
const STEPS = Number(process.env.SYNC_FAULT_STEPS ?? 16);
const SAVED = "All changes saved to your account.";

/** A small seeded generator (mulberry32), so a schedule can be replayed from its seed. */
function random(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, pick: <T>(items: readonly T[]) => items[Math.floor(next() * items.length)]! };
}

type Device = {
  name: string;
  page: Page;
  offline: boolean;
  /** The service ended this device's session: it shows the sign-in screen until it signs in again. */
  signedOut: boolean;
  email: string;
  /** Titles of this device's edits that it showed on screen. */
  shown: Set<string>;
  /** Titles of this device's edits that it reported as saved to the account. */
  confirmed: Set<string>;
};

/** Makes the page's clock run `offsetMs` ahead (or behind, when negative) of the real one. */
const SKEW_CLOCK = (offsetMs: number) => {
  const Real = Date;
  class Skewed extends Real {
    constructor(...args: unknown[]) {
      if (args.length === 0) super(Real.now() + offsetMs);
      else super(...(args as [number]));
    }
    static override now() {
      return Real.now() + offsetMs;
    }
  }
  globalThis.Date = Skewed as DateConstructor;
};

const goTo = (page: Page, view: "Home" | "Settings") =>
  page.getByRole("complementary", { name: "Sidebar" }).getByRole("button", { name: view }).click();

async function signIn(page: Page, email: string) {
  await goTo(page, "Settings");
  await page.getByRole("region", { name: "Sync" }).getByRole("button", { name: "Enable sync" }).click();
  await signInHere(page, email);
}

/** Answers the sign-in screen with the code the service mails, and goes Home. */
async function signInHere(page: Page, email: string) {
  await enterCode(page, service, email);
  await page
    .getByRole("navigation", { name: "Views" })
    .waitFor()
    .catch(async (error: unknown) => {
      throw new Error(
        `${String(error)}\nthe page shows: ${(await page.locator("body").innerText()).slice(0, 600)}`,
      );
    });
  await goTo(page, "Home");
}

async function openDevice(
  name: string,
  email: string,
  clockOffsetMs: number,
  first: boolean,
): Promise<Device> {
  // The first device brings its document to the new account; the others take the account's.
  const page = await openPage("/app", {
    storage: first
      ? { tavroa_state: JSON.stringify(named(name)) }
      : { tavroa_state: JSON.stringify(named(name)), tavroa_migrated: "1" },
  });
  if (clockOffsetMs !== 0) {
    await page.context().addInitScript(SKEW_CLOCK, clockOffsetMs);
    await page.reload();
  }
  await page.getByRole("navigation", { name: "Views" }).waitFor();
  await signIn(page, email);
  return { name, page, email, offline: false, signedOut: false, shown: new Set(), confirmed: new Set() };
}

const inbox = (page: Page) => page.getByRole("region", { name: "Inbox" });

async function inboxTitles(page: Page): Promise<string[]> {
  const text = await inbox(page).innerText();
  return [...text.matchAll(/\bs\d+e\d+\b/g)].map((match) => match[0]);
}

async function add(device: Device, title: string, thenReload: boolean) {
  const field = device.page.getByRole("textbox", { name: "Capture to Inbox" });
  await field.fill(title);
  await field.press("Enter");
  // Shown means stored on the device: from here on the edit must never be lost.
  await inbox(device.page).getByText(title, { exact: true }).waitFor({ timeout: 15_000 });
  device.shown.add(title);
  if (thenReload) {
    // The page goes away with the edit's write to the account most likely in flight.
    await device.page.reload();
    await inbox(device.page).waitFor();
  }
}

/** Looks at the device's sync status; "saved" confirms everything the device shows. */
async function look(device: Device) {
  const shownNow = await inboxTitles(device.page);
  await goTo(device.page, "Settings");
  const status = device.page.getByRole("region", { name: "Sync" }).getByRole("status");
  const text = (await status.count()) > 0 ? await status.innerText() : "";
  // The status belongs to what was shown just before, unless the view changed meanwhile.
  const shownAfter = await (async () => {
    await goTo(device.page, "Home");
    return inboxTitles(device.page);
  })();
  if (text.includes(SAVED) && shownNow.join() === shownAfter.join()) {
    for (const title of shownNow) if (device.shown.has(title)) device.confirmed.add(title);
  }
}

/** Ends the device's session at the service, as signing out elsewhere or an operator would. */
async function endSession(device: Device) {
  const { accessToken: token } = await sessionOf(device.page);
  const answer = await fetch(`${SYNC_URL}/auth/v1/logout?scope=local`, {
    method: "POST",
    headers: { apikey: SYNC_KEY, Authorization: `Bearer ${token}` },
  });
  if (answer.status !== 204) throw new Error(`ending the session answered ${answer.status}`);
  // The device learns it at its next request: the sign-in screen, its changes kept.
  await focus(device.page);
  await device.page.getByRole("heading", { name: "Sign in" }).waitFor({ timeout: 30_000 });
  device.signedOut = true;
}

async function signInAgain(device: Device) {
  await signInHere(device.page, device.email);
  device.signedOut = false;
}

const rowTitles = (state: Record<string, unknown> | undefined) =>
  ((state?.tasks as { title: string }[] | undefined) ?? []).map((task) => task.title);

/** Brings every device back online with the service running and waits until all show the row. */
async function settle(devices: Device[]): Promise<{ row: string[]; diverged: number }> {
  for (const device of devices) {
    if (device.offline) await device.page.context().setOffline(false);
    device.offline = false;
    if (device.signedOut) await signInAgain(device);
  }
  const deadline = Date.now() + 60_000;
  let last = { row: [] as string[], diverged: devices.length };
  while (Date.now() < deadline) {
    for (const device of devices) await focus(device.page);
    await new Promise((wake) => setTimeout(wake, 500));
    const row = rowTitles((await rowOf(devices[0]!.page, service))?.state).sort();
    let diverged = 0;
    for (const device of devices) {
      const shown = (await inboxTitles(device.page)).sort();
      if (shown.join() !== row.join()) diverged++;
    }
    last = { row, diverged };
    if (diverged === 0) return last;
  }
  return last;
}

async function runSchedule(seed: number) {
  const rng = random(seed);
  const email = `faults${seed}.${Date.now()}@example.org`;
  const offsets = [0, 0, rng.pick([-10, -3, 3, 10]) * 60_000];
  const count = rng.next() < 0.5 ? 2 : 3;
  const devices: Device[] = [];
  for (let i = 0; i < count; i++) devices.push(await openDevice(`Device ${i}`, email, offsets[i]!, i === 0));
  let edits = 0;
  const log: string[] = [];
  for (let step = 0; step < STEPS; step++) {
    const device = rng.pick(devices);
    const roll = rng.next();
    if (device.signedOut) {
      log.push(`${device.name} signs in again`);
      await signInAgain(device);
    } else if (roll < 0.5) {
      const title = `s${seed}e${++edits}`;
      // An offline page cannot load again (it is served over the network).
      const reload = rng.next() < 0.2 && !device.offline;
      log.push(`${device.name} adds ${title}${reload ? " and reloads" : ""}`);
      await add(device, title, reload);
    } else if (roll < 0.62) {
      log.push(`${device.name} looks at its status`);
      await look(device);
    } else if (roll < 0.72) {
      log.push("service killed and restarted");
      await service.kill();
      await new Promise((wake) => setTimeout(wake, rng.next() * 1_500));
      await service.restart();
    } else if (roll < 0.85) {
      device.offline = !device.offline;
      log.push(`${device.name} goes ${device.offline ? "offline" : "online"}`);
      await device.page.context().setOffline(device.offline);
    } else if (roll < 0.92 && !device.offline) {
      log.push(`${device.name}'s session ends`);
      await endSession(device);
    } else {
      log.push(`${device.name} gets focus`);
      await focus(device.page);
    }
  }
  const { row, diverged } = await settle(devices);
  const inRow = new Set(row);
  const shown = devices.flatMap((device) => [...device.shown]);
  const confirmed = devices.flatMap((device) => [...device.confirmed]);
  const result = {
    seed,
    edits: shown.length,
    confirmed: confirmed.length,
    confirmedLost: confirmed.filter((title) => !inRow.has(title)).length,
    // Additions never conflict: each one shown must reach the row itself, not only a backup.
    unrecoverable: shown.filter((title) => !inRow.has(title)).length,
    diverged,
  };
  for (const device of devices) await device.page.context().close();
  return { result, log };
}

describe("sync under faults, in real browsers against the real service", () => {
  it(
    `loses nothing over ${SCHEDULES} random schedules from seed ${FIRST_SEED}`,
    { timeout: 60_000 + SCHEDULES * 150_000 },
    async () => {
      const totals = {
        schedules: 0,
        edits: 0,
        confirmed: 0,
        confirmedLost: 0,
        unrecoverable: 0,
        diverged: 0,
      };
      const failures: string[] = [];
      for (let i = 0; i < SCHEDULES; i++) {
        const { result, log } = await runSchedule(FIRST_SEED + i).catch((error: unknown) => {
          throw new Error(`schedule with seed ${FIRST_SEED + i} failed: ${String(error)}`, { cause: error });
        });
        totals.schedules++;
        totals.edits += result.edits;
        totals.confirmed += result.confirmed;
        totals.confirmedLost += result.confirmedLost;
        totals.unrecoverable += result.unrecoverable;
        totals.diverged += result.diverged;
        if (result.confirmedLost + result.unrecoverable + result.diverged > 0)
          failures.push(`seed ${result.seed}: ${JSON.stringify(result)}\n  ${log.join("\n  ")}`);
      }
      console.log(
        `schedules ${totals.schedules}, edits ${totals.edits}, confirmed ${totals.confirmed}, ` +
          `confirmed-lost ${totals.confirmedLost}, unrecoverable ${totals.unrecoverable}, ` +
          `diverged ${totals.diverged} (first seed ${FIRST_SEED})`,
      );
      expect(failures).toEqual([]);
    },
  );
});
