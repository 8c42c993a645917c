import { describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import type { AppState, Task } from "../../core/types";
import {
  ENTER_KEY,
  setUpDesktop,
  storedStateText,
  typeKeys,
  waitFor,
  type DesktopWindow,
  type ElementRef,
} from "./harness";

const desktop = setUpDesktop();

function documentOf(count: number): AppState {
  const tasks: Task[] = Array.from({ length: count }, (_, i) => ({
    id: `t${i}`,
    title: `Existing task ${i}`,
    status: i % 3 === 0 ? "done" : "todo",
    done: i % 3 === 0,
    urgency: i % 2 === 0 ? "high" : "low",
    importance: i % 5 === 0 ? "high" : "low",
    scheduledFor: `2025-03-${String((i % 28) + 1).padStart(2, "0")}`,
    tags: i % 7 === 0 ? ["work"] : [],
    createdAt: "2025-03-01T09:00:00.000Z",
  }));
  return { ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true, tasks };
}

async function openWith(doc: AppState): Promise<DesktopWindow> {
  const window = await desktop.openWindow();
  await window.execute(
    `localStorage.setItem("tavroa_state", arguments[0]); location.reload();`,
    JSON.stringify(doc),
  );
  await window.waitForLoad();
  return window;
}

const LINES = ["Book the dentist", "Buy stamps", "Call the plumber", "Renew the passport"];

describe("typing into the Inbox capture of the real window", () => {
  it.each([
    ["an empty document", 0],
    ["a 3,000-task document", 3000],
  ])("keeps every key of lines typed one after another, with %s", async (_, size) => {
    const window = await openWith(documentOf(size));
    const field = await waitFor("the Inbox capture", () =>
      window.command<ElementRef>("POST", "/element", {
        using: "css selector",
        value: "input[aria-label='Capture to Inbox']",
      }),
    );
    // Focused from the page: a click at the field's place could land on a section that a large
    // document is still drawing above it.
    await window.execute(`arguments[0].scrollIntoView({ block: "center" }); arguments[0].focus();`, field);
    // Typing speed for the first lines, then a line pressed at once after its Enter.
    const [last, ...rest] = [...LINES].reverse();
    for (const line of rest.reverse()) await typeKeys(window, line + ENTER_KEY, 40);
    await typeKeys(window, last! + ENTER_KEY, 0);

    const added = await waitFor("the four tasks stored", async () => {
      const text = await storedStateText(window);
      const tasks = text === null ? [] : (JSON.parse(text) as AppState).tasks.slice(size);
      return tasks.length >= LINES.length ? tasks.map((task) => task.title) : undefined;
    });
    expect(added).toEqual(LINES);
    expect(await window.execute(`return document.activeElement.value;`)).toBe("");
  });
});
