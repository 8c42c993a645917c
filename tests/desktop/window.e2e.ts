import { describe, expect, it } from "vitest";
import { openedUrls, PRIVATE_ORIGIN, setUpDesktop, waitFor, type DesktopWindow } from "./harness";

const desktop = setUpDesktop();

/** Adds an anchor at the top left of the page and returns its selector. */
async function addLink(window: DesktopWindow, href: string, target?: string): Promise<string> {
  await window.execute(
    `document.getElementById("probe-link")?.remove();
     const link = document.createElement("a");
     link.id = "probe-link";
     link.href = arguments[0];
     if (arguments[1]) link.target = arguments[1];
     link.textContent = "probe link";
     link.style.cssText = "position:fixed;left:20px;top:20px;z-index:2147483647;padding:20px;background:#fff;font-size:24px";
     document.body.append(link);`,
    href,
    target ?? null,
  );
  return "#probe-link";
}

async function statusAndType(window: DesktopWindow, paths: string[]): Promise<Record<string, string>> {
  return window.executeAsync(
    `Promise.all(arguments[0].map((path) =>
       fetch(path).then((response) => [path, response.status + " " + response.headers.get("content-type")],
                        (error) => [path, "refused: " + error])))
     .then((entries) => done(Object.fromEntries(entries)));`,
    paths,
  );
}

