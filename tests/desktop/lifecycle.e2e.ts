import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { launchPlain, nativeWindow, runProgram, setUpDesktop, temporaryDirectory, waitFor } from "./harness";

const desktop = setUpDesktop();

describe("the program's life", () => {
  it("opens the window Vantress at 1200 × 800 with a 900 × 600 minimum and exits 0 when it is closed", async () => {
    const dataHome = temporaryDirectory();
    const launch = launchPlain({ dataHome });
    await launch.loaded;
    const pid = launch.child.pid!;
    const shown = await waitFor("the native window", () => nativeWindow(pid));
    // The page's own document title does not change the window's.
    expect(shown).toEqual({ title: "Vantress", width: 1200, height: 800, minWidth: 900, minHeight: 600 });
    expect(nativeWindow(pid, "close")).toBeDefined();
    expect(await launch.exited).toBe(0);
    // Storage lives in the fixed directory named by the application identifier.
    expect(existsSync(join(dataHome, "com.vantressapp.app"))).toBe(true);
  });

  it("keeps local storage in the data directory across a restart", async () => {
    const dataHome = temporaryDirectory();
    const first = await desktop.openWindow({ dataHome });
    await first.execute(`localStorage.setItem("vantress_restart_probe", "kept " + location.origin);`);
    await first.close();
    expect(existsSync(join(dataHome, "com.vantressapp.app"))).toBe(true);

    const second = await desktop.openWindow({ dataHome });
    expect(await second.execute(`return localStorage.getItem("vantress_restart_probe");`)).toBe(
      "kept vantress://app",
    );

    const elsewhere = await desktop.openWindow();
    expect(await elsewhere.execute(`return localStorage.getItem("vantress_restart_probe");`)).toBeNull();
  });

  it("exits with 101 and the fatal message when there is no display", async () => {
    const env: NodeJS.ProcessEnv = { ...process.env, XDG_DATA_HOME: temporaryDirectory() };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const { code, stderr } = await runProgram([], env);
    expect(code).toBe(101);
    expect(stderr).toMatch(/^error while running Tavro: \S/);
  });
});
