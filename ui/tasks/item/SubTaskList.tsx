import { Plus, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { newRecordId } from "../../../core/state";
import type { SubTask } from "../../../core/types";
import { fieldClass } from "../editorParts";

/** A task's sub-tasks in its edit mode: tick, rename (double-click, Enter or F2), remove, add. */
export function SubTaskList({
  subTasks,
  doneColour,
  onToggleSubTask,
  storeSubTasks,
}: {
  subTasks: SubTask[];
  doneColour: string;
  onToggleSubTask: (subTaskId: string) => void;
  storeSubTasks: (list: SubTask[]) => void;
}) {
  const [renaming, setRenaming] = useState<{ id: string; text: string } | undefined>();
  const [newText, setNewText] = useState("");
  // Enter and the blur that follows must commit a rename only once.
  const renameSettled = useRef(false);

  const startRename = (subTask: SubTask) => {
    renameSettled.current = false;
    setRenaming({ id: subTask.id, text: subTask.title });
  };
  const finishRename = (commit: boolean) => {
    if (!renaming || renameSettled.current) return;
    renameSettled.current = true;
    const text = renaming.text.trim();
    setRenaming(undefined);
    if (!commit || text === "") return;
    storeSubTasks(subTasks.map((s) => (s.id === renaming.id ? { ...s, title: text } : s)));
  };
  const add = () => {
    const text = newText.trim();
    if (!text) return;
    storeSubTasks([...subTasks, { id: newRecordId(), title: text, done: false }]);
    setNewText("");
  };

  return (
    <ul className="space-y-1">
      {subTasks.map((subTask) => (
        <li key={subTask.id} className="group flex items-center gap-2 text-sm">
          <button
            type="button"
            role="checkbox"
            aria-checked={subTask.done}
            aria-label={subTask.title}
            onClick={() => onToggleSubTask(subTask.id)}
            className="flex size-4 shrink-0 items-center justify-center rounded-full border border-muted-foreground/40 focus-visible:outline-2 focus-visible:outline-ring"
            style={subTask.done ? { background: doneColour, borderColor: doneColour } : undefined}
          >
            {subTask.done && (
              <svg viewBox="0 0 16 16" className="size-2.5" aria-hidden="true">
                <path
                  d="M3.5 8.5l3 3 6-7"
                  fill="none"
                  stroke="white"
                  strokeWidth={2.4}
                  strokeLinecap="round"
                />
              </svg>
            )}
          </button>
          {renaming?.id === subTask.id ? (
            <input
              // Renaming starts in the field.
              // eslint-disable-next-line jsx-a11y/no-autofocus
              autoFocus
              type="text"
              aria-label={`Rename ${subTask.title}`}
              value={renaming.text}
              onChange={(event) => setRenaming({ id: subTask.id, text: event.target.value })}
              onKeyDown={(event) => {
                if (event.key === "Enter" && !event.nativeEvent.isComposing) {
                  event.preventDefault();
                  finishRename(true);
                } else if (event.key === "Escape") {
                  event.preventDefault();
                  event.stopPropagation();
                  finishRename(false);
                }
              }}
              onBlur={() => finishRename(true)}
              className={`${fieldClass} py-0.5`}
            />
          ) : (
            <button
              type="button"
              title="Double-click to rename"
              aria-label={`Rename sub-task ${subTask.title}`}
              onDoubleClick={() => startRename(subTask)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === "F2") {
                  event.preventDefault();
                  startRename(subTask);
                }
              }}
              className={`min-w-0 flex-1 truncate rounded-control text-left focus-visible:outline-2 focus-visible:outline-ring ${
                subTask.done ? "text-muted-foreground line-through" : ""
              }`}
            >
              {subTask.title}
            </button>
          )}
          <button
            type="button"
            aria-label={`Remove sub-task ${subTask.title}`}
            onClick={() => storeSubTasks(subTasks.filter((s) => s.id !== subTask.id))}
            className="rounded-control p-1 text-muted-foreground opacity-0 group-hover:opacity-100 hover:text-destructive focus-visible:opacity-100 focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Trash2 aria-hidden="true" className="size-3.5" />
          </button>
        </li>
      ))}
      <li className="flex items-center gap-2">
        <span
          aria-hidden="true"
          className="size-4 shrink-0 rounded-full border border-dashed border-muted-foreground/30"
        />
        <input
          type="text"
          aria-label="New sub-task"
          placeholder="Add a sub-task..."
          value={newText}
          onChange={(event) => setNewText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              add();
            }
          }}
          className={`${fieldClass} py-1`}
        />
        {newText.trim() !== "" && (
          <button
            type="button"
            aria-label="Add sub-task"
            onClick={add}
            className="rounded-control p-1 text-primary hover:bg-primary/10 focus-visible:outline-2 focus-visible:outline-ring"
          >
            <Plus aria-hidden="true" className="size-4" />
          </button>
        )}
      </li>
    </ul>
  );
}
