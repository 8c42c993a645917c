/* global console, process, performance */
// The three-way merge of two 10,000-task documents that each changed some records since their
// common base, as a ratio to JSON.parse + JSON.stringify of one such document, measured in the
// same run. Two cases: every document a separate parse (a row read from the network against a
// device copy read from storage: no object is shared, every record is compared by value), and
// the local document made from the base by the planner's operations (unchanged records are the
// base's own objects). Usage: node bench/merge.mjs [taskCount]
import { median, withModules } from "./common.mjs";

const taskCount = Number(process.argv[2] ?? 10_000);
const EDITS_PER_SIDE = 50;

/** Runs `work` in a batch of `iterations`, returning the time per run in milliseconds. */
function timeBatch(work, iterations) {
  const start = performance.now();
  for (let i = 0; i < iterations; i++) work();
  return (performance.now() - start) / iterations;
}

/** How many runs of `work` last about `batchMs` (after warming it up). */
function batchSize(work, batchMs) {
  let iterations = 1;
  for (;;) {
    const elapsed = timeBatch(work, iterations) * iterations;
    if (elapsed >= batchMs) return iterations;
    iterations *= elapsed < batchMs / 10 ? 10 : 2;
  }
}

/**
 * The candidate's time as a ratio to the baseline's: batches of the two alternate and the median
 * of the pairs' ratios is reported, so load that comes and goes on a shared machine falls on both
 * sides of a pair alike.
 */
function ratio(baseline, candidate, pairs = 31, batchMs = 40) {
  const baseRuns = batchSize(baseline, batchMs);
  const candidateRuns = batchSize(candidate, batchMs);
  const ratios = [];
  const baseTimes = [];
  const candidateTimes = [];
  for (let p = 0; p < pairs; p++) {
    const base = timeBatch(baseline, baseRuns);
    const time = timeBatch(candidate, candidateRuns);
    ratios.push(time / base);
    baseTimes.push(base);
    candidateTimes.push(time);
  }
  return { ratio: median(ratios), baseMs: median(baseTimes), candidateMs: median(candidateTimes) };
}

await withModules(async (load) => {
  const { mergeDocuments } = await load("/core/merge.ts");
  const { makeDocument } = await load("/tests/fixtures/documents.ts");
  const { addTask, deleteTask, editTask, toggleSubTask, toggleTask, addThought } =
    await load("/core/operations.ts");

  const text = JSON.stringify(makeDocument(taskCount));
  const ids = JSON.parse(text).tasks.map((task) => task.id);
  const spread = (offset, count) =>
    Array.from({ length: count }, (_, i) => ids[(offset + i * Math.floor(ids.length / count)) % ids.length]);

  // Each side toggles, renames, notes, deletes and adds. Both sides touch the same records, each
  // with a different change (so those records merge field by field, and some edits meet
  // deletes), and both rename a few of the same tasks (conflicts).
  const edits = (side, shift) => {
    const changes = [];
    for (const [i, id] of spread(0, EDITS_PER_SIDE).entries()) {
      const kind = (i + shift) % 5;
      if (kind === 0) changes.push(toggleTask(id));
      else if (kind === 1) changes.push(editTask(id, { title: `${side} renamed ${i} #work` }));
      else if (kind === 2) changes.push(editTask(id, { notes: `${side} note` }));
      else if (kind === 3) changes.push(deleteTask(id));
      else changes.push(addTask({ title: `${side} new ${i}`, urgency: "low", importance: "high", tags: [] }));
    }
    for (const id of spread(7, 5)) changes.push(editTask(id, { title: `${side} both renamed` }));
    changes.push(addThought({ body: `${side} thought` }));
    const withSubTasks = JSON.parse(text).tasks.find((task) => Array.isArray(task.subTasks));
    if (withSubTasks) changes.push(toggleSubTask(withSubTasks.id, withSubTasks.subTasks[0].id));
    return changes;
  };
  const apply = (doc, changes) => changes.reduce((state, change) => change(state), doc);

  const base = JSON.parse(text);
  const remote = JSON.parse(JSON.stringify(apply(JSON.parse(text), edits("theirs", 0))));
  const localShared = apply(base, edits("mine", 1));
  const localCopy = JSON.parse(JSON.stringify(localShared));

  let sink = 0;
  const baseline = () => (sink += JSON.stringify(JSON.parse(text)).length);
  const mergeCopies = () => (sink += mergeDocuments(base, localCopy, remote).doc.tasks.length);
  const mergeShared = () => (sink += mergeDocuments(base, localShared, remote).doc.tasks.length);

  const check = mergeDocuments(base, localCopy, remote);
  for (const work of [baseline, mergeCopies, mergeShared]) batchSize(work, 100);
  const copies = ratio(baseline, mergeCopies);
  const shared = ratio(baseline, mergeShared);

  console.log(
    `Three-way merge of two ${taskCount.toLocaleString("en-GB")}-task documents (${EDITS_PER_SIDE} changes ` +
      `a side, ${check.conflicts.length} conflicting fields), as a ratio to JSON.parse + JSON.stringify of one`,
  );
  console.log("| case | JSON size | parse+stringify (baseline) | merge | ratio |");
  console.log("|---|---:|---:|---:|---:|");
  const size = `${(text.length / 1024).toFixed(0)} KiB`;
  const row = (name, result) =>
    console.log(
      `| ${name} | ${size} | ${result.baseMs.toFixed(2)} ms | ${result.candidateMs.toFixed(2)} ms | ${result.ratio.toFixed(2)} |`,
    );
  row("every document parsed on its own", copies);
  row("local made from the base by operations", shared);
  if (sink < 0) console.log(sink);
});
