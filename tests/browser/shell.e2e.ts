import { describe, expect, it } from "vitest";
import { baseUrl, openPage, setUpBrowser } from "./harness";

setUpBrowser();

const EXPECTED_TYPE: [RegExp, string][] = [
  [/\.js$/, "text/javascript"],
  [/\.css$/, "text/css"],
  [/\.woff2$/, "application/font-woff"],
  [/\.svg$/, "image/svg+xml"],
  [/\.ico$/, "image/vnd.microsoft.icon"],
];

describe("pages served by vantress --serve", () => {
  it.each(["/app", "/app/", "/", "/privacy", "/404"])(
    "%s loads as text/html with every asset typed",
    async (path) => {
      const served: { url: string; status: number; type: string | undefined }[] = [];
      const failed: string[] = [];
      const page = await openPage("/favicon.ico");
      page.on("response", (response) =>
        served.push({
          url: response.url(),
          status: response.status(),
          type: response.headers()["content-type"],
        }),
      );
      page.on("requestfailed", (request) => failed.push(request.url()));
      const response = await page.goto(baseUrl() + path, { waitUntil: "load" });
      expect(response?.status()).toBe(200);
      expect(response?.headers()["content-type"]).toBe("text/html");
      expect(failed).toEqual([]);
      for (const { url, status, type } of served) {
        expect(status, url).toBe(200);
        const rule = EXPECTED_TYPE.find(([pattern]) => pattern.test(new URL(url).pathname));
        if (rule) expect(type, url).toBe(rule[1]);
      }
      // An ordinary browser has no host bridge.
      expect(await page.evaluate(() => typeof (window as { __VANTRESS__?: unknown }).__VANTRESS__)).toBe(
        "undefined",
      );
    },
  );

  it("answers unknown paths with the landing page and typed files by signature or extension", async () => {
    const page = await openPage("/no-such-page");
    const [landing, unknown] = await page.evaluate(() =>
      Promise.all(["/index.html", "/no-such-page"].map((path) => fetch(path).then((reply) => reply.text()))),
    );
    expect(unknown).toBe(landing);
    expect(await page.evaluate(() => document.documentElement.outerHTML.length)).toBeGreaterThan(0);
    const landingTitle = await page.title();
    await page.goto(baseUrl() + "/");
    expect(await page.title()).toBe(landingTitle);

    const types = await page.evaluate(async () => {
      // A font the stylesheet names, whatever its hashed file name.
      const sheet = document.querySelector<HTMLLinkElement>('link[rel="stylesheet"]')?.href ?? "";
      const css = sheet ? await (await fetch(sheet)).text() : "";
      const font = /url\(([^)]+\.woff2)\)/.exec(css)?.[1].replace(/^["']|["']$/g, "");
      const fontType = font
        ? (await fetch(new URL(font, sheet))).headers.get("content-type")
        : "no font in the stylesheet";
      const paths = [
        "/%61pp",
        "/icon.svg?87cbeec9771f6629",
        "/favicon.ico",
        "/downloads/Vantress_0.3.11_x64-setup.exe",
      ];
      const entries = await Promise.all(
        paths.map(async (path) => {
          const reply = await fetch(path);
          return [path, `${reply.status} ${reply.headers.get("content-type")}`] as const;
        }),
      );
      return { ...Object.fromEntries(entries), font: fontType };
    });
    expect(types).toEqual({
      "/%61pp": "200 text/html",
      "/icon.svg?87cbeec9771f6629": "200 image/svg+xml",
      "/favicon.ico": "200 image/vnd.microsoft.icon",
      "/downloads/Vantress_0.3.11_x64-setup.exe": "200 text/html",
      font: "application/font-woff",
    });
  });
});
