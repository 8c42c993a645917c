import { Check, Flame, Trash2 } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import type { HabitSpec, KeyResult, Milestone, Objective, ObjectiveType } from "../../core/types";
import { DoneCircle, KeyResultTarget } from "./objectiveParts";
import { effectiveObjectiveType, habitFrequencyOptions, objectiveTypeInfo } from "./objectiveRules";
import { ObjectiveTypePicker } from "./ObjectiveTypePicker";

export type ObjectiveEditorProps = {
  obj: Objective;
  onSave: (objective: Objective) => void;
  onCancel: () => void;
};

/** The working copies an editor starts from: the objective's current values, with defaults. */
export type ObjectiveDraft = {
  title: string;
  type: ObjectiveType;
  keyResults: KeyResult[];
  milestones: Milestone[];
  habit: HabitSpec;
  startDate: string;
  endDate: string;
};

export function draftFromObjective(obj: Objective): ObjectiveDraft {
  return {
    title: obj.title,
    type: effectiveObjectiveType(obj.type),
    keyResults: obj.keyResults ?? [],
    milestones: obj.milestones ?? [],
    habit: obj.habit ?? { frequency: "daily" },
    startDate: obj.startDate ?? "",
    endDate: obj.endDate ?? "",
  };
}

/**
 * The objective as saved from a draft: only the item list of the draft's type is written, an end
 * date only for a type that offers one, and every other field (id, notes) is kept.
 */
export function objectiveFromDraft(obj: Objective, draft: ObjectiveDraft): Objective {
  const { keyResults: _k, milestones: _m, habit: _h, startDate: _s, endDate: _e, ...rest } = obj;
  const saved: Objective = { ...rest, title: draft.title.trim() || obj.title, type: draft.type };
  if (draft.type === "okr") saved.keyResults = draft.keyResults;
  if (draft.type === "project") saved.milestones = draft.milestones;
  if (draft.type === "habit") saved.habit = draft.habit;
  if (draft.startDate) saved.startDate = draft.startDate;
  if (objectiveTypeInfo(draft.type).showEnd && draft.endDate) saved.endDate = draft.endDate;
  return saved;
}

const inputClass =
  "rounded-control border border-border bg-background px-2 py-1 text-sm focus:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const sectionLabelClass = "text-xs font-medium uppercase tracking-wide text-muted-foreground";
const iconButtonClass =
  "rounded-control p-1 text-muted-foreground hover:bg-muted hover:text-destructive focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const addButtonClass =
  "rounded-control bg-secondary px-3 py-1 text-sm disabled:cursor-not-allowed disabled:opacity-50 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";

