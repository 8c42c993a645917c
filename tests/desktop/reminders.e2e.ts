// Reminders in the real window: a due reminder reaches the desktop's notification service on the
// session bus through the application, and the notification's click and buttons come back to
// the planner. The service is a stand-in on a private bus that records what it receives.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import {
  ROOT,
  setUpDesktop,
  startSessionBus,
  storedStateText,
  temporaryDirectory,
  waitFor,
  type DesktopWindow,
} from "./harness";

const desktop = setUpDesktop();
const SERVICE = resolve(ROOT, "build/tests/notification_service");

type NotifyCall = {
  id: number;
  appName: string;
  summary: string;
  body: string;
  desktopEntry: string;
  /** Key, label, key, label… */
  actions: string[];
};

let service: ChildProcess | undefined;
afterEach(async () => {
  if (service && service.exitCode === null) {
    const ended = new Promise((done) => service!.once("exit", done));
    service.kill("SIGTERM");
    await ended;
  }
  service = undefined;
});

/** A private session bus with the notification stand-in on it; returns where it records. */
async function startNotificationService(): Promise<string> {
  startSessionBus();
  const record = join(temporaryDirectory(), "notify.jsonl");
  service = spawn(SERVICE, [record], { stdio: ["ignore", "pipe", "inherit"] });
  await new Promise<void>((ready, fail) => {
    service!.stdout!.on("data", (chunk: Buffer) => chunk.toString().includes("ready") && ready());
    service!.once("exit", (code) => fail(new Error(`notification service exited with ${code}`)));
  });
  return record;
}

function notifyCalls(record: string): NotifyCall[] {
  if (!existsSync(record)) return [];
  return readFileSync(record, "utf8")
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line) as NotifyCall);
}

/** What a user's click on the notification (key "default") or one of its buttons sends. */
function invokeAction(id: number, key: string): void {
  const sent = spawnSync(
    "gdbus",
    [
      "call",
      "--session",
      "--dest",
      "org.freedesktop.Notifications",
      "--object-path",
      "/org/freedesktop/Notifications",
      "--method",
      "com.vantressapp.tests.NotificationStandIn.Invoke",
      String(id),
      key,
    ],
    { encoding: "utf8" },
  );
  if (sent.status !== 0) throw new Error(`gdbus failed: ${sent.stderr}`);
}

/** A key of the call's actions by its label ("Done"). */
function actionKey(call: NotifyCall, label: string): string {
  const index = call.actions.findIndex((entry, at) => at % 2 === 1 && entry === label);
  if (index < 0) throw new Error(`no action ${label} in ${JSON.stringify(call.actions)}`);
  return call.actions[index - 1];
}

const minuteOf = (instant: number) => new Date(instant).toISOString().slice(0, 16);

function task(id: string, title: string, fields: Partial<Task>): Task {
  return {
    id,
    title,
    status: "todo",
    done: false,
    urgency: "low",
    importance: "low",
    createdAt: "2025-03-01T09:00:00.000Z",
    ...fields,
  };
}

async function seed(window: DesktopWindow, tasks: Task[]): Promise<void> {
  const doc = {
    ...makeDefaultState(),
    onboarding: { name: "Ada" },
    tutorialSeen: true,
    tasks,
  } satisfies AppState;
  await window.execute(
    `localStorage.setItem("tavroa_state", arguments[0]); location.reload();`,
    JSON.stringify(doc),
  );
  await window.waitForLoad();
}

async function storedTask(window: DesktopWindow, id: string): Promise<Task | undefined> {
  const text = await storedStateText(window);
  return text ? (JSON.parse(text) as AppState).tasks.find((t) => t.id === id) : undefined;
}

