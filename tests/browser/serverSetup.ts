import { spawn, type ChildProcess } from "node:child_process";
import { existsSync } from "node:fs";
import { freePort } from "../fixtures/freePort";
import { resolve } from "node:path";
import type { TestProject } from "vitest/node";

declare module "vitest" {
  export interface ProvidedContext {
    baseUrl: string;
  }
}

const root = resolve(import.meta.dirname, "../..");

async function waitForServer(url: string, child: ChildProcess): Promise<void> {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    try {
      const response = await fetch(url);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((wake) => setTimeout(wake, 100));
  }
  throw new Error(`server at ${url} did not answer`);
}

// Serves the packed asset table through the desktop program's own request handler.
// VANTRESS_BASE_URL points the tests at a server that is already running instead.
export default async function setup(project: TestProject) {
  const given = process.env.VANTRESS_BASE_URL;
  if (given) {
    project.provide("baseUrl", given.replace(/\/$/, ""));
    return;
  }
  const binary = resolve(root, "build/vantress");
  if (!existsSync(binary)) throw new Error("build/vantress is missing: run ./dev test (or build it) first");
  const port = await freePort();
  const child = spawn(binary, ["--serve", `127.0.0.1:${port}`], { stdio: ["ignore", "ignore", "inherit"] });
  const baseUrl = `http://127.0.0.1:${port}`;
  await waitForServer(`${baseUrl}/`, child);
  project.provide("baseUrl", baseUrl);
  return () => {
    child.kill("SIGTERM");
  };
}
