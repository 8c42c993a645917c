import { Clock, Hash, LayoutGrid, ListChecks, Search, Target, X } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import type { NewTask, Objective, Task, TaskFormStyle } from "../../core/types";
import { quadrantInfo, quadrants, type Quadrant } from "./quadrants";
import {
  allTags,
  doneCount,
  matchingTasks,
  matrixGroups,
  objectiveGroups,
  searchQuery,
  tagGroup,
  timeGroups,
  type Grouping,
  type TaskGroup,
} from "./taskGroups";
import type { TaskOperations } from "./taskProps";
import { TaskSection } from "./TaskSection";
import { TaskTitle } from "./TaskTitle";
import { useLiveTodayKey } from "./useLiveTodayKey";
import { useStableGroups } from "./useStableGroups";
import { useStableTaskOperations } from "./useStableTaskOperations";
import { ScrollContainerContext, VirtualList, VIRTUALISE_ABOVE } from "./VirtualList";
import type { SaveOutcome } from "../common/saveOutcome";

export type TasksViewProps = TaskOperations & {
  tasks: Task[];
  objectives: Objective[];
  onAddTask: (task: NewTask) => SaveOutcome;
  onClearCompleted: () => void;
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  eisenhowerEnabled?: boolean;
  kanbanEnabled?: boolean;
  gtdEnabled?: boolean;
};

const groupingButtons: { grouping: Grouping; label: string; icon: ReactNode }[] = [
  { grouping: "time", label: "By time", icon: <Clock className="size-3.5" /> },
  { grouping: "objective", label: "By objective", icon: <Target className="size-3.5" /> },
  { grouping: "tag", label: "By #", icon: <Hash className="size-3.5" /> },
  { grouping: "eisenhower", label: "Matrix", icon: <LayoutGrid className="size-3.5" /> },
];

