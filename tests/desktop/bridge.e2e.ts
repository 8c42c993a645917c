import { createServer, type Server } from "node:http";
import { afterEach, describe, expect, it } from "vitest";
import {
  openedUrls,
  PRIVATE_ORIGIN,
  setUpDesktop,
  waitFor,
  type DesktopWindow,
  type ElementRef,
} from "./harness";

const desktop = setUpDesktop();

let server: Server | undefined;
afterEach(() => {
  server?.close();
  server = undefined;
});

/** An http page elsewhere, as a page the planner could be made to frame. */
async function foreignPage(): Promise<string> {
  server = createServer((_request, response) => {
    response.writeHead(200, { "content-type": "text/html" });
    response.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>");
  });
  await new Promise<void>((done) => server!.listen(0, "127.0.0.1", done));
  const address = server.address();
  return `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/`;
}

/** Posts straight to the message handler, as a script inside a frame can, and reports the outcome. */
function postFromHere(window: DesktopWindow, url: string) {
  return window.executeAsync<{ value?: unknown; error?: string; missing?: boolean }>(
    `const handler = window.webkit?.messageHandlers?.vantress;
     if (!handler) { done({ missing: true }); return; }
     handler.postMessage({ command: "openExternal", args: { url: arguments[0] } }).then(
       (value) => done({ value }), (error) => done({ error: String(error) }));`,
    url,
  );
}

describe("the host bridge", () => {
  it("runs commands only for the top frame showing the private origin, never for frames inside it", async () => {
    const window = await desktop.openWindow();
    const elsewhere = await foreignPage();
    await window.execute(
      `for (const [id, set] of [
         ["data-frame", (frame) => (frame.src = "data:text/html,<p>data</p>")],
         ["srcdoc-frame", (frame) => { frame.sandbox = "allow-scripts"; frame.srcdoc = "<p>srcdoc</p>"; }],
         ["http-frame", (frame) => (frame.src = arguments[0])],
         ["blank-frame", () => {}],
       ]) {
         const frame = document.createElement("iframe");
         frame.id = id;
         set(frame);
         document.body.append(frame);
       }`,
      elsewhere,
    );
    for (const id of ["data-frame", "srcdoc-frame", "http-frame", "blank-frame"]) {
      const frame = await window.findElement(`#${id}`);
      await window.command("POST", "/frame", { id: frame as ElementRef });
      const outcome = await postFromHere(window, `https://${id}.example/`);
      expect(outcome.value, id).toBeUndefined();
      if (!outcome.missing) expect(outcome.error, id).toContain("openExternal");
      await window.command("POST", "/frame/parent", {});
    }
    // Nor does the top frame's own handler run anything without the bridge script's token.
    expect((await postFromHere(window, "https://untokened.example/")).error).toContain("openExternal");
    // The planner itself still can.
    expect(await window.invoke("openExternal", { url: "https://top.example/" })).toEqual({ value: null });
    expect(openedUrls(window.openerLog)).toEqual(["https://top.example/"]);
  });

  it("keeps frames of other origins out of the planner's pages and sends hardening headers", async () => {
    const window = await desktop.openWindow();
    const headers = await window.executeAsync<[string | null, string | null]>(
      `fetch("/app").then((reply) => done([reply.headers.get("x-content-type-options"),
                                           reply.headers.get("content-security-policy")]));`,
    );
    expect(headers[0]).toBe("nosniff");
    expect(headers[1]).toContain("frame-src 'none'");
    expect(headers[1]).toContain("script-src 'self'");
    const elsewhere = await foreignPage();
    let requested = false;
    server!.on("request", () => (requested = true));
    await window.execute(
      `const frame = document.createElement("iframe"); frame.src = arguments[0]; document.body.append(frame);`,
      elsewhere,
    );
    await new Promise((wake) => setTimeout(wake, 1500));
    expect(requested).toBe(false);
  });

  it("refuses URLs with controls, whitespace or excess length, and command names with a NUL", async () => {
    const window = await desktop.openWindow();
    const refused = [
      "https://a.example/\r\nhttps://second-line.example/",
      "https://a.example/\u0000https://cut.example/",
      "https://a.example/with space",
      "https://a.example/\ttab",
      `https://a.example/${"a".repeat(32 * 1024)}`,
      `https://a.example/${"a".repeat(1024 * 1024)}`,
    ];
    for (const url of refused)
      expect(await window.invoke("openExternal", { url }), url.slice(0, 40)).toEqual({
        // The reply's text cannot carry a NUL; it shows as U+FFFD.
        error: `Not allowed to open url ${url.replace("\u0000", "\uFFFD")}`,
      });
    const longest = `https://a.example/${"a".repeat(32 * 1024 - 18)}`;
    expect(await window.invoke("openExternal", { url: longest })).toEqual({ value: null });
    const named = await window.invoke("appVersion\u0000openExternal");
    expect("error" in named && named.error).toMatch(/unknown command/);
    expect(openedUrls(window.openerLog)).toEqual([longest]);
  });

  it("hands mailto: and tel: links to the system handler and stays on the page", async () => {
    const window = await desktop.openWindow();
    await window.navigate(`${PRIVATE_ORIGIN}/privacy`);
    await window.waitForLoad(`${PRIVATE_ORIGIN}/privacy`);
    const mail = await window.findElement('a[href^="mailto:"]');
    const address = await window.execute<string>(`return arguments[0].href;`, mail);
    await window.click(mail);
    await waitFor("the opener", () => (openedUrls(window.openerLog).length ? true : undefined));
    expect(openedUrls(window.openerLog)).toEqual([address]);

    await window.execute(
      `const link = document.createElement("a");
       link.id = "phone"; link.href = "tel:+441234567"; link.textContent = "call";
       link.style.cssText = "position:fixed;left:20px;top:20px;z-index:2147483647;padding:20px;background:#fff";
       document.body.append(link);`,
    );
    await window.click(await window.findElement("#phone"));
    await waitFor("the opener", () => (openedUrls(window.openerLog).length === 2 ? true : undefined));
    expect(openedUrls(window.openerLog)[1]).toBe("tel:+441234567");
    // Still on the privacy page, which still draws.
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/privacy`);
    expect(await window.execute(`return document.querySelector('a[href^="mailto:"]') !== null;`)).toBe(true);

    // A page script cannot open the mail program without the user.
    await window.execute(`location.href = "mailto:scripted@example.com";`);
    await new Promise((wake) => setTimeout(wake, 1000));
    expect(openedUrls(window.openerLog)).toHaveLength(2);
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/privacy`);
  });
});