describe("the planner window", () => {
  it("opens the planner on the private origin at 1200 × 800 and serves typed assets", async () => {
    const window = await desktop.openWindow();
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/app.html`);
    expect(await window.execute("return [window.innerWidth, window.innerHeight];")).toEqual([1200, 800]);
    expect(
      await statusAndType(window, [
        "/app",
        "/app/",
        "/%61pp",
        "/icon.svg?87cbeec9771f6629",
        "/favicon.ico",
        "/no-such-page",
      ]),
    ).toEqual({
      "/app": "200 text/html",
      "/app/": "200 text/html",
      "/%61pp": "200 text/html",
      "/icon.svg?87cbeec9771f6629": "200 image/svg+xml",
      "/favicon.ico": "200 image/vnd.microsoft.icon",
      "/no-such-page": "200 text/html",
    });
    const allowedOrigin = await window.executeAsync<string | null>(
      `fetch("/app").then((reply) => done(reply.headers.get("access-control-allow-origin")));`,
    );
    expect(allowedOrigin).toBe(PRIVATE_ORIGIN);
    // Only the private host is answered.
    const elsewhere = await statusAndType(window, ["vantress://elsewhere/app.html"]);
    expect(elsewhere["vantress://elsewhere/app.html"]).toMatch(/^refused/);
  });

  it("shows the landing page for an unknown path", async () => {
    const window = await desktop.openWindow();
    await window.navigate(`${PRIVATE_ORIGIN}/`);
    await window.waitForLoad(`${PRIVATE_ORIGIN}/`);
    const landingTitle = await window.title();
    await window.navigate(`${PRIVATE_ORIGIN}/no-such-page`);
    await window.waitForLoad(`${PRIVATE_ORIGIN}/no-such-page`);
    expect(await window.title()).toBe(landingTitle);
    // The same bytes as the landing page, not the not-found page.
    const [landing, unknown, notFound] = await window.executeAsync<string[]>(
      `Promise.all(["/index.html", "/no-such-page", "/404.html"].map((path) => fetch(path).then((reply) => reply.text())))
         .then(done);`,
    );
    expect(unknown).toBe(landing);
    expect(unknown).not.toBe(notFound);
  });

  it("answers the bridge: the version, the URL scope and the permission grant", async () => {
    const window = await desktop.openWindow();
    expect(await window.execute("return typeof window.__VANTRESS__?.invoke;")).toBe("function");
    expect(await window.invoke("appVersion")).toEqual({ value: "0.3.11" });
    expect(await window.invoke("openExternal", { url: "file:///etc/passwd" })).toEqual({
      error: "Not allowed to open url file:///etc/passwd",
    });
    expect(await window.invoke("openExternal", { url: "mailto:someone@example.com" })).toEqual({
      value: null,
    });
    const unknown = await window.invoke("eraseDisk");
    expect("error" in unknown && unknown.error).toContain("eraseDisk");
    const ungranted = await window.invoke("setTitle", { title: "x" });
    expect("error" in ungranted && ungranted.error).toContain("setTitle");
    expect(openedUrls(window.openerLog)).toEqual(["mailto:someone@example.com"]);

    // A page outside the private origin gets no command.
    await window.navigate("about:blank");
    await waitFor("about:blank", async () => ((await window.url()) === "about:blank" ? true : undefined));
    const outside = await window.invoke("appVersion");
    expect("error" in outside && outside.error).toContain("appVersion");
  });

  it("sends target=_blank web links to the system handler and leaves the window where it was", async () => {
    const window = await desktop.openWindow();
    await window.click(
      await window.findElement(await addLink(window, "https://example.com/elsewhere", "_blank")),
    );
    await waitFor("the opener", () => (openedUrls(window.openerLog).length ? true : undefined));
    expect(openedUrls(window.openerLog)).toEqual(["https://example.com/elsewhere"]);
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/app.html`);
    expect(await window.execute("return [window.innerWidth, window.innerHeight];")).toEqual([1200, 800]);
  });

  it("follows the link handler's rules for buttons, modifiers and protocols", async () => {
    const window = await desktop.openWindow();
    // Dispatched clicks on a fresh anchor; the handler must cancel exactly the qualifying ones.
    const outcomes = await window.execute<Record<string, boolean>>(
      `const cases = {
         "blank https": [{ href: "https://a.example/", target: "_blank" }, {}],
         "ctrl http": [{ href: "http://b.example/" }, { ctrlKey: true }],
         "shift mailto": [{ href: "mailto:c@example.com" }, { shiftKey: true }],
         "blank tel": [{ href: "tel:+44123", target: "_blank" }, {}],
         "plain https": [{ href: "https://d.example/" }, {}],
         "blank file": [{ href: "file:///etc/hosts", target: "_blank" }, {}],
         "blank with meta": [{ href: "https://e.example/", target: "_blank" }, { metaKey: true }],
         "blank with alt": [{ href: "https://f.example/", target: "_blank" }, { altKey: true }],
         "middle button": [{ href: "https://g.example/", target: "_blank" }, { button: 1 }],
         "no href": [{ target: "_blank" }, {}],
       };
       const result = {};
       for (const [name, [attributes, init]] of Object.entries(cases)) {
         const link = document.createElement("a");
         for (const [key, value] of Object.entries(attributes)) link.setAttribute(key, value);
         const inner = document.createElement("span");
         link.append(inner);
         document.body.append(link);
         // Cancel the default so nothing navigates; the handler sees defaultPrevented only when
         // it ran first, so record the state from a listener that runs after it.
         let cancelledByHandler = false;
         const after = (event) => { cancelledByHandler = event.defaultPrevented; event.preventDefault(); };
         window.addEventListener("click", after);
         inner.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, ...init }));
         window.removeEventListener("click", after);
         link.remove();
         result[name] = cancelledByHandler;
       }
       return result;`,
    );
    expect(outcomes).toEqual({
      "blank https": true,
      "ctrl http": true,
      "shift mailto": true,
      "blank tel": true,
      "plain https": false,
      "blank file": false,
      "blank with meta": false,
      "blank with alt": false,
      "middle button": false,
      "no href": false,
    });
    await waitFor("the opener", () => (openedUrls(window.openerLog).length === 4 ? true : undefined));
    expect(openedUrls(window.openerLog).sort()).toEqual(
      ["http://b.example/", "https://a.example/", "mailto:c@example.com", "tel:+44123"].sort(),
    );
  });

  it("leaves a click a page handler already cancelled alone", async () => {
    const window = await desktop.openWindow();
    const selector = await addLink(window, "https://example.com/cancelled", "_blank");
    await window.execute(
      `document.querySelector(arguments[0]).addEventListener("click", (event) => event.preventDefault());`,
      selector,
    );
    await window.click(await window.findElement(selector));
    // The bridge answers in order, so once this call returns any openExternal from the click has too.
    await window.invoke("appVersion");
    expect(openedUrls(window.openerLog)).toEqual([]);
  });

  it("blocks page zoom keys and Ctrl + wheel", async () => {
    const window = await desktop.openWindow();
    const cancelled = await window.execute<boolean[]>(
      `const key = (init) => !document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
       const wheel = (init) => !document.body.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaY: -100, ...init }));
       return [key({ key: "+", ctrlKey: true }), key({ key: "-", ctrlKey: true }), key({ key: "=", ctrlKey: true }),
               wheel({ ctrlKey: true }), key({ key: "+" }), key({ key: "a", ctrlKey: true }), wheel({})];`,
    );
    expect(cancelled).toEqual([true, true, true, true, false, false, false]);
  });

  it("refuses to shrink below 900 × 600", async () => {
    const window = await desktop.openWindow();
    await window.setWindowRect({ width: 600, height: 400 }).catch(() => undefined);
    const inner = await window.execute<[number, number]>("return [window.innerWidth, window.innerHeight];");
    expect(inner[0]).toBeGreaterThanOrEqual(900);
    expect(inner[1]).toBeGreaterThanOrEqual(600);
    const rect = await window.windowRect();
    expect(rect.width).toBeGreaterThanOrEqual(900);
    expect(rect.height).toBeGreaterThanOrEqual(600);
  });
});
