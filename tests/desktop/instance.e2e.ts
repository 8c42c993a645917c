import { existsSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  launchPlain,
  nativeWindow,
  setUpDesktop,
  startSessionBus,
  temporaryDirectory,
  waitFor,
} from "./harness";

const desktop = setUpDesktop();

function running(pid: number | undefined): boolean {
  return pid !== undefined && existsSync(`/proc/${pid}`);
}

describe("one planner per data directory", () => {
  it.each([
    ["without a session bus", false],
    ["with a session bus", true],
  ])("a second launch on the same data directory exits 0 and leaves one window (%s)", async (_name, bus) => {
    if (bus) startSessionBus();
    else delete process.env.DBUS_SESSION_BUS_ADDRESS;
    const dataHome = temporaryDirectory();
    const first = launchPlain({ dataHome });
    await first.loaded;
    await waitFor("the first window", () => nativeWindow(first.child.pid!));

    const second = launchPlain({ dataHome });
    second.loaded.catch(() => undefined);
    expect(await second.exited).toBe(0);
    expect(nativeWindow(second.child.pid!)).toBeUndefined();
    expect(nativeWindow(first.child.pid!)?.title).toBe("Vantress");

    // Another data directory is another planner.
    const other = launchPlain({ dataHome: temporaryDirectory() });
    await other.loaded;
    expect(await waitFor("the other window", () => nativeWindow(other.child.pid!))).toBeDefined();
  });
});

describe("stop signals", () => {
  it.each(["SIGTERM", "SIGINT", "SIGHUP"] as const)("%s closes the window and exits 0", async (signal) => {
    const launch = launchPlain();
    await launch.loaded;
    await waitFor("the window", () => nativeWindow(launch.child.pid!));
    launch.child.kill(signal);
    expect(await launch.exited).toBe(0);
  });

  it("a change made just before SIGTERM is there after a restart", async () => {
    const dataHome = temporaryDirectory();
    const first = await desktop.openWindow({ dataHome });
    const pid = first.programPid();
    expect(pid).toBeDefined();
    await first.execute(`localStorage.setItem("vantress_signal_probe", "kept");`);
    process.kill(pid!, "SIGTERM");
    await waitFor("the program to end", () => (running(pid) ? undefined : true));

    const second = await desktop.openWindow({ dataHome });
    expect(await second.execute(`return localStorage.getItem("vantress_signal_probe");`)).toBe("kept");
  });
});