describe("reminders in the window", () => {
  it("a due reminder is a desktop notification whose click opens the task and whose buttons act on it", async () => {
    const record = await startNotificationService();
    const window = await desktop.openWindow();
    const now = Date.now();
    const past = minuteOf(now - 3_600_000);
    // Shown already and put off until a few seconds from now: they fall due while the window is open.
    const dueSoon = (id: string, title: string) =>
      task(id, title, {
        scheduledFor: "2099-06-01",
        reminder: { kind: "custom", at: past, zone: "UTC" },
        remindedFor: new Date(`${past}:00Z`).toISOString(),
        snoozedUntil: new Date(now + 4_000).toISOString(),
      });
    // Due an hour before the planner opened: missed while it was closed.
    const missed = task("missed", "Water the plants", {
      scheduledFor: "2099-06-01",
      reminder: { kind: "custom", at: past, zone: "UTC" },
    });
    await seed(window, [
      dueSoon("open", "Call the bank"),
      dueSoon("later", "Book the car"),
      dueSoon("done", "Pay rent"),
      missed,
    ]);

    const [summary] = await waitFor("the missed notice", () => {
      const found = notifyCalls(record).filter((call) => call.summary.startsWith("Missed"));
      return found.length ? found : undefined;
    });
    expect(summary).toMatchObject({
      summary: "Missed while closed: 1",
      body: "Water the plants",
      appName: "Vantress",
    });
    // Filed under the application's id, which the desktop groups by.
    expect(summary.desktopEntry).toMatch(/^com\.vantressapp\.app/);

    const shown = await waitFor("the three reminders", () => {
      const calls = notifyCalls(record).filter((call) => !call.summary.startsWith("Missed"));
      return calls.length === 3 ? new Map(calls.map((call) => [call.summary, call])) : undefined;
    });
    const reminder = shown.get("Call the bank")!;
    expect(reminder.body).toBe("Mon 1 Jun");
    expect(reminder.actions.filter((_, at) => at % 2 === 1)).toEqual(
      expect.arrayContaining(["Done", "In 10 minutes"]),
    );
    expect(reminder.actions).toContain("default");
    // Recorded in the task, so it is not shown again here or on another device.
    expect((await storedTask(window, "missed"))?.remindedFor).toBe(new Date(`${past}:00Z`).toISOString());
    expect((await storedTask(window, "open"))?.snoozedUntil).toBeUndefined();

    // Clicking a notification opens its task: its view, its card unfolded.
    invokeAction(reminder.id, "default");
    await waitFor(
      "the task opened",
      async () =>
        (await window.execute<boolean>(
          `return document.title.startsWith("Tasks") &&
           document.querySelector('[data-task-id="open"] button[aria-expanded="true"]') !== null;`,
        )) || undefined,
    );

    const later = shown.get("Book the car")!;
    invokeAction(later.id, actionKey(later, "In 10 minutes"));
    const snoozed = await waitFor("the reminder put off", async () => {
      const stored = await storedTask(window, "later");
      return typeof stored?.snoozedUntil === "string" ? stored.snoozedUntil : undefined;
    });
    expect(Date.parse(snoozed) - Date.now()).toBeGreaterThan(8 * 60_000);

    const done = shown.get("Pay rent")!;
    invokeAction(done.id, actionKey(done, "Done"));
    await waitFor("the task done", async () =>
      (await storedTask(window, "done"))?.status === "done" ? true : undefined,
    );

    // After a restart on the same document nothing is shown again.
    const calls = notifyCalls(record).length;
    await window.execute("location.reload();");
    await window.waitForLoad();
    await new Promise((wait) => setTimeout(wait, 1500));
    expect(notifyCalls(record)).toHaveLength(calls);
  });

  it("the notify command takes only plain text within its limits, from the planner's top frame", async () => {
    const record = await startNotificationService();
    const window = await desktop.openWindow();
    expect(await window.invoke("notify", { tag: "t", title: "Line\nbreak" })).toEqual({
      error: expect.stringContaining("notify"),
    });
    expect(await window.invoke("notify", { tag: "t", title: "x".repeat(2000) })).toEqual({
      error: expect.stringContaining("notify"),
    });
    expect(await window.invoke("notify", { tag: "t", title: "Loyer à payer 🏠", body: "Demain" })).toEqual({
      value: null,
    });
    // A frame inside the page has no bridge token: its message runs nothing.
    const fromFrame = await window.executeAsync<string>(
      `const frame = document.createElement("iframe");
       frame.srcdoc = "<p>x</p>";
       frame.onload = () => frame.contentWindow.webkit.messageHandlers.vantress
         .postMessage({ command: "notify", args: { tag: "f", title: "From a frame" }, token: "" })
         .then(() => done("ran"), (error) => done(String(error)));
       document.body.append(frame);`,
    );
    expect(fromFrame).toContain("not allowed");
    await waitFor("the allowed notification", () => (notifyCalls(record).length ? true : undefined));
    expect(notifyCalls(record).map((call) => call.summary)).toEqual(["Loyer à payer 🏠"]);
  });
});
