// Cost of the document rules beyond the JSON work itself: for documents of 100, 1,000 and
// 10,000 tasks, the local load-and-save path and one operation followed by the save's
// serialisation, each as a ratio to JSON.parse + JSON.stringify of the same document.
import { decodeState, encodeState, STATE_KEY, type KeyValueStorage } from "../core/documentStore";
import { addTask, editTask, toggleTask } from "../core/operations";
import { makeDocument } from "../tests/fixtures/documents";

function memoryStorage(): KeyValueStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

/** Runs `work` in a batch of `iterations`, returning the time per run in milliseconds. */
function timeBatch(work: () => unknown, iterations: number): number {
  const start = performance.now();
  for (let i = 0; i < iterations; i++) work();
  return (performance.now() - start) / iterations;
}

/** How many runs of `work` last about `batchMs` (after warming it up). */
function batchSize(work: () => unknown, batchMs: number): number {
  let iterations = 1;
  for (;;) {
    const elapsed = timeBatch(work, iterations) * iterations;
    if (elapsed >= batchMs) return iterations;
    iterations *= elapsed < batchMs / 10 ? 10 : 2;
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * The candidate's time as a ratio to the baseline's: batches of the two alternate, each pair
 * gives one ratio and the median is reported, so load that comes and goes on a shared machine
 * falls on both sides of a pair alike.
 */
function ratio(
  baseline: () => unknown,
  candidate: () => unknown,
  pairs = 31,
  batchMs = 15,
): { ratio: number; baseMs: number } {
  const baseRuns = batchSize(baseline, batchMs);
  const candidateRuns = batchSize(candidate, batchMs);
  const ratios: number[] = [];
  const baseTimes: number[] = [];
  for (let p = 0; p < pairs; p++) {
    const base = timeBatch(baseline, baseRuns);
    ratios.push(timeBatch(candidate, candidateRuns) / base);
    baseTimes.push(base);
  }
  return { ratio: median(ratios), baseMs: median(baseTimes) };
}

export type CoreBenchmarkRow = {
  tasks: number;
  bytes: number;
  baselineMs: number;
  loadSaveRatio: number;
  toggleRatio: number;
  editRatio: number;
  addRatio: number;
};

export function runCoreBenchmark(sizes: number[] = [100, 1_000, 10_000]): CoreBenchmarkRow[] {
  const rows: CoreBenchmarkRow[] = [];
  for (const size of sizes) {
    const doc = makeDocument(size);
    const text = JSON.stringify(doc);
    const storage = memoryStorage();
    storage.setItem(STATE_KEY, text);
    const middle = doc.tasks[Math.floor(doc.tasks.length / 2)].id;
    let sink = 0;

    const baseline = () => (sink += JSON.stringify(JSON.parse(text)).length);
    // The load path parses the text the last save wrote, a new string each time, which costs
    // more than parsing one constant string; its baseline makes the same round trip through a
    // store of its own with the bare JSON calls.
    const bareStorage = memoryStorage();
    bareStorage.setItem(STATE_KEY, text);
    const bareRoundTrip = () =>
      bareStorage.setItem(STATE_KEY, JSON.stringify(JSON.parse(bareStorage.getItem(STATE_KEY)!)));
    const loadSave = () => storage.setItem(STATE_KEY, encodeState(decodeState(storage.getItem(STATE_KEY)!)!));
    // The operations start from a freshly parsed document, as the baseline does.
    const toggle = () => (sink += JSON.stringify(toggleTask(middle)(JSON.parse(text))).length);
    const edit = () =>
      (sink += JSON.stringify(
        editTask(middle, { title: "Renamed #work", notes: undefined })(JSON.parse(text)),
      ).length);
    const add = () =>
      (sink += JSON.stringify(
        addTask({ title: "New #task", urgency: "low", importance: "high", tags: ["task"] })(JSON.parse(text)),
      ).length);

    // Warm every path up before any timing, so the first column measured is not the one
    // that pays for compiling the shared code.
    for (const work of [baseline, bareRoundTrip, loadSave, toggle, edit, add]) batchSize(work, 60);
    const toggleResult = ratio(baseline, toggle);
    rows.push({
      tasks: size,
      bytes: text.length,
      baselineMs: toggleResult.baseMs,
      loadSaveRatio: ratio(bareRoundTrip, loadSave).ratio,
      toggleRatio: toggleResult.ratio,
      editRatio: ratio(baseline, edit).ratio,
      addRatio: ratio(baseline, add).ratio,
    });
    if (sink < 0) console.log(sink);
  }
  return rows;
}

export function formatCoreBenchmark(rows: CoreBenchmarkRow[]): string {
  const lines = [
    "| tasks | JSON size | parse+stringify (baseline) | load+normalize+save¹ | toggle+save | edit+save | add+save |",
    "|---:|---:|---:|---:|---:|---:|---:|",
  ];
  for (const row of rows) {
    lines.push(
      `| ${row.tasks.toLocaleString("en-GB")} | ${(row.bytes / 1024).toFixed(0)} KiB | ${row.baselineMs.toFixed(3)} ms | ${row.loadSaveRatio.toFixed(2)} | ${row.toggleRatio.toFixed(2)} | ${row.editRatio.toFixed(2)} | ${row.addRatio.toFixed(2)} |`,
    );
  }
  lines.push(
    "",
    "¹ against the same bare parse-and-stringify round trip through a store (each load parses the text the last save wrote)",
  );
  return lines.join("\n");
}
