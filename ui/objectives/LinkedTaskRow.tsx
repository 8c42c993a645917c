import { Check, ChevronDown, ChevronRight } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useId, useRef, useState } from "react";
import { isDateShaped, parseDateKey, shortDateLabel } from "../../core/calendar";
import type { Task, TaskChanges, TaskStatus } from "../../core/types";
import { extractTags } from "../tasks/schedule";
import { TaskTitle } from "../tasks/TaskTitle";
import { StatusCircle } from "./objectiveParts";

export type LinkedTaskRowProps = {
  task: Task;
  onEditTask: (taskId: string, changes: TaskChanges) => void;
};

const statusButtons: { status: TaskStatus; label: string; filled: string }[] = [
  { status: "todo", label: "To do", filled: "border-primary bg-primary text-primary-foreground" },
  { status: "in-progress", label: "In progress", filled: "border-amber-500 bg-amber-500 text-[#444444]" },
  { status: "done", label: "Done", filled: "border-emerald-500 bg-emerald-500 text-[#3b3b3b]" },
];

/** One linked task inside an objective card: a summary line that opens a small inline editor. */
export function LinkedTaskRow({ task, onEditTask }: LinkedTaskRowProps) {
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState(task.title);
  // Holds the task's scheduledFor as it was, so a non-date value ("someday") survives Save untouched.
  const [date, setDate] = useState(task.scheduledFor ?? "");
  const editorId = useId();
  const done = task.status === "done";

  const toggle = () => {
    if (!open) {
      setTitle(task.title);
      setDate(task.scheduledFor ?? "");
    }
    setOpen(!open);
  };

  const save = () => {
    const saved = title.trim() || task.title;
    // The tags follow the title, so a renamed task is not still found under the tags it dropped.
    onEditTask(task.id, {
      title: saved,
      tags: extractTags(saved),
      scheduledFor: date === "" ? undefined : date,
    });
    setOpen(false);
  };

  return (
    <li className="rounded-control">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? editorId : undefined}
        onClick={toggle}
        className="flex w-full items-center gap-2 rounded-control px-2 py-1.5 text-left text-sm hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <StatusCircle status={task.status} />
        <TaskTitle
          title={task.title}
          className={`min-w-0 flex-1 truncate ${done ? "text-muted-foreground line-through" : ""}`}
        />
        {isDateShaped(task.scheduledFor) && (
          <span className="shrink-0 text-xs text-muted-foreground">
            {shortDateLabel(parseDateKey(task.scheduledFor))}
          </span>
        )}
        {open ? (
          <ChevronDown aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
        ) : (
          <ChevronRight aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />
        )}
      </button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            key="editor"
            id={editorId}
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.18 }}
            className="overflow-hidden"
          >
            <LinkedTaskEditor
              task={task}
              title={title}
              date={date}
              onTitle={setTitle}
              onDate={setDate}
              onStatus={(status) => onEditTask(task.id, { status, done: status === "done" })}
              onSave={save}
              onCancel={() => setOpen(false)}
            />
          </motion.div>
        )}
      </AnimatePresence>
    </li>
  );
}

type LinkedTaskEditorProps = {
  task: Task;
  title: string;
  date: string;
  onTitle: (title: string) => void;
  onDate: (date: string) => void;
  onStatus: (status: TaskStatus) => void;
  onSave: () => void;
  onCancel: () => void;
};

function LinkedTaskEditor({
  task,
  title,
  date,
  onTitle,
  onDate,
  onStatus,
  onSave,
  onCancel,
}: LinkedTaskEditorProps) {
  const titleRef = useRef<HTMLInputElement>(null);
  useEffect(() => titleRef.current?.focus(), []);

  return (
    <div className="space-y-2 px-2 pb-2 pt-1">
      <div className="flex flex-wrap items-center gap-2">
        <input
          ref={titleRef}
          aria-label="Task title"
          value={title}
          onChange={(event) => onTitle(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              onSave();
            }
          }}
          className="min-w-0 flex-1 rounded-control border border-border bg-background px-2 py-1 text-sm focus:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
        <input
          type="date"
          aria-label="Task date"
          value={isDateShaped(date) ? date : ""}
          onChange={(event) => onDate(event.target.value)}
          className="rounded-control border border-border bg-background px-2 py-1 text-sm focus:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        {statusButtons.map(({ status, label, filled }) => (
          <button
            key={status}
            type="button"
            aria-pressed={task.status === status}
            onClick={() => onStatus(status)}
            className={`rounded-control border px-2 py-0.5 text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
              task.status === status ? filled : "border-border hover:bg-muted"
            }`}
          >
            {label}
          </button>
        ))}
        <span className="flex-1" />
        <button
          type="button"
          onClick={onCancel}
          className="rounded-control px-2 py-0.5 text-xs text-muted-foreground hover:bg-muted focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          Cancel
        </button>
        <button
          type="button"
          onClick={onSave}
          className="flex items-center gap-1 rounded-control bg-primary px-2 py-0.5 text-xs text-primary-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <Check aria-hidden="true" className="size-3" />
          Save
        </button>
      </div>
    </div>
  );
}