/** Every task in one of four groupings, with search and clearing of completed tasks. */
export function TasksView({
  tasks,
  objectives,
  onAddTask,
  onToggleTask,
  onToggleSubTask,
  onDeleteTask,
  onEditTask,
  onClearCompleted,
  deepWorkEnabled,
  taskFormStyle,
  eisenhowerEnabled = true,
  kanbanEnabled = true,
  gtdEnabled = true,
}: TasksViewProps) {
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const [grouping, setGrouping] = useState<Grouping>("time");
  const [confirmingClear, setConfirmingClear] = useState(false);
  const [selectedTag, setSelectedTag] = useState<string | undefined>();
  const [search, setSearch] = useState("");

  // Drawn again when the day changes; the bucket boundaries are read from the clock.
  const todayKey = useLiveTodayKey();
  const query = searchQuery(search);
  const matching = useMemo(() => matchingTasks(tasks, query), [tasks, query]);
  const tags = useMemo(() => allTags(tasks), [tasks]);
  const completed = useMemo(() => doneCount(tasks), [tasks]);
  // A confirmation is for the count it showed: it ends when the count changes (the bar also goes
  // away at 0), so the bar never comes back already asking.
  const [confirmedCount, setConfirmedCount] = useState(completed);
  if (confirmedCount !== completed) {
    setConfirmedCount(completed);
    if (confirmingClear) setConfirmingClear(false);
  }
  // A tag whose last task was deleted or renamed away has no chip left to clear it with, so it no
  // longer counts as selected.
  const shownTag = selectedTag !== undefined && tags.includes(selectedTag) ? selectedTag : undefined;
  // The matrix is never shown while the Eisenhower framework is off.
  const shown: Grouping = grouping === "eisenhower" && !eisenhowerEnabled ? "time" : grouping;

  const computedGroups = useMemo((): TaskGroup[] => {
    void todayKey;
    switch (shown) {
      case "time":
        return timeGroups(matching);
      case "objective":
        return objectiveGroups(matching, objectives);
      case "tag":
        return shownTag === undefined ? [] : [tagGroup(matching, shownTag)];
      default:
        return [];
    }
  }, [shown, matching, objectives, shownTag, todayKey]);
  const groups = useStableGroups(computedGroups);

  // One add function per objective's section while the objectives and `onAddTask` stay, so that
  // memoised sections are not drawn again for new functions.
  const addLinked = useMemo(
    () =>
      new Map(
        objectives.map((objective) => [
          objective.id,
          (task: NewTask) => onAddTask({ ...task, linkedObjectiveId: objective.id }),
        ]),
      ),
    [objectives, onAddTask],
  );
  const linkedAdd = (objectiveId: string) =>
    addLinked.get(objectiveId) ?? ((task: NewTask) => onAddTask({ ...task, linkedObjectiveId: objectiveId }));

  const stable = useStableTaskOperations({ onToggleTask, onToggleSubTask, onDeleteTask, onEditTask });

  const sectionProps = {
    objectives,
    ...stable,
    deepWorkEnabled,
    taskFormStyle,
    eisenhowerEnabled,
    kanbanEnabled,
    gtdEnabled,
  };

  return (
    <div ref={setScroller} className="h-full overflow-y-auto" data-testid="tasks-scroll">
      <ScrollContainerContext.Provider value={scroller}>
        <div className="mx-auto flex w-full max-w-2xl flex-col px-6 py-10">
          <header className="mb-6">
            <h1 className="flex items-center gap-2 text-2xl font-semibold tracking-tight text-foreground">
              <ListChecks aria-hidden="true" className="size-6 text-primary" />
              Tasks
            </h1>
            <p className="mt-1 text-sm text-muted-foreground">All your scheduled tasks in one place.</p>
          </header>

          <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
            <div role="group" aria-label="Grouping" className="inline-flex rounded-control bg-muted p-0.5">
              {groupingButtons
                .filter((button) => button.grouping !== "eisenhower" || eisenhowerEnabled)
                .map((button) => (
                  <button
                    key={button.grouping}
                    type="button"
                    aria-pressed={shown === button.grouping}
                    onClick={() => setGrouping(button.grouping)}
                    className={`inline-flex items-center gap-1.5 rounded-control px-2.5 py-1 text-xs font-medium transition-colors focus-visible:outline-2 focus-visible:outline-ring ${
                      shown === button.grouping
                        ? "bg-card text-foreground shadow-card"
                        : "text-muted-foreground hover:text-foreground"
                    }`}
                  >
                    <span aria-hidden="true">{button.icon}</span>
                    {button.label}
                  </button>
                ))}
            </div>
            <div className="flex items-center gap-1.5 rounded-control border border-border bg-card px-2 py-1 focus-within:border-primary">
              <Search aria-hidden="true" className="size-3.5 text-muted-foreground" />
              <input
                type="text"
                aria-label="Search tasks"
                placeholder="Search tasks…"
                value={search}
                onChange={(event) => setSearch(event.target.value)}
                className="w-36 bg-transparent text-sm text-foreground outline-none transition-[width] duration-200 placeholder:text-muted-foreground/80 focus:w-52"
              />
              {search !== "" && (
                <button
                  type="button"
                  aria-label="Clear search"
                  onClick={() => setSearch("")}
                  className="rounded-control p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring"
                >
                  <X aria-hidden="true" className="size-3.5" />
                </button>
              )}
            </div>
          </div>

          {completed > 0 && (
            <div className="mb-4 flex flex-wrap items-center gap-2 text-sm">
              {confirmingClear ? (
                <>
                  <span className="text-muted-foreground">
                    Remove {completed} completed task{completed === 1 ? "" : "s"}?
                  </span>
                  <button
                    type="button"
                    onClick={() => {
                      onClearCompleted();
                      setConfirmingClear(false);
                    }}
                    className="rounded-control bg-destructive px-2.5 py-1 text-xs font-medium text-destructive-foreground hover:opacity-90 focus-visible:outline-2 focus-visible:outline-ring"
                  >
                    Yes, clear
                  </button>
                  <button
                    type="button"
                    onClick={() => setConfirmingClear(false)}
                    className="rounded-control px-2.5 py-1 text-xs text-muted-foreground hover:bg-muted focus-visible:outline-2 focus-visible:outline-ring"
                  >
                    Cancel
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  onClick={() => setConfirmingClear(true)}
                  className="rounded-control border border-border px-2.5 py-1 text-xs text-muted-foreground hover:border-destructive hover:text-destructive focus-visible:outline-2 focus-visible:outline-ring"
                >
                  Clear {completed} completed
                </button>
              )}
            </div>
          )}

          {/* Keyed by grouping: sections start afresh when the user comes back to a grouping. */}
          <div key={shown}>
            {shown === "tag" && (
              <TagChips
                tags={tags}
                selected={shownTag}
                onSelect={(tag) => setSelectedTag(shownTag === tag ? undefined : tag)}
              />
            )}
            {shown === "eisenhower" ? (
              <Matrix matching={matching} />
            ) : (
              groups.map((group) => (
                <TaskSection
                  key={group.key}
                  title={group.title}
                  tasks={group.tasks}
                  defaultTimeframe={group.defaultTimeframe}
                  onAddTask={group.objectiveId === undefined ? onAddTask : linkedAdd(group.objectiveId)}
                  {...sectionProps}
                />
              ))
            )}
          </div>
        </div>
      </ScrollContainerContext.Provider>
    </div>
  );
}

