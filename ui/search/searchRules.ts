// Search across the whole document: which records match a query, grouped by kind, title matches
// first. Matching ignores case and accents ("cafe" finds "Café").
import type { AppState, Objective, Task, Thought, WeeklyChart } from "../../core/types";

export type SearchKind = "task" | "objective" | "thought" | "week";

export type SearchHit = {
  kind: SearchKind;
  /** The record's id (a weekly chart's `weekStart`). */
  id: string;
  /** What the result shows as its name. */
  title: string;
  /** Where the query was found when not in the title, e.g. "Sub-task: Buy stamps". */
  context?: string;
  /** True when the query is in the title. */
  inTitle: boolean;
};

export type SearchGroup = { kind: SearchKind; label: string; hits: SearchHit[] };

export const GROUP_LABELS: Readonly<Record<SearchKind, string>> = {
  task: "Tasks",
  objective: "Objectives",
  thought: "Thoughts",
  week: "Weekly Charts",
};

const COMBINING_MARKS = /\p{M}/gu;

/** Text folded for matching: decomposed, without accents, in lower case. */
export function foldText(text: string): string {
  return text.normalize("NFD").replace(COMBINING_MARKS, "").toLowerCase();
}

/** A field of a record that the search looks in, with the label of its context line. */
type Field = { label?: string; text: string };

// Records never change in place (every change makes new ones), so each one's folded fields are
// worked out once and kept for as long as the record lives.
const foldedFields = new WeakMap<object, { title: string; fields: [Field, string][] }>();

function folded(record: object, title: string, fields: Field[]) {
  let entry = foldedFields.get(record);
  if (!entry) {
    entry = {
      title: foldText(title),
      fields: fields.filter((field) => field.text).map((field) => [field, foldText(field.text)]),
    };
    foldedFields.set(record, entry);
  }
  return entry;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");

function taskFields(task: Task): Field[] {
  return [
    ...(Array.isArray(task.tags) ? task.tags.map((tag) => ({ label: "Tag", text: `#${text(tag)}` })) : []),
    ...(Array.isArray(task.subTasks)
      ? task.subTasks.map((sub) => ({ label: "Sub-task", text: text(sub?.title) }))
      : []),
    { label: "Notes", text: text(task.notes) },
  ];
}

function objectiveFields(objective: Objective): Field[] {
  return [
    ...(objective.keyResults ?? []).map((kr) => ({ label: "Key result", text: text(kr?.text) })),
    ...(objective.milestones ?? []).map((ms) => ({ label: "Milestone", text: text(ms?.text) })),
    { label: "Notes", text: text(objective.notes) },
  ];
}

function weekTitle(chart: WeeklyChart): string {
  const theme = text(chart.theme);
  return theme ? `Week ${chart.weekNumber}: ${theme}` : `Week ${chart.weekNumber}`;
}

function weekFields(chart: WeeklyChart): Field[] {
  return [
    ...(Array.isArray(chart.intentions) ? chart.intentions : []).map((intention) => ({
      label: "Intention",
      text: text(intention),
    })),
    { label: "Review", text: text(chart.review) },
  ];
}

/** The first line of a thought, as its result's name. */
function thoughtTitle(thought: Thought): string {
  return text(thought.body).split("\n")[0] ?? "";
}

function match(
  kind: SearchKind,
  id: string,
  record: object,
  title: string,
  fields: () => Field[],
  query: string,
): SearchHit | undefined {
  // The fields are listed only for a record seen for the first time.
  const entry = foldedFields.get(record) ?? folded(record, title, fields());
  if (entry.title.includes(query)) return { kind, id, title, inTitle: true };
  for (const [field, foldedText] of entry.fields) {
    if (foldedText.includes(query)) {
      return {
        kind,
        id,
        title,
        inTitle: false,
        context: field.label ? `${field.label}: ${field.text}` : field.text,
      };
    }
  }
  return undefined;
}

/** Title matches first, each part in the document's order. */
function ranked(hits: SearchHit[], limit: number): SearchHit[] {
  return [...hits.filter((hit) => hit.inTitle), ...hits.filter((hit) => !hit.inTitle)].slice(0, limit);
}

/**
 * The records of `doc` that hold `query`, grouped by kind (tasks, objectives, thoughts, weekly
 * charts; empty groups left out), at most `limit` in each. A query of white space finds nothing.
 */
export function searchDocument(doc: AppState, query: string, limit = 50): SearchGroup[] {
  const needle = foldText(query.trim());
  if (!needle) return [];
  const list = <T>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);
  const found: Record<SearchKind, SearchHit[]> = { task: [], objective: [], thought: [], week: [] };
  const add = (hit: SearchHit | undefined) => hit && found[hit.kind].push(hit);
  for (const task of list(doc.tasks))
    add(match("task", task.id, task, text(task.title), () => taskFields(task), needle));
  for (const objective of list(doc.objectives))
    add(
      match(
        "objective",
        objective.id,
        objective,
        text(objective.title),
        () => objectiveFields(objective),
        needle,
      ),
    );
  for (const thought of list(doc.thoughts))
    add(
      match(
        "thought",
        thought.id,
        thought,
        thoughtTitle(thought),
        () => [{ text: text(thought.body) }],
        needle,
      ),
    );
  for (const chart of list(doc.vantresses))
    add(match("week", chart.weekStart, chart, weekTitle(chart), () => weekFields(chart), needle));
  return (Object.keys(found) as SearchKind[])
    .filter((kind) => found[kind].length > 0)
    .map((kind) => ({ kind, label: GROUP_LABELS[kind], hits: ranked(found[kind], limit) }));
}
