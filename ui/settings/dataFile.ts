// Reading a file the user chose to import: a state document, or a reason it is not one.
import { normalizeState } from "../../core/normalize";
import type { AppState } from "../../core/types";

const CONTENT_KEYS = ["onboarding", "tasks", "vantresses", "objectives", "thoughts"];

export type DataFileReading = { ok: true; doc: AppState } | { ok: false; message: string };

export const NOT_A_DATA_FILE = "This file is not a Vantress data file. Nothing was changed.";

/**
 * The document `text` holds, normalized. Anything that is not a JSON object with at least one of
 * the document's content fields is refused, so a stray JSON file cannot empty the planner.
 */
export function readDataFile(text: string): DataFileReading {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, message: NOT_A_DATA_FILE };
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    return { ok: false, message: NOT_A_DATA_FILE };
  }
  if (!CONTENT_KEYS.some((key) => Object.hasOwn(parsed, key))) return { ok: false, message: NOT_A_DATA_FILE };
  return { ok: true, doc: normalizeState(parsed) };
}

const count = (n: number, one: string, many: string) =>
  `${n.toLocaleString("en-GB")} ${n === 1 ? one : many}`;

/** "12 tasks, 1 objective and 0 thoughts". */
export function contentSummary(doc: AppState): string {
  return `${count(doc.tasks.length, "task", "tasks")}, ${count(doc.objectives.length, "objective", "objectives")} and ${count(doc.thoughts.length, "thought", "thoughts")}`;
}