/** The unfolded card in editing mode: title, type, dates and the items of the working type. */
export function ObjectiveEditor({ obj, onSave, onCancel }: ObjectiveEditorProps) {
  const [draft, setDraft] = useState(() => draftFromObjective(obj));
  const [newKeyResult, setNewKeyResult] = useState("");
  const [newTarget, setNewTarget] = useState("");
  const [newMilestone, setNewMilestone] = useState("");
  const titleRef = useRef<HTMLInputElement>(null);
  const ids = useId();
  useEffect(() => titleRef.current?.focus(), []);

  const info = objectiveTypeInfo(draft.type);
  const update = (changes: Partial<ObjectiveDraft>) => setDraft((current) => ({ ...current, ...changes }));
  const save = () => onSave(objectiveFromDraft(obj, draft));

  const addKeyResult = () => {
    const text = newKeyResult.trim();
    if (!text) return;
    const target = newTarget.trim();
    update({ keyResults: [...draft.keyResults, target ? { text, target } : { text }] });
    setNewKeyResult("");
    setNewTarget("");
  };
  const onKeyResultKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      addKeyResult();
    }
  };

  const addMilestone = () => {
    const text = newMilestone.trim();
    if (!text) return;
    update({ milestones: [...draft.milestones, { text, done: false }] });
    setNewMilestone("");
  };

  const setMilestone = (index: number, milestone: Milestone) =>
    update({ milestones: draft.milestones.map((current, i) => (i === index ? milestone : current)) });

  const setHabit = (habit: HabitSpec) => update({ habit });

  return (
    <div className="space-y-4">
      <input
        ref={titleRef}
        aria-label="Objective title"
        value={draft.title}
        placeholder={`${info.titlePlaceholder}  (add #tags inline)`}
        onChange={(event) => update({ title: event.target.value })}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            save();
          }
        }}
        className={`w-full ${inputClass}`}
      />

      <ObjectiveTypePicker value={draft.type} onChange={(type) => update({ type })} />

      <div className="flex flex-wrap items-center gap-3 text-sm">
        <label className="flex items-center gap-2">
          <span className="text-muted-foreground">Start</span>
          <input
            type="date"
            value={draft.startDate}
            onChange={(event) => update({ startDate: event.target.value })}
            className={inputClass}
          />
        </label>
        {info.showEnd && (
          <label className="flex items-center gap-2">
            <span className="text-muted-foreground">{info.endLabel}</span>
            <input
              type="date"
              value={draft.endDate}
              onChange={(event) => update({ endDate: event.target.value })}
              className={inputClass}
            />
          </label>
        )}
      </div>

      {draft.type === "okr" && (
        <section aria-labelledby={`${ids}-kr`} className="space-y-2">
          <h2 id={`${ids}-kr`} className={sectionLabelClass}>
            Key results
          </h2>
          {draft.keyResults.length > 0 && (
            <ul className="space-y-1">
              {draft.keyResults.map((keyResult, index) => (
                <li key={index} className="flex items-center gap-2 text-sm">
                  <Flame aria-hidden="true" className="size-4 shrink-0 text-primary" />
                  <span className="min-w-0 flex-1">{keyResult.text}</span>
                  {keyResult.target && (
                    <span className="text-muted-foreground">
                      <KeyResultTarget target={keyResult.target} />
                    </span>
                  )}
                  <button
                    type="button"
                    aria-label={`Remove key result ${keyResult.text}`}
                    onClick={() => update({ keyResults: draft.keyResults.filter((_, i) => i !== index) })}
                    className={iconButtonClass}
                  >
                    <Trash2 aria-hidden="true" className="size-4" />
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="flex gap-2">
            <input
              aria-label="New key result"
              value={newKeyResult}
              placeholder={`Add ${info.keyResultSingular}...`}
              onChange={(event) => setNewKeyResult(event.target.value)}
              onKeyDown={onKeyResultKey}
              className={`min-w-0 flex-[2] ${inputClass}`}
            />
            <input
              aria-label="New key result target"
              value={newTarget}
              placeholder={info.targetPlaceholder}
              onChange={(event) => setNewTarget(event.target.value)}
              onKeyDown={onKeyResultKey}
              className={`min-w-0 flex-1 ${inputClass}`}
            />
            <button
              type="button"
              disabled={!newKeyResult.trim()}
              onClick={addKeyResult}
              className={addButtonClass}
            >
              Add
            </button>
          </div>
        </section>
      )}

      {draft.type === "project" && (
        <section aria-labelledby={`${ids}-ms`} className="space-y-2">
          <h2 id={`${ids}-ms`} className={sectionLabelClass}>
            Milestones
          </h2>
          {draft.milestones.length > 0 && (
            <ul className="space-y-1">
              {draft.milestones.map((milestone, index) => (
                <li key={index} className="flex items-center gap-2 text-sm">
                  <button
                    type="button"
                    aria-pressed={milestone.done}
                    aria-label={`Done: ${milestone.text}`}
                    onClick={() => setMilestone(index, { ...milestone, done: !milestone.done })}
                    className="flex rounded-full focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
                  >
                    <DoneCircle done={milestone.done} />
                  </button>
                  <span
                    className={`min-w-0 flex-1 ${milestone.done ? "text-muted-foreground line-through" : ""}`}
                  >
                    {milestone.text}
                  </span>
                  <input
                    type="date"
                    aria-label={`Date of ${milestone.text}`}
                    value={milestone.date ?? ""}
                    onChange={(event) => {
                      const { date: _old, ...rest } = milestone;
                      setMilestone(index, event.target.value ? { ...rest, date: event.target.value } : rest);
                    }}
                    className={`text-xs ${inputClass}`}
                  />
                  <button
                    type="button"
                    aria-label={`Remove milestone ${milestone.text}`}
                    onClick={() => update({ milestones: draft.milestones.filter((_, i) => i !== index) })}
                    className={iconButtonClass}
                  >
                    <Trash2 aria-hidden="true" className="size-4" />
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="flex gap-2">
            <input
              aria-label="New milestone"
              value={newMilestone}
              placeholder={`Add ${objectiveTypeInfo("project").keyResultSingular}...`}
              onChange={(event) => setNewMilestone(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  addMilestone();
                }
              }}
              className={`min-w-0 flex-1 ${inputClass}`}
            />
            <button
              type="button"
              disabled={!newMilestone.trim()}
              onClick={addMilestone}
              className={addButtonClass}
            >
              Add
            </button>
          </div>
        </section>
      )}

      {draft.type === "habit" && (
        <section className="space-y-3">
          <div className="space-y-2">
            <div id={`${ids}-often`} className={sectionLabelClass}>
              How often
            </div>
            <div role="group" aria-labelledby={`${ids}-often`} className="grid grid-cols-4 gap-2">
              {habitFrequencyOptions.map(({ frequency, pickerText }) => {
                const selected = draft.habit.frequency === frequency;
                return (
                  <button
                    key={frequency}
                    type="button"
                    aria-pressed={selected}
                    onClick={() => setHabit({ ...draft.habit, frequency })}
                    className={`rounded-control border px-2 py-1 text-sm focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
                      selected ? "border-primary bg-primary/10 font-medium" : "border-border hover:bg-muted"
                    }`}
                  >
                    {pickerText}
                  </button>
                );
              })}
            </div>
            {draft.habit.frequency === "custom" && (
              <label className="flex items-center gap-2 text-sm">
                <input
                  type="number"
                  min={1}
                  max={7}
                  value={draft.habit.timesPerWeek ?? ""}
                  onChange={(event) => {
                    const { timesPerWeek: _old, ...rest } = draft.habit;
                    const value = event.target.value;
                    setHabit(value === "" ? rest : { ...rest, timesPerWeek: Number(value) });
                  }}
                  className={`w-16 ${inputClass}`}
                />
                <span>times per week</span>
              </label>
            )}
          </div>
          <label className="block space-y-2">
            <span className={`block ${sectionLabelClass}`}>What counts as done</span>
            <input
              value={draft.habit.definition ?? ""}
              placeholder={objectiveTypeInfo("habit").keyResultPlaceholder}
              onChange={(event) => {
                const { definition: _old, ...rest } = draft.habit;
                const value = event.target.value;
                setHabit(value === "" ? rest : { ...rest, definition: value });
              }}
              className={`w-full ${inputClass}`}
            />
          </label>
        </section>
      )}

      <div className="flex justify-end gap-2 border-t border-border pt-3">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-control px-3 py-1 text-sm text-muted-foreground hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          Cancel
        </button>
        <button
          type="button"
          onClick={save}
          className="flex items-center gap-1 rounded-control bg-primary px-3 py-1 text-sm text-primary-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <Check aria-hidden="true" className="size-4" />
          Save
        </button>
      </div>
    </div>
  );
}
