// Drives the real desktop window through WebKitWebDriver (run under Xvfb: see ./dev test).
import { READ_STORED_TEXT } from "../fixtures/storedText";
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { freePort } from "../fixtures/freePort";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterEach } from "vitest";

export const ROOT = resolve(import.meta.dirname, "../..");
export const BINARY = resolve(ROOT, "build/vantress");
const WINDOW_PROBE = resolve(ROOT, "build/tests/window_probe");
const DROP_SOURCE = resolve(ROOT, "build/tests/drop_source");
export const PRIVATE_ORIGIN = "vantress://app";
const DRIVER = process.env.WEBKIT_WEBDRIVER ?? "WebKitWebDriver";
const W3C_ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Polls `probe` until it returns something other than undefined, or fails after `timeoutMs`. */
export async function waitFor<T>(
  what: string,
  probe: () => Promise<T | undefined> | T | undefined,
  timeoutMs = 20_000,
): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  let lastError: unknown;
  while (Date.now() < deadline) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    await new Promise((wake) => setTimeout(wake, 100));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${String(lastError)}` : ""}`);
}

export class WebDriverError extends Error {
  constructor(
    readonly status: number,
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

export type ElementRef = { [W3C_ELEMENT]: string };
export type Rect = { x: number; y: number; width: number; height: number };
/** What a bridge call settled with. */
export type BridgeOutcome = { value: unknown } | { error: string };

async function request(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? undefined : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const reply = (await response.json()) as { value: unknown };
  if (!response.ok) {
    const failure = reply.value as { error?: string; message?: string };
    throw new WebDriverError(response.status, failure.error ?? "unknown error", failure.message ?? "");
  }
  return reply.value;
}

/** One launch of build/vantress under automation: a WebDriver session on its window "main". */
export class DesktopWindow {
  constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  command<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    return request(this.base, method, `/session/${this.id}${path}`, body) as Promise<T>;
  }

  url(): Promise<string> {
    return this.command<string>("GET", "/url");
  }

  navigate(url: string): Promise<unknown> {
    return this.command("POST", "/url", { url });
  }

  title(): Promise<string> {
    return this.command<string>("GET", "/title");
  }

  /** Runs `script` (a function body; `arguments` holds `args`) in the page and returns its value. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>("POST", "/execute/sync", { script, args });
  }

  /** Like execute, but the script ends by calling `done(value)` (it may await first). */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];\n${script}`,
      args,
    });
  }

  /** Calls window.__VANTRESS__.invoke in the page and reports how the promise settled. */
  invoke(command: string, args: Record<string, unknown> = {}): Promise<BridgeOutcome> {
    return this.executeAsync<BridgeOutcome>(
      `window.__VANTRESS__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ value: value ?? null }),
         (error) => done({ error: String(error) }));`,
      command,
      args,
    );
  }

  findElement(css: string): Promise<ElementRef> {
    return this.command<ElementRef>("POST", "/element", { using: "css selector", value: css });
  }

  click(element: ElementRef): Promise<unknown> {
    return this.command("POST", `/element/${element[W3C_ELEMENT]}/click`, {});
  }

  windowRect(): Promise<Rect> {
    return this.command<Rect>("GET", "/window/rect");
  }

  setWindowRect(rect: Partial<Rect>): Promise<Rect> {
    return this.command<Rect>("POST", "/window/rect", rect);
  }

  /** Waits until the page at `url` (default: any page of the private origin) has loaded. */
  async waitForLoad(url?: string): Promise<void> {
    await waitFor(`page ${url ?? PRIVATE_ORIGIN}`, async () => {
      const state = await this.execute<{ href: string; ready: string }>(
        "return { href: location.href, ready: document.readyState };",
      );
      const matches = url ? state.href === url : state.href.startsWith(PRIVATE_ORIGIN + "/");
      return matches && state.ready === "complete" ? true : undefined;
    });
  }

  close(): Promise<unknown> {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }
}

export type LaunchOptions = {
  /** XDG_DATA_HOME for the program; a fresh temporary one when not given (storage starts empty). */
  dataHome?: string;
};

type Launch = { driver: ChildProcess; window?: DesktopWindow; cleanup: string[] };

/** A temporary directory removed after the test. */
export function temporaryDirectory(prefix = "vantress-desktop-"): string {
  const path = mkdtempSync(join(tmpdir(), prefix));
  pendingCleanup.push(path);
  return path;
}

const launches: Launch[] = [];
let sessionBusPid: number | undefined;

/**
 * A private session bus for the launches of one test, as a desktop session has: its address is
 * put in DBUS_SESSION_BUS_ADDRESS, and the bus stops after the test.
 */
export function startSessionBus(): string {
  const started = spawnSync("dbus-daemon", ["--session", "--fork", "--print-address=1", "--print-pid=1"], {
    encoding: "utf8",
  });
  if (started.status !== 0) throw new Error(`dbus-daemon failed: ${started.stderr}`);
  const [address, pid] = started.stdout.trim().split("\n");
  sessionBusPid = Number(pid);
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  return address!;
}
const plainLaunches: ChildProcess[] = [];
const pendingCleanup: string[] = [];

/**
 * Call once at the top of a desktop test file. Each openWindow() starts its own WebKitWebDriver,
 * which launches build/vantress --automation with its own storage; everything closes after each test.
 */
export function setUpDesktop() {
  afterEach(async () => {
    for (const launch of launches.splice(0)) {
      await launch.window?.close().catch(() => undefined);
      launch.driver.kill("SIGTERM");
    }
    for (const child of plainLaunches.splice(0))
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    for (const path of pendingCleanup.splice(0)) rmSync(path, { recursive: true, force: true });
    if (sessionBusPid !== undefined) process.kill(sessionBusPid, "SIGTERM");
    sessionBusPid = undefined;
    delete process.env.DBUS_SESSION_BUS_ADDRESS;
  });

  return {
    /** Opens the planner window; resolves once the first page of the private origin has loaded. */
    async openWindow(
      options: LaunchOptions = {},
    ): Promise<DesktopWindow & { openerLog: string; programPid: () => number | undefined }> {
      const scratch = temporaryDirectory();
      const dataHome = options.dataHome ?? join(scratch, "data");
      const openerLog = join(scratch, "opened-urls.log");
      const port = await freePort();
      const driver = spawn(DRIVER, [`--port=${port}`], {
        env: {
          ...process.env,
          XDG_DATA_HOME: dataHome,
          XDG_CACHE_HOME: join(scratch, "cache"),
          VANTRESS_URL_OPENER_LOG: openerLog,
          WEBKIT_DISABLE_COMPOSITING_MODE: "1",
        },
        stdio: ["ignore", "ignore", "inherit"],
      });
      const launch: Launch = { driver, cleanup: [] };
      launches.push(launch);
      const base = `http://127.0.0.1:${port}`;
      await waitFor("WebKitWebDriver", async () =>
        (await request(base, "GET", "/status")) ? true : undefined,
      );
      const session = (await request(base, "POST", "/session", {
        capabilities: {
          alwaysMatch: {
            browserName: "Vantress",
            "webkitgtk:browserOptions": { binary: BINARY, args: ["--automation"] },
          },
        },
      })) as { sessionId: string };
      const window = new DesktopWindow(base, session.sessionId);
      launch.window = window;
      await window.waitForLoad();
      const programPid = () => childProgramPid(driver.pid!);
      return Object.assign(window, { openerLog, programPid });
    },
  };
}

