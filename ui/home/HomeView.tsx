import {
  CalendarPlus,
  ChevronDown,
  ChevronRight,
  Inbox,
  Lightbulb,
  Plus,
  SquareCheckBig,
} from "lucide-react";
import { AnimatePresence, LayoutGroup, motion } from "motion/react";
import { useMemo, useState, type ReactNode, type Ref } from "react";
import { now } from "../../core/clock";
import { filledIntentions } from "../../core/weeklyChart";
import type {
  AppState,
  NewTask,
  NewThought,
  Objective,
  Task,
  Thought,
  TaskFormStyle,
  ViewId,
  WeeklyChart,
} from "../../core/types";
import { useAppearance } from "../appearance/ThemeProvider";
import { TaskEditor } from "../tasks/TaskEditor";
import { BoundTaskItem } from "../tasks/item/BoundTaskItem";
import { useLiveTodayKey } from "../tasks/useLiveTodayKey";
import { useRefocusOnClose } from "../tasks/useRefocusOnClose";
import type { TaskOperations, TaskSettings } from "../tasks/taskProps";
import { useStableTaskOperations } from "../tasks/useStableTaskOperations";
import { ScrollContainerContext, VirtualList } from "../tasks/VirtualList";
import { ThoughtCapture } from "../thoughts/ThoughtCapture";
import { collapseMotion, HomeSection, SECTION_EASE } from "./HomeSection";
import { endOfWeekLine, greeting, homeDateLine, homeLists, thoughtsCardLook } from "./homeRules";
import { InlineTaskCapture } from "./InlineTaskCapture";
import { quoteOfTheDay } from "./quotes";
import type { SaveOutcome } from "../common/saveOutcome";

export type HomeViewProps = TaskOperations & {
  state: AppState;
  currentVantress: WeeklyChart | undefined;
  onNavigate: (view: ViewId) => void;
  onAddTask: (task: NewTask) => SaveOutcome;
  /** Without it Home shows no Thoughts card. */
  onAddThought?: (thought: NewThought) => SaveOutcome;
  deepWorkEnabled: boolean;
  taskFormStyle: TaskFormStyle;
  gtdEnabled?: boolean;
  eisenhowerEnabled?: boolean;
  kanbanEnabled?: boolean;
  quotesEnabled?: boolean;
};

type TaskActions = TaskOperations & TaskSettings & { objectives: Objective[] };

