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
import { removedCount, type RecordDiff } from "../../core/undo";
import { openOutputWhenQuiet, playCompletionSound } from "./completionSound";
import { isRedoShortcut, isTypingTarget, isUndoShortcut } from "./keyboard";
import { UndoToast } from "./UndoToast";
import { NOTICE_ACTION_EVENT, readNoticeAction, type NoticeAction } from "../reminders/notifications";
import { ReminderNotices } from "../reminders/ReminderNotices";
import { useReminders } from "../reminders/useReminders";
import { useUndoHistory } from "./useUndoHistory";
import { revealRecord, viewOfTask } from "./reveal";
import {
  askToDeleteTask,
  editTask,
  focusedCard,
  GO_TO_KEYS,
  GO_TO_WAIT_MS,
  moveBetweenTasks,
  startNewTask,
  toggleTask,
} from "./shortcuts";
import type { SearchHit } from "../search/searchRules";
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
const SearchDialog = lazyComponent(() => import("../search/SearchDialog").then((m) => m.SearchDialog));
const ShortcutsSheet = lazyComponent(() => import("./ShortcutsSheet").then((m) => m.ShortcutsSheet));
const TutorialOverlay = lazyComponent(() => import("./TutorialOverlay").then((m) => m.TutorialOverlay));

/** Loads the code of every view drawn on demand (tests that draw them without waiting). */
export async function preloadViews(): Promise<void> {
  await Promise.all(
    [
      CalendarView,
      ObjectivesView,
      SettingsView,
      YourDataSection,
      WeeklyChartView,
      TutorialOverlay,
      SearchDialog,
      ShortcutsSheet,
    ].map((view) => view.preload()),
  );
}

