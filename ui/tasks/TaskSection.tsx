import { Plus } from "lucide-react";
import { AnimatePresence, LayoutGroup, motion } from "motion/react";
import { memo, useState } from "react";
import type { NewTask, Objective, Task } from "../../core/types";
import type { Timeframe } from "./schedule";
import { TaskEditor } from "./TaskEditor";
import { BoundTaskItem } from "./item/BoundTaskItem";
import { startsCollapsed } from "./taskGroups";
import type { SaveOutcome } from "../common/saveOutcome";
import type { TaskOperations, TaskSettings } from "./taskProps";
import { useRefocusOnClose } from "./useRefocusOnClose";
import { VirtualList, VIRTUALISE_ABOVE } from "./VirtualList";

export type TaskSectionProps = TaskOperations &
  TaskSettings & {
    title: string;
    tasks: Task[];
    objectives: Objective[];
    defaultTimeframe: Timeframe;
    onAddTask: (task: NewTask) => SaveOutcome;
  };

const taskKey = (task: Task) => task.id;

/**
 * A collapsible titled list of task items with its own inline editor. Drawn again only when one
 * of its inputs changes: the view hands the same task list to sections whose tasks are unchanged.
 */
export const TaskSection = memo(function TaskSection({
  title,
  tasks,
  objectives,
  defaultTimeframe,
  onAddTask,
  ...shared
}: TaskSectionProps) {
  const [collapsed, setCollapsed] = useState(() => startsCollapsed(title));
  const [adding, setAdding] = useState(false);
  const addButton = useRefocusOnClose<HTMLButtonElement>(adding);
  const { taskFormStyle, gtdEnabled } = shared;
  const virtual = tasks.length > VIRTUALISE_ABOVE;

  const item = (task: Task) => (
    <BoundTaskItem task={task} objectives={objectives} virtual={virtual} {...shared} />
  );

  return (
    <section aria-label={title} className="mb-4">
      <h2>
        <button
          type="button"
          aria-expanded={!collapsed}
          onClick={() => setCollapsed((value) => !value)}
          className="flex w-full items-center gap-1.5 rounded-control py-1.5 text-left text-xs font-semibold tracking-[0.12em] text-muted-foreground uppercase hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
        >
          <span className="truncate">{title}</span>
          <span className="font-normal tracking-normal">({tasks.length})</span>
          <span aria-hidden="true" className="ml-auto tracking-normal">
            {collapsed ? "▸" : "▾"}
          </span>
        </button>
      </h2>
      <AnimatePresence initial={false}>
        {!collapsed && (
          <motion.div
            key="content"
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.2 }}
            className="overflow-hidden"
          >
            <div className="pt-1.5 pb-0.5">
              {virtual ? (
                <VirtualList items={tasks} getKey={taskKey} renderItem={item} estimateSize={56} gap={8} />
              ) : (
                // One layout group, so items that are not redrawn still slide when a neighbour
                // comes or goes.
                <LayoutGroup>
                  <ul className="flex flex-col gap-2">
                    <AnimatePresence initial={false}>
                      {tasks.map((task) => (
                        <li key={task.id}>{item(task)}</li>
                      ))}
                    </AnimatePresence>
                  </ul>
                </LayoutGroup>
              )}
              {tasks.length === 0 && !adding && (
                <p className="py-2 text-sm text-muted-foreground">Nothing here yet.</p>
              )}
              <div className="mt-2">
                {adding ? (
                  <TaskEditor
                    objectives={objectives}
                    defaultTimeframe={defaultTimeframe}
                    onSave={onAddTask}
                    onClose={() => setAdding(false)}
                    taskFormStyle={taskFormStyle}
                    gtdEnabled={gtdEnabled}
                  />
                ) : (
                  <button
                    ref={addButton}
                    type="button"
                    aria-label={`Add to ${title}`}
                    data-add-button=""
                    onClick={() => setAdding(true)}
                    className="inline-flex items-center gap-1 rounded-control px-2 py-1 text-sm text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
                  >
                    <Plus aria-hidden="true" className="size-4" />
                    Add
                  </button>
                )}
              </div>
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </section>
  );
});
