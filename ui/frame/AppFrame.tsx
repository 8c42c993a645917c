import {
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type SetStateAction,
} from "react";
import { AnimatePresence } from "motion/react";
import { now } from "../../core/clock";
import * as ops from "../../core/operations";
import type { BackupReason, KeptData, StoreResult } from "../../core/storeTypes";
import type {
  AppState,
  Change,
  Objective,
  TaskChanges,
  TaskFormStyle,
  ViewId,
  WeeklyChart,
  NewTask,
  NewThought,
} from "../../core/types";
import { HomeView } from "../home/HomeView";
import { TasksView } from "../tasks/TasksView";
import { ThoughtsPanel } from "../thoughts/ThoughtsPanel";
import { dataFileName, downloadTextFile } from "../common/download";
import { ErrorBoundary } from "../public/ErrorBoundary";
import { lazyComponent } from "../common/lazyComponent";
import { timeframeLabels, scheduledForToTimeframe } from "../tasks/schedule";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";
import { playCompletionSound } from "./completionSound";
import { useFocusRecovery } from "./useFocusRecovery";
import { QuickCapture } from "./QuickCapture";
import { Sidebar } from "./Sidebar";

// Views that are not on screen at start, and the tutorial that only a new user sees, load their
// code when first shown: the start-up script is the frame's and Home's.
const CalendarView = lazyComponent(() => import("../calendar/CalendarView").then((m) => m.CalendarView));
const ObjectivesView = lazyComponent(() =>
  import("../objectives/ObjectivesView").then((m) => m.ObjectivesView),
);
const SettingsView = lazyComponent(() => import("../settings/SettingsView").then((m) => m.SettingsView));
const YourDataSection = lazyComponent(() =>
  import("../settings/YourDataSection").then((m) => m.YourDataSection),
);
const WeeklyChartView = lazyComponent(() =>
  import("../weekly/WeeklyChartView").then((m) => m.WeeklyChartView),
);
const TutorialOverlay = lazyComponent(() => import("./TutorialOverlay").then((m) => m.TutorialOverlay));

/** Loads the code of every view drawn on demand (tests that draw them without waiting). */
export async function preloadViews(): Promise<void> {
  await Promise.all(
    [CalendarView, ObjectivesView, SettingsView, YourDataSection, WeeklyChartView, TutorialOverlay].map(
      (view) => view.preload(),
    ),
  );
}

export type AppFrameProps = {
  state: AppState;
  /**
   * Applies a change to the root's latest document and stores the result. A root that knows
   * whether the store took the change says so: false (or a promise of false) when it was refused.
   */
  onUpdate: (change: Change) => UpdateResult;
  /** Replaces the whole document (an import, a restore), keeping the root's latest as a backup first. */
  onReplace: (doc: AppState, reason: BackupReason) => Promise<StoreResult>;
  onReset: () => void;
  /** The backups and unreadable text kept on this device. */
  kept: KeptData;
  syncEnabled: boolean;
  onEnableSync?: () => void;
  onDisableSync?: () => void;
  onSignOut?: () => void;
  /** Plays when a toggle moves a task into "done"; replaceable for tests. */
  completionSound?: () => void;
};

/** What a root's `onUpdate` reports: false when the store refused the change, nothing when unknown. */
export type UpdateResult = SaveOutcome;

/** Whether a key press is the quick-capture shortcut: Ctrl or Cmd with a lower-case "k". */
export function isQuickCaptureShortcut(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">): boolean {
  return (event.ctrlKey || event.metaKey) && event.key === "k";
}

/** The name of each view in the window title and the announcements. */
export const viewTitles: Readonly<Record<ViewId, string>> = {
  home: "Home",
  tasks: "Tasks",
  vantress: "Weekly Chart",
  objectives: "Objectives",
  calendar: "Calendar",
  settings: "Settings",
};

/** What the live region says once a task has been added, e.g. "Task added to Today". */
export function taskAddedMessage(task: NewTask, verb = "added"): string {
  const timeframe = scheduledForToTimeframe(task.scheduledFor);
  return timeframe === "custom"
    ? `Task ${verb} for ${String(task.scheduledFor)}`
    : `Task ${verb} to ${timeframeLabels[timeframe]}`;
}

/**
 * The planner's main screen: sidebar, one view, and the tutorial, quick capture and Thoughts
 * overlays. It owns every operation on the document; each one goes to the root as a change.
 */