export type AppFrameProps = {
  state: AppState;
  /** Applies a change to the root's latest document and stores the result; resolves to the store's answer. */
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

/** What a root's `onUpdate` reports: the store's answer, once it has it. */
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
  const [searchOpen, setSearchOpen] = useState(false);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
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
  const overlayOpen = quickCaptureOpen || thoughtsOpen || tutorialOpen || searchOpen || shortcutsOpen;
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

  // The sound's output is opened while the user pauses, not on the first completion.
  useEffect(
    () => (completionSound === playCompletionSound ? openOutputWhenQuiet() : undefined),
    [completionSound],
  );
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

  // Ctrl+F, or "/" outside a field, opens the search over everything.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const find = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key === "f";
      const slash =
        event.key === "/" &&
        !event.ctrlKey &&
        !event.metaKey &&
        !event.altKey &&
        !isTypingTarget(event.target);
      if (!find && !slash) return;
      if (event.defaultPrevented) return;
      event.preventDefault();
      rememberOpener();
      setSearchOpen(true);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [rememberOpener]);

  // The single-key shortcuts; none of them fires while the user types in a field.
  const goToStarted = useRef<number | undefined>(undefined);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.ctrlKey || event.metaKey || event.altKey) return;
      if (isTypingTarget(event.target)) return;
      const main = mainRef.current;
      if (!main) return;
      if (event.key === "?") {
        event.preventDefault();
        rememberOpener();
        setShortcutsOpen((open) => !open);
        return;
      }
      if (overlayOpenRef.current) return;
      const started = goToStarted.current;
      goToStarted.current = undefined;
      if (started !== undefined && Date.now() - started < GO_TO_WAIT_MS) {
        const view = GO_TO_KEYS[event.key];
        if (view) {
          event.preventDefault();
          setActiveView(view);
        }
        return;
      }
      const card = focusedCard(main);
      const act = (action: () => void) => {
        event.preventDefault();
        action();
      };
      switch (event.key) {
        case "g":
          act(() => (goToStarted.current = Date.now()));
          break;
        case "n":
          act(() => {
            if (startNewTask(main)) return;
            rememberOpener();
            setQuickCaptureOpen(true);
          });
          break;
        case "j":
        case "k":
          act(() => moveBetweenTasks(main, event.key === "j" ? 1 : -1));
          break;
        case "e":
          if (card) act(() => editTask(card));
          break;
        case "x":
          if (card) act(() => toggleTask(card));
          break;
        case " ":
          // Space on the task's fold button (where j and k leave the focus) moves its status; on
          // any other control it keeps its own meaning.
          if (card && event.target instanceof HTMLElement && event.target.matches('[aria-expanded="false"]'))
            act(() => toggleTask(card));
          break;
        case "Delete":
          if (card) act(() => askToDeleteTask(card));
          break;
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [rememberOpener, setQuickCaptureOpen]);

  // Every change of this window goes through the history, so that it can be undone.
  const history = useUndoHistory(onUpdate);
  const [toast, setToast] = useState<{ message: string; diff: RecordDiff; id: number } | undefined>();
  const showUndoToast = useCallback(
    (message: string) => (diff: RecordDiff) =>
      setToast((before) => ({ message, diff, id: (before?.id ?? 0) + 1 })),
    [],
  );
  const dismissToast = useCallback(() => setToast(undefined), []);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const undo = isUndoShortcut(event);
      if (!undo && !isRedoShortcut(event)) return;
      // In a field the keys undo the typing, as the field itself does.
      if (event.defaultPrevented || isTypingTarget(event.target)) return;
      event.preventDefault();
      if (undo ? history.undo() : history.redo()) {
        setToast(undefined);
        announce(undo ? "Change undone" : "Change redone");
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [history, announce]);

  // Reminders, and what the user chose on one (on a notification or the page's own notice).
  const reminders = useReminders(state.tasks, onUpdate);
  const reminderAction = useRef<(action: NoticeAction, taskId: string) => void>(() => {});
  useEffect(() => {
    const onNotice = (event: Event) => {
      const chosen = readNoticeAction(event);
      if (chosen) reminderAction.current(chosen.action, chosen.taskId);
    };
    window.addEventListener(NOTICE_ACTION_EVENT, onNotice);
    return () => window.removeEventListener(NOTICE_ACTION_EVENT, onNotice);
  }, []);

  // The document last drawn, for a root that applies changes later than the call.
  const drawn = useRef(state);
  useLayoutEffect(() => {
    drawn.current = state;
  });

  useLayoutEffect(() => {
    reminderAction.current = (action, taskId) => {
      const task = drawn.current.tasks.find((t) => t.id === taskId);
      if (action === "done" && task) history.apply(ops.completeTask(taskId));
      else if (action === "snooze" && task) onUpdate(ops.snoozeReminder(taskId));
      else if (action === "open" && task) {
        setSearchOpen(false);
        setActiveView(viewOfTask(drawn.current, taskId));
        revealRecord(mainRef, { kind: "task", id: taskId, title: task.title, inTitle: true });
      } else if (action === "open") setActiveView("tasks");
    };
  }, [history, onUpdate]);

  // The same functions for the life of the frame, so views and memoised items that receive them
  // are not redrawn by every change to the document.
  const operations = useMemo(() => {
    const onToggleTask = (taskId: string) => {
      // Decided on the document the change is applied to (the root's latest), not the one drawn.
      let entersDone: boolean | undefined;
      const drawnEntersDone = ops.togglesToDone(drawn.current, taskId);
      const result = history.apply((doc) => {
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
      return result;
    };
    // Says what happened once it is stored, and hands the store's answer on to the field that
    // saved, which keeps its text when the store refuses.
    const announceOnceStored = (result: UpdateResult, text: string) => {
      whenSaved(result, () => announce(text));
      return result;
    };
    return {
      onAddTask: (task: NewTask) =>
        announceOnceStored(history.apply(ops.addTask(task)), taskAddedMessage(task)),
      onCaptureTask: (task: NewTask) =>
        announceOnceStored(history.apply(ops.addTask(task)), taskAddedMessage(task, "captured")),
      onToggleTask,
      onToggleSubTask: (taskId: string, subTaskId: string) =>
        history.apply(ops.toggleSubTask(taskId, subTaskId)),
      onDeleteTask: (taskId: string) =>
        announceOnceStored(
          history.apply(ops.deleteTask(taskId), showUndoToast("Task deleted")),
          "Task deleted",
        ),
      onEditTask: (taskId: string, changes: TaskChanges) =>
        announceOnceStored(history.apply(ops.editTask(taskId, changes)), "Task saved"),
      onClearCompleted: () =>
        history.apply(ops.clearCompleted(), (diff) => {
          const count = removedCount(diff, "tasks");
          showUndoToast(`${count} completed task${count === 1 ? "" : "s"} cleared`)(diff);
        }),
      onAddThought: (thought: NewThought) =>
        announceOnceStored(history.apply(ops.addThought(thought)), "Thought captured"),
      onDeleteThought: (thoughtId: string) =>
        announceOnceStored(
          history.apply(ops.deleteThought(thoughtId), showUndoToast("Thought deleted")),
          "Thought deleted",
        ),
      onEditThought: (thoughtId: string, body: string) => history.apply(ops.editThought(thoughtId, body)),
      onLinkThought: (thoughtId: string, objectiveId: string | undefined) =>
        history.apply(ops.linkThought(thoughtId, objectiveId)),
      onSaveWeeklyChart: (chart: WeeklyChart) => history.apply(ops.saveWeeklyChart(chart)),
      onUpdateObjectives: (objectives: Objective[]) =>
        history.apply(ops.updateObjectives(objectives), (diff) => {
          const count = removedCount(diff, "objectives");
          if (count > 0)
            showUndoToast(count === 1 ? "Objective deleted" : `${count} objectives deleted`)(diff);
        }),
      // An import or a restore goes through the root's replace, which keeps a backup first.
      onImport: (doc: AppState, reason: BackupReason) =>
        history.apply(
          () => doc,
          showUndoToast("Data replaced"),
          (change) => onReplace(change(drawn.current), reason),
        ),
      onToggleThoughts: (value: boolean) => history.apply(ops.setThoughtsEnabled(value)),
      onToggleDeepWork: (value: boolean) => history.apply(ops.setDeepWorkEnabled(value)),
      onSetTaskFormStyle: (style: TaskFormStyle) => history.apply(ops.setTaskFormStyle(style)),
      onToggleGTD: (value: boolean) => history.apply(ops.setGtdEnabled(value)),
      onToggleEisenhower: (value: boolean) => history.apply(ops.setEisenhowerEnabled(value)),
      onToggleKanban: (value: boolean) => history.apply(ops.setKanbanEnabled(value)),
      onToggleQuotes: (value: boolean) => history.apply(ops.setQuotesEnabled(value)),
      onReplayTutorial: () => {
        rememberOpener();
        onUpdate(ops.replayTutorial());
      },
      onTutorialDone: () => onUpdate(ops.finishTutorial()),
    };
  }, [onUpdate, onReplace, history, completionSound, announce, rememberOpener, showUndoToast]);

  if (state.onboarding === null) return null;

  // A copy of the document as shown, offered before the user tries anything else.
  const keepData = () => downloadTextFile(dataFileName("backup", now()), JSON.stringify(drawn.current));

  const thoughts = Array.isArray(state.thoughts) ? state.thoughts : [];

  // A search result opens where it lives: the task in its view, expanded; the objective unfolded;
  // the thought in the Thoughts panel; the week in the Weekly Chart.
  const openSearchHit = (hit: SearchHit) => {
    setSearchOpen(false);
    switch (hit.kind) {
      case "task": {
        const view = viewOfTask(state, hit.id);
        setActiveView(view);
        revealRecord(mainRef, hit);
        break;
      }
      case "objective":
        setActiveView("objectives");
        revealRecord(mainRef, hit);
        break;
      case "thought":
        opener.current = null;
        setThoughtsOpen(true);
        break;
      case "week":
        setActiveView("vantress");
        break;
    }
  };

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
            yourData={
              <YourDataSection
                state={state}
                onReplace={async (doc, reason) => {
                  const result = await operations.onImport(doc, reason);
                  if (typeof result === "object" && result) return result;
                  return result === false
                    ? { ok: false, error: new Error("The store refused the document") }
                    : { ok: true };
                }}
                kept={kept}
              />
            }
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
      <UndoToast
        message={toast?.message}
        id={toast?.id ?? 0}
        onUndo={() => {
          if (toast && history.undoChange(toast.diff)) announce("Change undone");
          setToast(undefined);
        }}
        onDismiss={dismissToast}
      />
      <ReminderNotices
        notices={reminders.notices}
        onAction={(action, taskId) => reminderAction.current(action, taskId)}
        onDismiss={reminders.dismiss}
      />
      {shortcutsOpen && (
        <Suspense fallback={null}>
          <ShortcutsSheet onClose={() => setShortcutsOpen(false)} />
        </Suspense>
      )}
      {searchOpen && (
        <Suspense fallback={null}>
          <SearchDialog state={state} onClose={() => setSearchOpen(false)} onOpen={openSearchHit} />
        </Suspense>
      )}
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
