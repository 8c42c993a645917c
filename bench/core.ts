// Cost of the document rules beyond the JSON work itself: for documents of 100, 1,000 and
// 10,000 tasks, the local load-and-save path and one operation followed by the save's
// serialisation, each as a ratio to JSON.parse + JSON.stringify of the same document.
import { loadLocalState, saveLocalState, STATE_KEY, type KeyValueStorage } from "../core/localStore";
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

/** Median time of one run of `work`, in milliseconds, over several timed batches. */
function measure(work: () => unknown, batchMs = 25, batches = 15): number {
  let iterations = 1;
  // Warm up and size a batch so that it lasts about batchMs.
  for (;;) {
    const start = performance.now();
    for (let i = 0; i < iterations; i++) work();
    const elapsed = performance.now() - start;
    if (elapsed >= batchMs) break;
    iterations *= elapsed < batchMs / 10 ? 10 : 2;
  }
  const samples: number[] = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < iterations; i++) work();
    samples.push((performance.now() - start) / iterations);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)];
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
    const loadSave = () => saveLocalState(loadLocalState(storage), storage);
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

    // Interleave the rounds so that machine noise falls on every column alike.
    const totals = {
      base: [] as number[],
      loadSave: [] as number[],
      toggle: [] as number[],
      edit: [] as number[],
      add: [] as number[],
    };
    for (let round = 0; round < 3; round++) {
      totals.base.push(measure(baseline));
      totals.loadSave.push(measure(loadSave));
      totals.toggle.push(measure(toggle));
      totals.edit.push(measure(edit));
      totals.add.push(measure(add));
    }
    const median = (values: number[]) => [...values].sort((a, b) => a - b)[1];
    const base = median(totals.base);
    rows.push({
      tasks: size,
      bytes: text.length,
      baselineMs: base,
      loadSaveRatio: median(totals.loadSave) / base,
      toggleRatio: median(totals.toggle) / base,
      editRatio: median(totals.edit) / base,
      addRatio: median(totals.add) / base,
    });
    if (sink < 0) console.log(sink);
  }
  return rows;
}

export function formatCoreBenchmark(rows: CoreBenchmarkRow[]): string {
  const lines = [
    "| tasks | JSON size | parse+stringify (baseline) | load+normalize+save | toggle+save | edit+save | add+save |",
    "|---:|---:|---:|---:|---:|---:|---:|",
  ];
  for (const row of rows) {
    lines.push(
      `| ${row.tasks.toLocaleString("en-GB")} | ${(row.bytes / 1024).toFixed(0)} KiB | ${row.baselineMs.toFixed(3)} ms | ${row.loadSaveRatio.toFixed(2)} | ${row.toggleRatio.toFixed(2)} | ${row.editRatio.toFixed(2)} | ${row.addRatio.toFixed(2)} |`,
    );
  }
  return lines.join("\n");
}
