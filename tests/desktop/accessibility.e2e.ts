// What a screen reader on this desktop reads from the real window: the accessibility tree the web
// view puts on the session's accessibility bus (a private bus here), read through AT-SPI.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { resolve } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { makeDefaultState } from "../../core/state";
import { ROOT, setUpDesktop, startSessionBus, waitFor, type DesktopWindow, type ElementRef } from "./harness";

const desktop = setUpDesktop();
const READER = resolve(ROOT, "tests/desktop/atspi_sliders.py");

let launcher: ChildProcess | undefined;
afterEach(() => {
  launcher?.kill("SIGTERM");
  launcher = undefined;
});

/** A private session bus with the accessibility bus on it, as a desktop session has. */
async function startAccessibilityBus(): Promise<void> {
  startSessionBus();
  launcher = spawn("/usr/libexec/at-spi-bus-launcher", ["--launch-immediately"], { stdio: "ignore" });
  await waitFor("the accessibility bus", () => {
    const names = spawnSync(
      "gdbus",
      [
        "call",
        "--session",
        "--dest",
        "org.freedesktop.DBus",
        "--object-path",
        "/org/freedesktop/DBus",
      ].concat(["--method", "org.freedesktop.DBus.ListNames"]),
      { encoding: "utf8" },
    );
    return names.stdout.includes("org.a11y.Bus") ? true : undefined;
  });
}

type Slider = { name: string; value: number | null; valuetext: string | null };

function slidersOf(pid: number): Slider[] | null {
  const read = spawnSync(READER, [String(pid)], { encoding: "utf8", timeout: 20_000 });
  if (read.status !== 0) throw new Error(`reading the accessibility tree failed: ${read.stderr}`);
  return JSON.parse(read.stdout) as Slider[] | null;
}

function byXPath(window: DesktopWindow, xpath: string): Promise<ElementRef> {
  return window.command<ElementRef>("POST", "/element", { using: "xpath", value: xpath });
}

const named = JSON.stringify({ ...makeDefaultState(), onboarding: { name: "Ada" }, tutorialSeen: true });

describe("the window's accessibility tree", () => {
  it("speaks the Text size slider's value by its name, not by its position", async () => {
    await startAccessibilityBus();
    const window = await desktop.openWindow();
    await window.execute(`localStorage.setItem("tavroa_state", arguments[0]); location.reload();`, named);
    await window.waitForLoad();
    const settings = "//nav[@aria-label='Views']/ancestor::aside//button[normalize-space()='Settings']";
    await window.click(await waitFor("the Settings button", () => byXPath(window, settings)));
    const pid = window.programPid();
    if (pid === undefined) throw new Error("the program's process was not found");

    const textSize = () => slidersOf(pid)?.find((slider) => slider.name === "Text size");
    expect(await waitFor("the Text size slider", async () => textSize())).toMatchObject({
      value: 2,
      valuetext: "Default",
    });
    await window.click(await byXPath(window, "//button[normalize-space()='Largest']"));
    expect(
      await waitFor("the slider at Largest", async () =>
        textSize()?.valuetext === "Largest" ? textSize() : undefined,
      ),
    ).toMatchObject({ value: 4, valuetext: "Largest" });
  });
});
