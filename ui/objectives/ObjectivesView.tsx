import { Plus, Target } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useMemo, useRef, useState } from "react";
import { newRecordId } from "../../core/state";
import type { Objective, ObjectiveType, Task, TaskChanges, Thought } from "../../core/types";
import { ObjectiveCard } from "./ObjectiveCard";
import { objectiveTypeInfo } from "./objectiveRules";
import { ObjectiveTypePicker } from "./ObjectiveTypePicker";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";

export type ObjectivesViewProps = {
  objectives: Objective[];
  tasks: Task[];
  onUpdate: (objectives: Objective[]) => SaveOutcome;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
  thoughts: Thought[];
  onDeleteThought: (thoughtId: string) => void;
};

/**
 * Display order: objectives with an end date first, by end date (ties keep stored order), then the
 * rest in stored order. The stored list is never reordered.
 */
export function objectivesInDisplayOrder(objectives: readonly Objective[]): Objective[] {
  const dated = objectives.filter((objective) => objective.endDate);
  const undated = objectives.filter((objective) => !objective.endDate);
  // Array.prototype.sort is stable, so equal end dates keep their stored order.
  dated.sort((a, b) => (a.endDate! < b.endDate! ? -1 : a.endDate! > b.endDate! ? 1 : 0));
  return [...dated, ...undated];
}

/** A new objective of the chosen type, with only that type's item list. */
export function newObjective(
  fields: { title: string; type: ObjectiveType; startDate: string; endDate: string },
  id: string = newRecordId(),
): Objective {
  const objective: Objective = { id, title: fields.title.trim(), type: fields.type };
  if (fields.type === "okr") objective.keyResults = [];
  if (fields.type === "project") objective.milestones = [];
  if (fields.type === "habit") objective.habit = { frequency: "daily" };
  if (fields.startDate) objective.startDate = fields.startDate;
  if (objectiveTypeInfo(fields.type).showEnd && fields.endDate) objective.endDate = fields.endDate;
  return objective;
}

export function ObjectivesView({
  objectives,
  tasks,
  onUpdate,
  onEditTask,
  thoughts,
  onDeleteThought,
}: ObjectivesViewProps) {
  const [adding, setAdding] = useState(false);
  const ordered = useMemo(() => objectivesInDisplayOrder(objectives), [objectives]);

  const replace = (changed: Objective) =>
    onUpdate(objectives.map((objective) => (objective.id === changed.id ? changed : objective)));
  const remove = (id: string) => onUpdate(objectives.filter((objective) => objective.id !== id));

  return (
    <section aria-labelledby="objectives-heading" className="mx-auto w-full max-w-3xl space-y-6 p-6">
      <header className="flex items-start gap-3">
        <Target aria-hidden="true" className="mt-1 size-6 text-primary" />
        <div>
          <h1 id="objectives-heading" className="text-2xl font-semibold">
            Objectives
          </h1>
          <p className="text-sm text-muted-foreground">The goals that make the tasks worth doing.</p>
        </div>
      </header>

      {objectives.length === 0 && !adding && (
        <div className="flex flex-col items-center gap-2 py-12 text-muted-foreground">
          <span aria-hidden="true" className="text-5xl leading-none">
            {"\u25cc"}
          </span>
          <p>No objectives yet. Add one below.</p>
        </div>
      )}

      {ordered.length > 0 && (
        <ul className="space-y-3">
          <AnimatePresence initial={false}>
            {ordered.map((objective) => (
              <motion.li
                key={objective.id}
                layout
                initial={{ opacity: 0 }}
                animate={{ opacity: 1 }}
                exit={{ opacity: 0 }}
                transition={{ duration: 0.25 }}
              >
                <ObjectiveCard
                  obj={objective}
                  tasks={tasks}
                  thoughts={thoughts}
                  onUpdate={replace}
                  onDelete={() => remove(objective.id)}
                  onEditTask={onEditTask}
                  onDeleteThought={onDeleteThought}
                />
              </motion.li>
            ))}
          </AnimatePresence>
        </ul>
      )}

      {adding ? (
        <AddObjectiveForm
          onAdd={(objective) => whenSaved(onUpdate([...objectives, objective]), () => setAdding(false))}
          onCancel={() => setAdding(false)}
        />
      ) : (
        <button
          type="button"
          onClick={() => setAdding(true)}
          className="flex items-center gap-2 rounded-control px-3 py-2 text-sm text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <Plus aria-hidden="true" className="size-4" />
          Add objective
        </button>
      )}
    </section>
  );
}

const inputClass =
  "rounded-control border border-border bg-background px-2 py-1 text-sm focus:outline-none focus-visible:ring-2 focus-visible:ring-ring";

// The form's content lives only while it is open: closing it (Add or Cancel) empties it and
// sets the type back to "okr" for the next time.
function AddObjectiveForm({
  onAdd,
  onCancel,
}: {
  onAdd: (objective: Objective) => void;
  onCancel: () => void;
}) {
  const [title, setTitle] = useState("");
  const [type, setType] = useState<ObjectiveType>("okr");
  const [startDate, setStartDate] = useState("");
  const [endDate, setEndDate] = useState("");
  const titleRef = useRef<HTMLInputElement>(null);
  useEffect(() => titleRef.current?.focus(), []);
  const info = objectiveTypeInfo(type);

  const add = () => {
    if (!title.trim()) return;
    onAdd(newObjective({ title, type, startDate, endDate }));
  };

  return (
    <motion.form
      aria-label="New objective"
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.2 }}
      onSubmit={(event) => {
        event.preventDefault();
        add();
      }}
      className="space-y-4 rounded-card border border-border bg-card p-4 text-card-foreground shadow-card"
    >
      <input
        ref={titleRef}
        aria-label="Objective title"
        value={title}
        placeholder={`${info.titlePlaceholder}  (add #tags inline)`}
        onChange={(event) => setTitle(event.target.value)}
        className="w-full border-0 bg-transparent text-base font-medium placeholder:text-muted-foreground focus:outline-none"
      />
      <ObjectiveTypePicker value={type} onChange={setType} />
      <div className="flex flex-wrap items-center gap-3 text-sm">
        <label className="flex items-center gap-2">
          <span className="text-muted-foreground">Start</span>
          <input
            type="date"
            value={startDate}
            onChange={(event) => setStartDate(event.target.value)}
            className={inputClass}
          />
        </label>
        {info.showEnd && (
          <label className="flex items-center gap-2">
            <span className="text-muted-foreground">{info.endLabel}</span>
            <input
              type="date"
              value={endDate}
              onChange={(event) => setEndDate(event.target.value)}
              className={inputClass}
            />
          </label>
        )}
      </div>
      <p className="text-xs text-muted-foreground">{`${info.keyResultsLabel} are added after you create it.`}</p>
      <div className="flex justify-end gap-2">
        <button
          type="button"
          onClick={onCancel}
          className="rounded-control px-3 py-1 text-sm text-muted-foreground hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          Cancel
        </button>
        <button
          type="submit"
          className="rounded-control bg-primary px-3 py-1 text-sm text-primary-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          Add
        </button>
      </div>
    </motion.form>
  );
}
