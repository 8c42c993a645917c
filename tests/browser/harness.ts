import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, inject } from "vitest";
import { READ_STORED_TEXT } from "../fixtures/storedText";

export const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

// Flags that keep Debian's Chromium quiet on a machine without outside network.
const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export type OpenOptions = {
  /** Local time the page's clock starts at, e.g. "2025-03-05T09:00:00" (read in `timezoneId`). */
  now?: string | number | Date;
  /** IANA zone for the page; defaults to Europe/London. */
  timezoneId?: string;
  /** localStorage entries written before any page script runs. */
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
};

let browser: Browser | undefined;
const contexts: BrowserContext[] = [];

/** Call once at the top of a test file: one Chromium per file, a fresh context (fresh storage) per page. */
export function setUpBrowser(): void {
  beforeAll(async () => {
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  });
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
  });
  afterAll(async () => {
    await browser?.close();
    browser = undefined;
  });
}

export function baseUrl(): string {
  return inject("baseUrl");
}

/** Opens `path` in a new context with a fixed clock and zone; storage starts empty unless given. */
export async function openPage(path: string, options: OpenOptions = {}): Promise<Page> {
  if (!browser) throw new Error("setUpBrowser() must be called in the test file");
  const context = await browser.newContext({
    timezoneId: options.timezoneId ?? "Europe/London",
    viewport: options.viewport ?? { width: 1280, height: 800 },
    locale: "en-GB",
  });
  contexts.push(context);
  if (options.storage) {
    const entries = options.storage;
    await context.addInitScript((items: Record<string, string>) => {
      // Only on the first load of this context, so reloads see what the page itself stored.
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    }, entries);
  }
  const page = await context.newPage();
  if (options.now !== undefined) {
    const at =
      typeof options.now === "string"
        ? localInstant(options.now, options.timezoneId ?? "Europe/London")
        : options.now;
    await page.clock.install({ time: at });
  }
  await page.goto(baseUrl() + path);
  return page;
}

/** The instant at which the wall clock in `timeZone` reads `local` ("YYYY-MM-DDTHH:MM[:SS]"). */
export function localInstant(local: string, timeZone: string): Date {
  const asUtc = new Date(local + (local.length === 16 ? ":00" : "") + "Z");
  let guess = asUtc.getTime();
  for (let step = 0; step < 3; step++) {
    const parts = new Intl.DateTimeFormat("en-GB", {
      timeZone,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    }).formatToParts(new Date(guess));
    const get = (type: string) => Number(parts.find((part) => part.type === type)?.value);
    const shown = Date.UTC(
      get("year"),
      get("month") - 1,
      get("day"),
      get("hour"),
      get("minute"),
      get("second"),
    );
    guess += asUtc.getTime() - shown;
  }
  return new Date(guess);
}

/**
 * The local-mode document's text as the planner's database holds it; null when nothing is
 * stored (or the page has not created the database yet, which this never does itself).
 */
export function storedStateText(page: Page): Promise<string | null> {
  return page.evaluate(`(${READ_STORED_TEXT})()`) as Promise<string | null>;
}

/** The stored local-mode document, parsed (not normalized); null when nothing is stored. */
export async function storedState<T = unknown>(page: Page): Promise<T> {
  const text = await storedStateText(page);
  return (text === null ? null : JSON.parse(text)) as T;
}

/** From now on the page's store refuses to write the document, as a full disk would. */
export function refuseStateWrites(page: Page): Promise<void> {
  return page.evaluate(() => {
    const original = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (
      this: IDBObjectStore,
      ...args: Parameters<IDBObjectStore["put"]>
    ) {
      if (this.name === "rows") throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      return original.apply(this, args);
    };
  });
}