/** The daily overview: greeting, the week, the quote, then overdue, Inbox, thoughts, today and tomorrow. */
export function HomeView({
  state,
  currentVantress,
  onNavigate,
  onAddTask,
  onToggleTask,
  onToggleSubTask,
  onDeleteTask,
  onEditTask,
  onAddThought,
  deepWorkEnabled,
  taskFormStyle,
  gtdEnabled = true,
  eisenhowerEnabled = true,
  kanbanEnabled = true,
  quotesEnabled = true,
}: HomeViewProps) {
  const todayKey = useLiveTodayKey();
  const [todayEditorOpen, setTodayEditorOpen] = useState(false);
  const [tomorrowEditorOpen, setTomorrowEditorOpen] = useState(false);
  const addToToday = useRefocusOnClose<HTMLButtonElement>(todayEditorOpen);
  const addToTomorrow = useRefocusOnClose<HTMLButtonElement>(tomorrowEditorOpen);
  const tasks = state.tasks;
  const thoughts = state.thoughts;
  const lists = useMemo(() => homeLists(tasks ?? [], thoughts ?? [], todayKey), [tasks, thoughts, todayKey]);
  const stateObjectives = state.objectives;
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const operations = useStableTaskOperations({ onToggleTask, onToggleSubTask, onDeleteTask, onEditTask });
  const actions = useMemo<TaskActions>(
    () => ({
      objectives: stateObjectives ?? [],
      ...operations,
      deepWorkEnabled,
      taskFormStyle,
      eisenhowerEnabled,
      kanbanEnabled,
      gtdEnabled,
    }),
    [
      stateObjectives,
      operations,
      deepWorkEnabled,
      taskFormStyle,
      eisenhowerEnabled,
      kanbanEnabled,
      gtdEnabled,
    ],
  );

  const onboarding = state.onboarding;
  if (!onboarding) return null;

  const objectives = actions.objectives;
  // Read on every draw, so a redraw after 18:00 on Thursday changes the heading.
  const moment = now();
  const endOfWeek = endOfWeekLine(moment);
  const quote = quotesEnabled ? quoteOfTheDay() : undefined;
  const showThoughts = state.thoughtsEnabled === true && onAddThought !== undefined;

  const sections: { key: string; node: ReactNode }[] = [];
  if (lists.overdue.length > 0) {
    sections.push({
      key: "overdue",
      node: (
        <HomeSection
          title="Overdue"
          icon={<span className="text-sm font-bold">!</span>}
          accent="destructive"
          count={lists.overdue.length}
        >
          <TaskList tasks={lists.overdue} actions={actions} />
        </HomeSection>
      ),
    });
  }
  if (gtdEnabled) {
    sections.push({
      key: "inbox",
      node: (
        <HomeSection title="Inbox" icon={<Inbox className="size-4" />} count={lists.inbox.length}>
          {lists.inbox.length > 0 ? (
            <TaskList tasks={lists.inbox} actions={actions} />
          ) : (
            <EmptyText>Inbox is clear.</EmptyText>
          )}
          <InlineTaskCapture onSave={onAddTask} />
        </HomeSection>
      ),
    });
  }
  if (showThoughts) {
    sections.push({
      key: "thoughts",
      node: <ThoughtsCard thoughts={lists.todaysThoughts} objectives={objectives} onSave={onAddThought} />,
    });
  }
  sections.push({
    key: "today",
    node: (
      <HomeSection
        title="Today"
        icon={<SquareCheckBig className="size-4" />}
        count={lists.openToday.length}
        progress={lists.dueToday > 0 ? { done: lists.doneToday, total: lists.dueToday } : undefined}
      >
        <TaskList tasks={lists.openToday} actions={actions} />
        {lists.openToday.length === 0 && !todayEditorOpen && (
          <EmptyText>Nothing scheduled for today yet.</EmptyText>
        )}
        {todayEditorOpen ? (
          <TaskEditor
            objectives={objectives}
            defaultTimeframe="today"
            onSave={onAddTask}
            onClose={() => setTodayEditorOpen(false)}
            taskFormStyle={taskFormStyle}
            gtdEnabled={gtdEnabled}
          />
        ) : (
          <AddButton ref={addToToday} label="Add to today" onClick={() => setTodayEditorOpen(true)} />
        )}
      </HomeSection>
    ),
  });
  sections.push({
    key: "tomorrow",
    node: (
      <HomeSection
        title="Tomorrow"
        icon={<CalendarPlus className="size-4" />}
        count={lists.tomorrow.length}
        defaultOpen={false}
      >
        <TaskList tasks={lists.tomorrow} actions={actions} />
        {lists.tomorrow.length === 0 && !tomorrowEditorOpen && (
          <EmptyText>Nothing planned for tomorrow yet.</EmptyText>
        )}
        {tomorrowEditorOpen ? (
          <TaskEditor
            objectives={objectives}
            defaultTimeframe="tomorrow"
            onSave={onAddTask}
            onClose={() => setTomorrowEditorOpen(false)}
            taskFormStyle={taskFormStyle}
            gtdEnabled={gtdEnabled}
          />
        ) : (
          <AddButton
            ref={addToTomorrow}
            label="Add to tomorrow"
            onClick={() => setTomorrowEditorOpen(true)}
          />
        )}
      </HomeSection>
    ),
  });

  const showWeek = currentVantress !== undefined && onboarding.pace !== "quick";

  return (
    <div ref={setScroller} className="h-full overflow-y-auto" data-testid="home-scroll">
      <ScrollContainerContext.Provider value={scroller}>
        <div className="mx-auto flex w-full max-w-2xl flex-col px-6 py-10">
          <header className="mb-8 flex flex-col gap-2">
            <p className="text-sm text-muted-foreground">{homeDateLine(todayKey)}</p>
            <h1 className="text-3xl font-semibold tracking-tight text-foreground">
              {greeting(moment)}, {onboarding.name}.
            </h1>
            {endOfWeek && <p className="text-sm text-muted-foreground">{endOfWeek}</p>}
            {showWeek && <WeekBlock chart={currentVantress} onSetIntentions={() => onNavigate("vantress")} />}
            {quote && (
              <p className="mt-1 text-xs text-muted-foreground italic">
                “{quote.body}” — {quote.author}
              </p>
            )}
          </header>
          <div className="flex flex-col gap-5">
            {sections.map((section, index) => (
              <motion.div
                key={section.key}
                initial={{ opacity: 0, y: 14 }}
                animate={{ opacity: 1, y: 0 }}
                transition={{ duration: 0.4, ease: SECTION_EASE, delay: 0.05 * index }}
              >
                {section.node}
              </motion.div>
            ))}
          </div>
        </div>
      </ScrollContainerContext.Provider>
    </div>
  );
}

