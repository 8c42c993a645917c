import { existsSync, readdirSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { setUpDesktop, temporaryDirectory, waitFor, type DesktopWindow } from "./harness";

const desktop = setUpDesktop();

let server: Server | undefined;
afterEach(() => {
  server?.close();
  server = undefined;
  delete process.env.VANTRESS_SAVE_DIRECTORY;
});

/** Opens the window with the save dialog answered by "save into `directory`". */
async function openSavingInto(directory: string) {
  process.env.VANTRESS_SAVE_DIRECTORY = directory;
  try {
    return await desktop.openWindow();
  } finally {
    delete process.env.VANTRESS_SAVE_DIRECTORY;
  }
}

/** Adds a download link for `text` named `name` and clicks it as the user would. */
async function clickDownload(window: DesktopWindow, name: string, text: string): Promise<void> {
  await window.execute(
    `document.getElementById("save-link")?.remove();
     const link = document.createElement("a");
     link.id = "save-link";
     link.href = URL.createObjectURL(new Blob([arguments[1]], { type: "application/json" }));
     link.download = arguments[0];
     link.textContent = "save";
     link.style.cssText = "position:fixed;left:20px;top:20px;z-index:2147483647;padding:20px;background:#fff";
     document.body.append(link);`,
    name,
    text,
  );
  await window.click(await window.findElement("#save-link"));
}

describe("files in the window", () => {
  it("saves a download of the planner's page where the save dialog says, under the page's file name", async () => {
    const saved = temporaryDirectory();
    const window = await openSavingInto(saved);
    const document = JSON.stringify({ tasks: [{ title: "Kept → ✓" }] });
    await clickDownload(window, "vantress-2026-12-15.json", document);
    const path = join(saved, "vantress-2026-12-15.json");
    await waitFor("the saved file", () =>
      existsSync(path) && readFileSync(path, "utf8") === document ? true : undefined,
    );
    // A name with folders in it is reduced to its last part.
    await clickDownload(window, "../../escape.json", "{}");
    await waitFor("the second file", () => (existsSync(join(saved, "escape.json")) ? true : undefined));
    expect(readdirSync(saved).sort()).toEqual(["escape.json", "vantress-2026-12-15.json"]);
  });

  it("saves nothing for a page of another origin shown in the window", async () => {
    server = createServer((_request, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end("<!doctype html><title>elsewhere</title>");
    });
    await new Promise<void>((done) => server!.listen(0, "127.0.0.1", done));
    const address = server.address();
    const elsewhere = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/`;

    const saved = temporaryDirectory();
    const window = await openSavingInto(saved);
    await window.navigate(elsewhere);
    await window.waitForLoad(elsewhere);
    await clickDownload(window, "dropped.txt", "from elsewhere");
    await new Promise((wake) => setTimeout(wake, 2000));
    expect(readdirSync(saved)).toEqual([]);
  });
});
