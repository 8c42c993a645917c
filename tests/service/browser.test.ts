import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startSyncService, type SyncService } from "./startService";

// The same client bundle in Debian's Chromium on another origin, so preflights, CORS headers and
// localStorage are the browser's own.

const BUNDLE = readFileSync(
  resolve(import.meta.dirname, "../../node_modules/@supabase/supabase-js/dist/umd/supabase.js"),
  "utf8",
);

let service: SyncService;
let page: Server;
let pageUrl: string;
let browser: Browser;

beforeAll(async () => {
  page = createServer((request, response) => {
    if (request.url === "/supabase.js") {
      response.writeHead(200, { "Content-Type": "text/javascript" }).end(BUNDLE);
    } else {
      response.writeHead(200, { "Content-Type": "text/html" }).end('<script src="/supabase.js"></script>');
    }
  });
  await new Promise<void>((done) => page.listen(0, "127.0.0.1", done));
  const address = page.address();
  pageUrl = `http://localhost:${typeof address === "object" && address ? address.port : 0}`;
  service = await startSyncService({ origins: [pageUrl] });
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu"],
  });
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  await new Promise((done) => page?.close(done));
});

it("signs in, writes, reads, refreshes and signs out from a page on another origin", async () => {
  const tab = await browser.newPage();
  await tab.goto(pageUrl);
  const email = "browser@example.org";
  const setup = { url: service.url, key: service.anonKey, email };
  await tab.evaluate(async ({ url, key, email }) => {
    const w = window as unknown as Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
    w.client = w.supabase.createClient(url, key, { auth: { autoRefreshToken: false } });
    const { error } = await w.client.auth.signInWithOtp({ email });
    if (error) throw error;
  }, setup);
  const code = await service.mailbox(email);

  const result = await tab.evaluate(
    async ({ email, code }) => {
      const client = (window as unknown as Record<string, any>).client; // eslint-disable-line @typescript-eslint/no-explicit-any
      const wrong = await client.auth.verifyOtp({
        email,
        token: code === "000000" ? "111111" : "000000",
        type: "email",
      });
      const verified = await client.auth.verifyOtp({ email, token: code, type: "email" });
      const id = verified.data.user.id;
      const stored = JSON.parse(localStorage.getItem("sb-127-auth-token") ?? "null");
      const write = await client
        .from("app_state")
        .upsert({ user_id: id, state: { from: "browser" }, updated_at: "t1" });
      const read = await client.from("app_state").select("state,updated_at").eq("user_id", id);
      const refreshed = await client.auth.refreshSession();
      const signOut = await client.auth.signOut();
      const deadRefresh = await client.auth.refreshSession({
        refresh_token: refreshed.data.session.refresh_token,
      });
      return {
        wrong: { message: wrong.error?.message, code: wrong.error?.code, status: wrong.error?.status },
        storedUser: stored?.user?.email,
        write: write.status,
        read: read.data,
        refreshed: refreshed.error,
        signOut: signOut.error,
        afterSignOut: localStorage.getItem("sb-127-auth-token"),
        deadRefresh: { code: deadRefresh.error?.code, status: deadRefresh.error?.status },
      };
    },
    { email, code },
  );
  expect(result).toEqual({
    wrong: { message: "Token has expired or is invalid", code: "otp_expired", status: 403 },
    storedUser: email,
    write: 201,
    read: [{ state: { from: "browser" }, updated_at: "t1" }],
    refreshed: null,
    signOut: null,
    afterSignOut: null,
    deadRefresh: { code: "refresh_token_not_found", status: 400 },
  });
});
