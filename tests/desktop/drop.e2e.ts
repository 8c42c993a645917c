import { writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { freePort } from "../fixtures/freePort";
import {
  dragPointer,
  dropOnWindow,
  PRIVATE_ORIGIN,
  setUpDesktop,
  temporaryDirectory,
  waitFor,
  type DesktopWindow,
} from "./harness";

const desktop = setUpDesktop();
const servers: { close: () => void }[] = [];
afterEach(() => servers.splice(0).forEach((server) => server.close()));

/** Records the drag events the page sees from now on. */
async function watchDragEvents(window: DesktopWindow): Promise<void> {
  await window.execute(
    `window.__dragEvents = [];
     for (const type of ["dragenter", "dragover", "drop"])
       window.addEventListener(type, () => window.__dragEvents.push(type), true);`,
  );
}

describe("drops on the window", () => {
  it("refuses a file dropped from another program, and the window stays on the planner", async () => {
    const window = await desktop.openWindow();
    const pid = await waitFor("the program", () => window.programPid());
    await watchDragEvents(window);
    const file = join(temporaryDirectory(), "notes.txt");
    writeFileSync(file, "dropped notes");

    const outcome = dropOnWindow(pid, 600, 400, pathToFileURL(file).href);
    expect(await window.execute("return window.__dragEvents;")).toEqual([]);
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/app.html`);
    // Dropped even though refused: the shell never asks for the file and reports a failed drop.
    expect(outcome).toEqual({ accepted: false, requests: 0, finished: "failure" });

    // Links still behave as before: a plain click on a web link navigates the window itself.
    const port = await freePort();
    const server = createServer((_, reply) => reply.end("<title>Elsewhere</title><p>elsewhere</p>"));
    servers.push(server);
    await new Promise<void>((done) => server.listen(port, "127.0.0.1", done));
    await window.execute(
      `const link = document.createElement("a");
       link.id = "plain-link";
       link.href = arguments[0];
       link.textContent = "elsewhere";
       link.style.cssText = "position:fixed;left:20px;top:20px;z-index:2147483647;padding:20px;background:#fff";
       document.body.append(link);`,
      `http://127.0.0.1:${port}/elsewhere`,
    );
    await window.click(await window.findElement("#plain-link"));
    await window.waitForLoad(`http://127.0.0.1:${port}/elsewhere`);
  });

  it("hands text dragged from another program to the page", async () => {
    const window = await desktop.openWindow();
    const pid = await waitFor("the program", () => window.programPid());
    await window.execute(
      `const field = document.createElement("textarea");
       field.id = "drop-field";
       field.style.cssText = "position:fixed;left:300px;top:300px;width:400px;height:200px;z-index:2147483647";
       document.body.append(field);`,
    );
    await watchDragEvents(window);

    const outcome = dropOnWindow(pid, 500, 400, "https://example.com/dragged", "text");
    expect(outcome).toMatchObject({ accepted: true, finished: "success" });
    expect(outcome.requests).toBeGreaterThan(0);
    await waitFor("the dropped text", async () =>
      (await window.execute<string>(`return document.getElementById("drop-field").value;`)) ===
      "https://example.com/dragged"
        ? true
        : undefined,
    );
    expect(await window.execute<string[]>("return window.__dragEvents;")).toContain("drop");
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/app.html`);
  });

  it("still lets the page drag and drop its own elements", async () => {
    const window = await desktop.openWindow();
    const pid = await waitFor("the program", () => window.programPid());
    await window.execute(
      `const box = (id, left, top) => {
         const element = document.createElement("div");
         element.id = id;
         element.style.cssText = "position:fixed;width:200px;height:120px;background:#ccc;z-index:2147483647;left:" + left + "px;top:" + top + "px";
         document.body.append(element);
         return element;
       };
       const card = box("drag-card", 100, 100);
       card.draggable = true;
       // It carries an address, as a dragged link does: the page's own drags keep it.
       card.addEventListener("dragstart", (event) => event.dataTransfer.setData("text/uri-list", "https://example.com/card-1"));
       const zone = box("drop-zone", 600, 400);
       zone.addEventListener("dragover", (event) => event.preventDefault());
       zone.addEventListener("drop", (event) => {
         event.preventDefault();
         window.__dropped = event.dataTransfer.getData("text/uri-list");
       });`,
    );
    dragPointer(pid, [200, 160], [700, 460]);
    const dropped = await waitFor("the in-page drop", async () => {
      return (await window.execute<string | null>("return window.__dropped ?? null;")) ?? undefined;
    });
    expect(dropped).toBe("https://example.com/card-1");
    expect(await window.url()).toBe(`${PRIVATE_ORIGIN}/app.html`);
  });
});