function WeekBlock({ chart, onSetIntentions }: { chart: WeeklyChart; onSetIntentions: () => void }) {
  const theme = typeof chart.theme === "string" ? chart.theme.trim() : "";
  const intentions = filledIntentions(chart);
  return (
    <div className="mt-2 flex flex-col items-start gap-2" aria-label="This week">
      {theme && (
        <span className="rounded-full bg-primary px-3 py-1 text-xs font-medium text-primary-foreground">
          {theme}
        </span>
      )}
      {intentions.length > 0 ? (
        <ol className="flex flex-col gap-1 text-sm text-foreground">
          {intentions.map((intention, index) => (
            <li key={index} className="flex gap-2">
              <span className="w-4 shrink-0 text-right text-muted-foreground tabular-nums">{index + 1}</span>
              <span>{intention}</span>
            </li>
          ))}
        </ol>
      ) : (
        <button
          type="button"
          onClick={onSetIntentions}
          className="text-sm font-medium text-primary hover:underline focus-visible:outline-2 focus-visible:outline-ring"
        >
          Set this week's intentions →
        </button>
      )}
    </div>
  );
}

/** Home's sections are drawn whole, with their animations, up to this many tasks. */
export const HOME_VIRTUALISE_ABOVE = 40;

/**
 * A section's tasks. Long lists draw only the rows near the view's visible part (every task stays
 * reachable by scrolling); short ones are drawn whole, with each item's entrance.
 */
function TaskList({ tasks, actions }: { tasks: Task[]; actions: TaskActions }) {
  if (tasks.length > HOME_VIRTUALISE_ABOVE) {
    return (
      <VirtualList
        items={tasks}
        getKey={(task) => task.id}
        renderItem={(task) => <BoundTaskItem task={task} virtual {...actions} />}
        estimateSize={56}
        gap={8}
      />
    );
  }
  // Cards that leave (completed, moved, deleted) fade out and the others slide into place.
  return (
    <LayoutGroup>
      {/* Kept while empty so that the last card can leave too; it takes no room then. */}
      <ul className="flex flex-col gap-2 empty:hidden">
        <AnimatePresence initial={false}>
          {tasks.map((task) => (
            <li key={task.id}>
              <BoundTaskItem task={task} virtual={false} {...actions} />
            </li>
          ))}
        </AnimatePresence>
      </ul>
    </LayoutGroup>
  );
}

function EmptyText({ children }: { children: ReactNode }) {
  return <p className="py-1 text-sm text-muted-foreground">{children}</p>;
}

function AddButton({
  label,
  onClick,
  ref,
}: {
  label: string;
  onClick: () => void;
  ref?: Ref<HTMLButtonElement>;
}) {
  return (
    <button
      ref={ref}
      type="button"
      data-add-button=""
      onClick={onClick}
      className="inline-flex items-center gap-1.5 self-start rounded-control px-2 py-1.5 text-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground focus-visible:outline-2 focus-visible:outline-ring"
    >
      <Plus aria-hidden="true" className="size-4" />
      {label}
    </button>
  );
}

function ThoughtsCard({
  thoughts,
  objectives,
  onSave,
}: {
  thoughts: Thought[];
  objectives: Objective[];
  onSave: (thought: NewThought) => SaveOutcome;
}) {
  const [open, setOpen] = useState(true);
  const { theme, mode } = useAppearance();
  const look = thoughtsCardLook(theme, mode);
  return (
    <section aria-label="Thoughts" className="rounded-card" style={look}>
      <h2>
        <button
          type="button"
          aria-expanded={open}
          onClick={() => setOpen((value) => !value)}
          className="flex w-full items-center gap-2.5 rounded-card px-5 py-4 text-left text-foreground focus-visible:outline-2 focus-visible:outline-ring"
        >
          <span
            aria-hidden="true"
            className="flex size-7 shrink-0 items-center justify-center rounded-md bg-card text-primary shadow-pop"
          >
            <Lightbulb className="size-4" />
          </span>
          <span className="text-[0.9375rem] font-semibold">Thoughts</span>
          {thoughts.length > 0 && (
            <span className="rounded-full bg-card/70 px-2 py-0.5 text-[0.6875rem] font-medium text-muted-foreground tabular-nums">
              {thoughts.length}
            </span>
          )}
          <span aria-hidden="true" className="ml-auto text-muted-foreground">
            {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
          </span>
        </button>
      </h2>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div key="content" {...collapseMotion}>
            <div className="flex flex-col gap-2 px-5 pb-5">
              <ThoughtCapture objectives={objectives} onSave={onSave} />
              {thoughts.length > 0 && (
                <ul aria-label="Today's thoughts" className="flex flex-col gap-1.5">
                  {thoughts.map((thought) => (
                    <li
                      key={thought.id}
                      className="flex items-start gap-2.5 rounded-control bg-white/40 px-3 py-2 text-sm text-foreground dark:bg-white/5"
                    >
                      <span
                        aria-hidden="true"
                        className="mt-2 size-1.5 shrink-0 rounded-full bg-muted-foreground/40"
                      />
                      <span className="break-words whitespace-pre-wrap">{thought.body}</span>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          </motion.div>
        )}
      </AnimatePresence>
    </section>
  );
}
