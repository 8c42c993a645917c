/* global console, process */
// What each dependency costs the planner page at start: builds the interface (into a temporary
// directory, so build/web is untouched) and sums, per npm package (or "planner code"), the bytes
// of the script the page runs before its first view: the entry chunk and the chunks it imports
// statically. Code in chunks loaded later (views opened on demand) is listed apart.
//
// Usage: node bench/bundle.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { build } from "vite";
import { root } from "./common.mjs";

const outDir = mkdtempSync(join(tmpdir(), "vantress-bundle-"));
let chunks;
try {
  const output = await build({
    root,
    logLevel: "silent",
    build: { outDir, emptyOutDir: true, write: false },
  });
  chunks = (Array.isArray(output) ? output : [output]).flatMap((result) => result.output);
} finally {
  rmSync(outDir, { recursive: true, force: true });
}

const byName = new Map(
  chunks.filter((chunk) => chunk.type === "chunk").map((chunk) => [chunk.fileName, chunk]),
);
const entry = [...byName.values()].find((chunk) => chunk.isEntry && chunk.name === "app");
if (!entry) throw new Error("no entry chunk for the planner page");
const atStart = new Set();
const visit = (name) => {
  if (atStart.has(name)) return;
  atStart.add(name);
  for (const imported of byName.get(name).imports) visit(imported);
};
visit(entry.fileName);
const later = new Set();
const visitLater = (name) => {
  if (atStart.has(name) || later.has(name)) return;
  later.add(name);
  const chunk = byName.get(name);
  for (const imported of [...chunk.imports, ...chunk.dynamicImports]) visitLater(imported);
};
for (const name of atStart) for (const imported of byName.get(name).dynamicImports) visitLater(imported);

const packageOf = (id) => {
  const match = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(id);
  if (match) return match[1];
  return id.includes("/ui/") || id.includes("/core/") || id.includes("/sync/") ? "planner code" : "other";
};

function table(names) {
  const sizes = new Map();
  for (const name of names) {
    for (const [id, module] of Object.entries(byName.get(name).modules)) {
      const key = packageOf(id);
      sizes.set(key, (sizes.get(key) ?? 0) + module.renderedLength);
    }
  }
  return [...sizes].sort((a, b) => b[1] - a[1]);
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
const brotli = (names) =>
  [...names].reduce(
    (sum, name) =>
      sum +
      brotliCompressSync(byName.get(name).code, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    0,
  );

for (const [title, names] of [
  ["Script run at start (entry and its static imports)", atStart],
  ["Script loaded later, on first use", later],
]) {
  const rows = table(names);
  const total = rows.reduce((sum, [, size]) => sum + size, 0);
  const minified = [...names].reduce((sum, name) => sum + byName.get(name).code.length, 0);
  console.log(`\n${title}: ${names.size} chunks, ${kib(minified)} minified, ${kib(brotli(names))} brotli\n`);
  console.log("| Package | Rendered, before minifying | Share |\n|---|---:|---:|");
  for (const [name, size] of rows)
    console.log(`| ${name} | ${kib(size)} | ${((100 * size) / total).toFixed(1)} % |`);
}
process.exitCode = 0;