/** A launch of build/vantress without automation, as a user starts it. */
export type PlainLaunch = {
  child: ChildProcess;
  /** Resolves once the first page has loaded. */
  loaded: Promise<void>;
  /** Resolves with the exit code when the process ends. */
  exited: Promise<number | null>;
};

/** Starts build/vantress plainly (closed after the test if still running). Needs setUpDesktop(). */
export function launchPlain(options: LaunchOptions = {}): PlainLaunch {
  const scratch = temporaryDirectory();
  const child = spawn(BINARY, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: options.dataHome ?? join(scratch, "data"),
      XDG_CACHE_HOME: join(scratch, "cache"),
      VANTRESS_URL_OPENER_LOG: join(scratch, "opened-urls.log"),
      VANTRESS_REPORT_LOAD: "1",
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  plainLaunches.push(child);
  const exited = new Promise<number | null>((done) => child.once("exit", (code) => done(code)));
  const loaded = new Promise<void>((done, fail) => {
    let output = "";
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString();
      if (output.includes("load-finished")) done();
    });
    void exited.then((code) => fail(new Error(`vantress exited with ${code} before loading`)));
  });
  return { child, loaded, exited };
}

export type NativeWindow = {
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
};

/** The native top-level window of process `pid` (title and size hints as the window manager sees
 * them); with `close`, also asks it to close as the title bar's close button does. */