function TagChips({
  tags,
  selected,
  onSelect,
}: {
  tags: string[];
  selected: string | undefined;
  onSelect: (tag: string) => void;
}) {
  if (tags.length === 0) {
    return (
      <p className="mb-4 text-sm text-muted-foreground">
        No tags yet — add #tags inline when creating tasks.
      </p>
    );
  }
  return (
    <div role="group" aria-label="Tags" className="mb-4 flex flex-wrap gap-1.5">
      {tags.map((tag) => (
        <button
          key={tag}
          type="button"
          aria-pressed={selected === tag}
          onClick={() => onSelect(tag)}
          className={`rounded-full border px-2.5 py-0.5 text-xs transition-colors focus-visible:outline-2 focus-visible:outline-ring ${
            selected === tag
              ? "border-primary bg-primary text-primary-foreground"
              : "border-border text-muted-foreground hover:border-primary hover:text-foreground"
          }`}
        >
          #{tag}
        </button>
      ))}
    </div>
  );
}

function Matrix({ matching }: { matching: Task[] }) {
  const boxes = useMemo(() => matrixGroups(matching), [matching]);
  return (
    <div className="grid grid-cols-2 gap-3">
      {quadrants.map((quadrant) => (
        <MatrixBox key={quadrant} quadrant={quadrant} tasks={boxes[quadrant]} />
      ))}
    </div>
  );
}

function MatrixLine({ task }: { task: Task }) {
  return (
    <div className="border-l-2 border-border py-0.5 pl-2 text-sm">
      <TaskTitle title={task.title} />
    </div>
  );
}

function MatrixBox({ quadrant, tasks }: { quadrant: Quadrant; tasks: Task[] }) {
  const info = quadrantInfo(quadrant);
  return (
    <section
      aria-label={info.label}
      className="min-w-0 rounded-card border bg-card p-3"
      style={{ borderColor: info.border }}
    >
      <header className="mb-2 flex items-center gap-1.5">
        <span aria-hidden="true" className="size-2 shrink-0 rounded-full" style={{ background: info.dot }} />
        <h2 className="text-sm font-bold" style={{ color: info.text }}>
          {info.label}
        </h2>
        <span className="ml-auto truncate text-[0.6875rem] text-muted-foreground">{info.description}</span>
      </header>
      {tasks.length === 0 ? (
        <p className="text-sm text-muted-foreground">Nothing here.</p>
      ) : tasks.length > VIRTUALISE_ABOVE ? (
        <VirtualList
          items={tasks}
          getKey={(task) => task.id}
          renderItem={(task) => <MatrixLine task={task} />}
          estimateSize={28}
          gap={4}
        />
      ) : (
        <ul className="flex flex-col gap-1">
          {tasks.map((task) => (
            <li key={task.id}>
              <MatrixLine task={task} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
