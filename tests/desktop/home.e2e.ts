import { describe, expect, it } from "vitest";
import { addDays, dayNamesLong, monthNamesLong } from "../../core/calendar";
import { makeDefaultState } from "../../core/state";
import { setUpDesktop, temporaryDirectory, waitFor } from "./harness";

const desktop = setUpDesktop();

const named = JSON.stringify({ ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true });

const dateLine = (day: Date) =>
  `${dayNamesLong[day.getDay()]} ${day.getDate()} ${monthNamesLong[day.getMonth()]}`;

describe("Home in the real window", () => {
  it("writes today's date as Chromium does, without the comma the web view's own form adds", async () => {
    const window = await desktop.openWindow({ dataHome: temporaryDirectory() });
    await window.execute(`localStorage.setItem("tavroa_state", arguments[0]); location.reload();`, named);
    await window.waitForLoad();
    const before = new Date();
    const shown = await waitFor("Home's date line", async () => {
      const lines = await window.execute<string[]>(
        `return [...document.querySelectorAll("main p")].map((p) => p.textContent ?? "");`,
      );
      return lines.find((line) => dayNamesLong.some((name) => line.startsWith(name)));
    });
    // Either side of a midnight that passes while the window opens.
    expect([dateLine(before), dateLine(addDays(before, 1))]).toContain(shown);
  });
});