export function nativeWindow(pid: number, action?: "close"): NativeWindow | undefined {
  const probe = spawnSync(WINDOW_PROBE, action ? [String(pid), action] : [String(pid)], { encoding: "utf8" });
  if (probe.status !== 0) return undefined;
  const [title, width, height, minWidth, minHeight] = probe.stdout.trimEnd().split("\t");
  return {
    title,
    width: Number(width),
    height: Number(height),
    minWidth: Number(minWidth),
    minHeight: Number(minHeight),
  };
}

/** The URLs the program handed to its URL opener, one a line. */
export function openedUrls(openerLog: string): string[] {
  try {
    return readFileSync(openerLog, "utf8").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/** Runs build/vantress without automation and returns its exit code and standard error. */
export function runProgram(
  args: string[],
  env: NodeJS.ProcessEnv,
  timeoutMs = 20_000,
): Promise<{ code: number | null; stderr: string }> {
  return new Promise((done, fail) => {
    const child = spawn(BINARY, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail(new Error(`vantress ${args.join(" ")} did not exit`));
    }, timeoutMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      done({ code, stderr });
    });
  });
}

/** The build/vantress process a WebKitWebDriver process launched. */
function childProgramPid(driverPid: number): number | undefined {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === driverPid && readlinkSync(`/proc/${entry}/exe`) === BINARY) return Number(entry);
    } catch {
      // The process ended while we looked.
    }
  }
  return undefined;
}

/** How the window answered a drag another program made over it. */
export type DropOutcome = {
  /** Whether the window's last status accepted the drag. */
  accepted: boolean;
  /** How many times the window asked the source for the dragged data. */
  requests: number;
  /** How the window finished the drop ("none": it sent no answer). */
  finished: "success" | "failure" | "none";
};

/**
 * Drags `uri` from another program onto the window of process `pid` and drops it at (x, y) inside
 * the window, over XDND. As a file manager it offers a URI list and plain text; with "text", only
 * the plain text of `uri`, as an editor dragging a selection does. It drops even when refused.
 */
export function dropOnWindow(
  pid: number,
  x: number,
  y: number,
  uri: string,
  kind: "file" | "text" = "file",
): DropOutcome {
  const args = [String(pid), String(x), String(y), uri, ...(kind === "text" ? ["text"] : [])];
  const drop = spawnSync(DROP_SOURCE, args, { encoding: "utf8", timeout: 30_000 });
  if (drop.status !== 0) throw new Error(`drop_source failed: ${drop.stderr || drop.error}`);
  const [accepted, requests, finished] = drop.stdout.trim().split(" ");
  return {
    accepted: accepted === "accepted",
    requests: Number(requests),
    finished: finished as DropOutcome["finished"],
  };
}

/** Drags with the real pointer inside the window of process `pid`: presses at `from`, moves to `to`
 * and releases there, as a user dragging something on the page does. */
export function dragPointer(pid: number, from: [number, number], to: [number, number]): void {
  const drag = spawnSync(DROP_SOURCE, [String(pid), "pointer", ...from.map(String), ...to.map(String)], {
    encoding: "utf8",
    timeout: 30_000,
  });
  if (drag.status !== 0) throw new Error(`drop_source failed: ${drag.stderr || drag.error}`);
}

/** The local-mode document's text as the planner's database holds it in `window`; null when none. */
export function storedStateText(window: DesktopWindow): Promise<string | null> {
  return window.executeAsync<string | null>(`(${READ_STORED_TEXT})().then(done, () => done(null));`);
}

/** The key value WebDriver sends for Enter. */
export const ENTER_KEY = "\uE007";

/**
 * Types `keys` into whatever has the focus as real key presses, one character after another with
 * `pauseMs` between them (a pause of 0 presses them as fast as the window takes them).
 */
export function typeKeys(window: DesktopWindow, keys: string, pauseMs: number): Promise<unknown> {
  const actions = [...keys].flatMap((key) => [
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    ...(pauseMs > 0 ? [{ type: "pause", duration: pauseMs }] : []),
  ]);
  return window.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}
