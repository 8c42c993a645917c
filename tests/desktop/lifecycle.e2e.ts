import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { runProgram, temporaryDirectory, setUpDesktop } from "./harness";

const desktop = setUpDesktop();

describe("the program's life", () => {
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