export function AppFrame({
  state,
  onUpdate,
  onReplace,
  onReset,
  kept,
  syncEnabled,
  onEnableSync,
  onDisableSync,
  onSignOut,
  completionSound = playCompletionSound,
}: AppFrameProps) {
  const [activeView, setActiveView] = useState<ViewId>("home");
  const [quickCaptureOpen, setQuickCaptureOpenState] = useState(false);
  const [thoughtsOpen, setThoughtsOpenState] = useState(false);
  // The overlay opened last draws above the other one, whatever their order in the page.
  const [topOverlay, setTopOverlay] = useState<"capture" | "thoughts">("capture");
  const setQuickCaptureOpen = useCallback((open: SetStateAction<boolean>) => {
    setQuickCaptureOpenState((was) => {
      const next = typeof open === "function" ? open(was) : open;
      if (next && !was) setTopOverlay("capture");
      return next;
    });
  }, []);
  const setThoughtsOpen = useCallback((open: boolean) => {
    setThoughtsOpenState(open);
    if (open) setTopOverlay("thoughts");
  }, []);
  const [announcement, setAnnouncement] = useState({ text: "", count: 0 });
  const announce = useCallback(
    (text: string) => setAnnouncement((previous) => ({ text, count: previous.count + 1 })),
    [],
  );
  const mainRef = useRef<HTMLElement>(null);
  const tutorialOpen = state.onboarding !== null && !state.tutorialSeen;
  const overlayOpen = quickCaptureOpen || thoughtsOpen || tutorialOpen;
  const overlayOpenRef = useRef(overlayOpen);
  // The control that had the focus when the first overlay opened; it gets it back when they close.
  const opener = useRef<HTMLElement | null>(null);

  const rememberOpener = useCallback(() => {
    if (overlayOpenRef.current) return;
    const active = document.activeElement;
    opener.current = active instanceof HTMLElement && active !== document.body ? active : null;
  }, []);

  useEffect(() => {
    const wasOpen = overlayOpenRef.current;
    overlayOpenRef.current = overlayOpen;
    if (!wasOpen || overlayOpen) return;
    const target = opener.current;
    opener.current = null;
    if (target?.isConnected && !target.closest("[inert]")) target.focus();
    else mainRef.current?.focus();
  }, [overlayOpen]);

  useEffect(() => {
    document.title = `${viewTitles[activeView]} — Vantress`;
  }, [activeView]);
  // Screen readers do not read a changed window title out, so a view switch is also announced.
  const announcedView = useRef(activeView);
  useEffect(() => {
    if (announcedView.current === activeView) return;
    announcedView.current = activeView;
    announce(viewTitles[activeView]);
  }, [activeView, announce]);

  useFocusRecovery(mainRef);

  const openThoughts = useCallback(
    (open: boolean) => {
      if (open) rememberOpener();
      setThoughtsOpen(open);
    },
    [rememberOpener, setThoughtsOpen],
  );

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isQuickCaptureShortcut(event)) return;
      event.preventDefault();
      rememberOpener();
      setQuickCaptureOpen((open) => !open);
    };
    // Capture phase, so a field that stops its own key events still lets the shortcut through.
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, [rememberOpener, setQuickCaptureOpen]);

  // The document last drawn, for a root that applies changes later than the call.
  const drawn = useRef(state);
  useLayoutEffect(() => {
    drawn.current = state;
  });

  // The same functions for the life of the frame, so views and memoised items that receive them
  // are not redrawn by every change to the document.
  const operations = useMemo(() => {
    const onToggleTask = (taskId: string) => {
      // Decided on the document the change is applied to (the root's latest), not the one drawn.
      let entersDone: boolean | undefined;
      const drawnEntersDone = ops.togglesToDone(drawn.current, taskId);
      const result = onUpdate((doc) => {
        entersDone = ops.togglesToDone(doc, taskId);
        return ops.toggleTask(taskId)(doc);
      });
      // The sound confirms a stored completion, so it waits for the store's answer.
      const completes = entersDone ?? drawnEntersDone;
      const wasDone = drawn.current.tasks.find((task) => task.id === taskId)?.status === "done";
      whenSaved(result, () => {
        if (completes) completionSound();
        announce(completes ? "Task completed" : wasDone ? "Task reopened" : "Task started");
      });
    };
    // Says what happened once it is stored, and hands the store's answer on to the field that
    // saved, which keeps its text when the store refuses.
    const announceOnceStored = (result: UpdateResult, text: string) => {
      whenSaved(result, () => announce(text));
      return result;
    };
    return {
      onAddTask: (task: NewTask) => announceOnceStored(onUpdate(ops.addTask(task)), taskAddedMessage(task)),
      onCaptureTask: (task: NewTask) =>
        announceOnceStored(onUpdate(ops.addTask(task)), taskAddedMessage(task, "captured")),
      onToggleTask,
      onToggleSubTask: (taskId: string, subTaskId: string) => onUpdate(ops.toggleSubTask(taskId, subTaskId)),
      onDeleteTask: (taskId: string) => announceOnceStored(onUpdate(ops.deleteTask(taskId)), "Task deleted"),
      onEditTask: (taskId: string, changes: TaskChanges) =>
        announceOnceStored(onUpdate(ops.editTask(taskId, changes)), "Task saved"),
      onClearCompleted: () => onUpdate(ops.clearCompleted()),
      onAddThought: (thought: NewThought) =>
        announceOnceStored(onUpdate(ops.addThought(thought)), "Thought captured"),
      onDeleteThought: (thoughtId: string) =>
        announceOnceStored(onUpdate(ops.deleteThought(thoughtId)), "Thought deleted"),
      onEditThought: (thoughtId: string, body: string) => onUpdate(ops.editThought(thoughtId, body)),
      onLinkThought: (thoughtId: string, objectiveId: string | undefined) =>
        onUpdate(ops.linkThought(thoughtId, objectiveId)),
      onSaveWeeklyChart: (chart: WeeklyChart) => onUpdate(ops.saveWeeklyChart(chart)),
      onUpdateObjectives: (objectives: Objective[]) => onUpdate(ops.updateObjectives(objectives)),
      onToggleThoughts: (value: boolean) => onUpdate(ops.setThoughtsEnabled(value)),
      onToggleDeepWork: (value: boolean) => onUpdate(ops.setDeepWorkEnabled(value)),
      onSetTaskFormStyle: (style: TaskFormStyle) => onUpdate(ops.setTaskFormStyle(style)),
      onToggleGTD: (value: boolean) => onUpdate(ops.setGtdEnabled(value)),
      onToggleEisenhower: (value: boolean) => onUpdate(ops.setEisenhowerEnabled(value)),
      onToggleKanban: (value: boolean) => onUpdate(ops.setKanbanEnabled(value)),
      onToggleQuotes: (value: boolean) => onUpdate(ops.setQuotesEnabled(value)),
      onReplayTutorial: () => {
        rememberOpener();
        onUpdate(ops.replayTutorial());
      },
      onTutorialDone: () => onUpdate(ops.finishTutorial()),
    };
  }, [onUpdate, completionSound, announce, rememberOpener]);

  if (state.onboarding === null) return null;

  // A copy of the document as shown, offered before the user tries anything else.
  const keepData = () => downloadTextFile(dataFileName("backup", now()), JSON.stringify(drawn.current));

  const thoughts = Array.isArray(state.thoughts) ? state.thoughts : [];

  const renderView = () => {
    switch (activeView) {
      case "home":
        return (
          <HomeView
            state={state}
            currentVantress={ops.currentVantress(state)}
            onNavigate={setActiveView}
            onAddTask={operations.onAddTask}
            onToggleTask={operations.onToggleTask}
            onToggleSubTask={operations.onToggleSubTask}
            onDeleteTask={operations.onDeleteTask}
            onEditTask={operations.onEditTask}
            onAddThought={operations.onAddThought}
            deepWorkEnabled={state.deepWorkEnabled}
            taskFormStyle={state.taskFormStyle}
            gtdEnabled={state.gtdEnabled}
            eisenhowerEnabled={state.eisenhowerEnabled}
            kanbanEnabled={state.kanbanEnabled}
            quotesEnabled={state.quotesEnabled}
          />
        );
      case "tasks":
        return (
          <TasksView
            tasks={state.tasks}
            objectives={state.objectives}
            onAddTask={operations.onAddTask}
            onToggleTask={operations.onToggleTask}
            onToggleSubTask={operations.onToggleSubTask}
            onDeleteTask={operations.onDeleteTask}
            onEditTask={operations.onEditTask}
            onClearCompleted={operations.onClearCompleted}
            deepWorkEnabled={state.deepWorkEnabled}
            taskFormStyle={state.taskFormStyle}
            eisenhowerEnabled={state.eisenhowerEnabled}
            kanbanEnabled={state.kanbanEnabled}
            gtdEnabled={state.gtdEnabled}
          />
        );
      case "vantress":
        return (
          <WeeklyChartView
            vantresses={state.vantresses}
            onSave={operations.onSaveWeeklyChart}
            thoughts={thoughts}
          />
        );
      case "objectives":
        return (
          <ObjectivesView
            objectives={state.objectives}
            tasks={state.tasks}
            onUpdate={operations.onUpdateObjectives}
            onEditTask={operations.onEditTask}
            thoughts={thoughts}
            onDeleteThought={operations.onDeleteThought}
          />
        );
      case "calendar":
        return (
          <CalendarView
            tasks={state.tasks}
            objectives={state.objectives}
            vantresses={state.vantresses}
            thoughts={thoughts}
            onNavigateToObjectives={() => setActiveView("objectives")}
          />
        );
      case "settings":
        return (
          <SettingsView
            thoughtsEnabled={state.thoughtsEnabled}
            onToggleThoughts={operations.onToggleThoughts}
            deepWorkEnabled={state.deepWorkEnabled}
            onToggleDeepWork={operations.onToggleDeepWork}
            taskFormStyle={state.taskFormStyle}
            onSetTaskFormStyle={operations.onSetTaskFormStyle}
            gtdEnabled={state.gtdEnabled}
            onToggleGTD={operations.onToggleGTD}
            eisenhowerEnabled={state.eisenhowerEnabled}
            onToggleEisenhower={operations.onToggleEisenhower}
            kanbanEnabled={state.kanbanEnabled}
            onToggleKanban={operations.onToggleKanban}
            quotesEnabled={state.quotesEnabled}
            onToggleQuotes={operations.onToggleQuotes}
            syncEnabled={syncEnabled}
            onEnableSync={onEnableSync}
            onDisableSync={onDisableSync}
            onSignOut={onSignOut}
            onReset={onReset}
            onReplayTutorial={operations.onReplayTutorial}
            yourData={<YourDataSection state={state} onReplace={onReplace} kept={kept} />}
          />
        );
    }
  };

  return (
    // User text can hold long unbroken words (a pasted URL): they break rather than run out of
    // their box, in every view and overlay.
    <div className="flex h-screen w-full overflow-hidden bg-background text-foreground wrap-anywhere">
      <a
        href="#main-content"
        inert={overlayOpen}
        onClick={(event) => {
          event.preventDefault();
          mainRef.current?.focus();
        }}
        className="sr-only rounded-control bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground focus:not-sr-only focus:fixed focus:top-3 focus:left-3 focus:z-[60] focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring"
      >
        Skip to content
      </a>
      <Sidebar
        inert={overlayOpen}
        onboarding={state.onboarding}
        activeView={activeView}
        setActiveView={setActiveView}
        thoughtsEnabled={state.thoughtsEnabled}
        thoughtsOpen={thoughtsOpen}
        setThoughtsOpen={openThoughts}
      />
      <main
        ref={mainRef}
        id="main-content"
        tabIndex={-1}
        inert={overlayOpen}
        aria-label={viewTitles[activeView]}
        className="relative min-w-0 flex-1 overflow-y-auto pb-(--store-notice-space) outline-none"
        data-view={activeView}
      >
        {/* A failing view shows the error screen in its own place; the sidebar and the other
            views stay usable. Keyed by view, so moving to another view starts afresh. */}
        <ErrorBoundary key={activeView} placement="view" onKeepData={keepData}>
          {/* A view whose code is still loading shows nothing for that moment. */}
          <Suspense fallback={null}>{renderView()}</Suspense>
        </ErrorBoundary>
      </main>

      {/* Each overlay in its own stacking layer: the one opened last on top, the tutorial (a modal)
          above both. */}
      <div className={`absolute ${topOverlay === "capture" ? "z-[42]" : "z-[41]"}`}>
        <QuickCapture
          open={quickCaptureOpen}
          onClose={() => setQuickCaptureOpen(false)}
          gtdEnabled={state.gtdEnabled}
          objectives={state.objectives}
          onSave={operations.onCaptureTask}
        />
      </div>
      <div className={`absolute ${topOverlay === "thoughts" ? "z-[42]" : "z-[41]"}`}>
        <ThoughtsPanel
          open={thoughtsOpen}
          onClose={() => setThoughtsOpen(false)}
          thoughts={thoughts}
          objectives={state.objectives}
          onAdd={operations.onAddThought}
          onDelete={operations.onDeleteThought}
          onEdit={operations.onEditThought}
          onLink={operations.onLinkThought}
        />
      </div>
      <div role="status" aria-live="polite" aria-atomic="true" className="sr-only">
        {/* A changing key makes a repeated message a new text for screen readers. */}
        <span key={announcement.count}>{announcement.text}</span>
      </div>
      <div className="absolute z-[50]">
        <AnimatePresence>
          {!state.tutorialSeen && (
            <Suspense key="tutorial" fallback={null}>
              <TutorialOverlay onDone={operations.onTutorialDone} />
            </Suspense>
          )}
        </AnimatePresence>
      </div>
    </div>
  );
}
