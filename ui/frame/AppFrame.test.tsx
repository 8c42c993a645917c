import { NO_KEPT_DATA } from "../../tests/fixtures/keptData";
import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { defaultState } from "../../core/state";
import type { AppState, Change } from "../../core/types";
import { AppFrame } from "./AppFrame";
import { storeAccepts, storeRefuses } from "../../tests/fixtures/storeAnswers";
import type { StoreResult } from "../../core/storeTypes";

// Each view records the inputs it was given, so the tests can check the frame's wiring without
// depending on how the views draw themselves.
const received: Record<string, Record<string, unknown>> = {};
// The view named here throws while it renders.
let failing: string | undefined;
function recorder(name: string) {
  return (props: Record<string, unknown>) => {
    if (failing === name) throw new Error(`${name} failed`);
    received[name] = props;
    return <section aria-label={name} />;
  };
}

vi.mock("../home/HomeView", () => ({
  HomeView: (props: { state: AppState; onToggleTask: (id: string) => void }) => {
    received.Home = props;
    return (
      <section aria-label="Home">
        {props.state.tasks.map((task) => (
          <button key={task.id} onClick={() => props.onToggleTask(task.id)}>
            {`${task.title}: ${task.status}`}
          </button>
        ))}
      </section>
    );
  },
}));
vi.mock("../tasks/TasksView", () => ({ TasksView: recorder("Tasks") }));
vi.mock("../weekly/WeeklyChartView", () => ({ WeeklyChartView: recorder("Weekly Chart") }));
vi.mock("../objectives/ObjectivesView", () => ({ ObjectivesView: recorder("Objectives") }));
vi.mock("../calendar/CalendarView", () => ({ CalendarView: recorder("Calendar") }));
vi.mock("../settings/SettingsView", () => ({ SettingsView: recorder("Settings") }));
vi.mock("../thoughts/ThoughtsPanel", () => ({ ThoughtsPanel: recorder("Thoughts panel") }));
vi.mock("./QuickCapture", () => ({
  QuickCapture: (props: { open: boolean }) => {
    received["Quick capture"] = props;
    // Stands in for the capture editor: a text field that is there whatever the flag says.
    return <input aria-label="Capture title" data-open={String(props.open)} />;
  },
}));

const named: AppState = { ...defaultState, onboarding: { name: "Ada" }, tutorialSeen: true };

/** The frame under a minimal root that applies each change at once. */
function Harness({ initial, sound }: { initial: AppState; sound?: () => void }) {
  const [doc, setDoc] = useState(initial);
  const latest = useRef(initial);
  const onUpdate = useCallback((change: Change) => {
    latest.current = change(latest.current);
    setDoc(latest.current);
    return storeAccepts();
  }, []);
  return (
    <AppFrame
      state={doc}
      onUpdate={onUpdate}
      onReset={() => {}}
      onReplace={async () => ({ ok: true as const })}
      kept={NO_KEPT_DATA}
      syncEnabled={false}
      completionSound={sound}
    />
  );
}

describe("AppFrame", () => {
  it("draws nothing without an onboarding record", () => {
    const { container } = render(
      <AppFrame
        state={defaultState}
        onUpdate={storeAccepts}
        onReset={() => {}}
        onReplace={async () => ({ ok: true as const })}
        kept={NO_KEPT_DATA}
        syncEnabled={false}
      />,
    );
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    [
      "Tasks",
      "Tasks",
      [
        "tasks",
        "objectives",
        "onAddTask",
        "onToggleTask",
        "onToggleSubTask",
        "onDeleteTask",
        "onEditTask",
        "onClearCompleted",
        "deepWorkEnabled",
        "taskFormStyle",
        "eisenhowerEnabled",
        "kanbanEnabled",
        "gtdEnabled",
      ],
    ],
    ["Weekly Chart", "Weekly Chart", ["vantresses", "onSave", "thoughts"]],
    [
      "Objectives",
      "Objectives",
      ["objectives", "tasks", "onUpdate", "onEditTask", "thoughts", "onDeleteThought"],
    ],
    ["Calendar", "Calendar", ["tasks", "objectives", "vantresses", "thoughts", "onNavigateToObjectives"]],
    [
      "Settings",
      "Settings",
      [
        "thoughtsEnabled",
        "onToggleThoughts",
        "deepWorkEnabled",
        "onToggleDeepWork",
        "taskFormStyle",
        "onSetTaskFormStyle",
        "gtdEnabled",
        "onToggleGTD",
        "eisenhowerEnabled",
        "onToggleEisenhower",
        "kanbanEnabled",
        "onToggleKanban",
        "quotesEnabled",
        "onToggleQuotes",
        "syncEnabled",
        "onEnableSync",
        "onDisableSync",
        "onSignOut",
        "onReset",
        "onReplayTutorial",
        "yourData",
      ],
    ],
  ])("shows %s alone in the main area with its inputs", async (entry, view, inputs) => {
    const user = userEvent.setup();
    render(<Harness initial={{ ...named, thoughts: undefined as unknown as AppState["thoughts"] }} />);
    await user.click(screen.getByRole("button", { name: entry }));
    const main = screen.getByRole("main");
    // Views other than Home and Tasks load their code when first opened.
    expect(await within(main).findByRole("region", { name: view })).toBeInTheDocument();
    expect(within(main).queryByRole("region", { name: "Home" })).not.toBeInTheDocument();
    expect(Object.keys(received[view]).sort()).toEqual([...inputs].sort());
    if ("thoughts" in received[view]) expect(received[view].thoughts).toEqual([]);
  });

  it("opens on Home with both overlays closed and hands Home the whole document", () => {
    render(<Harness initial={named} />);
    expect(screen.getByRole("region", { name: "Home" })).toBeInTheDocument();
    expect(received.Home.state).toEqual(named);
    expect(received["Quick capture"].open).toBe(false);
    expect(received["Thoughts panel"].open).toBe(false);
  });

  it("Calendar's link to objectives switches the view", async () => {
    const user = userEvent.setup();
    render(<Harness initial={named} />);
    await user.click(screen.getByRole("button", { name: "Calendar" }));
    (received.Calendar.onNavigateToObjectives as () => void)();
    expect(await screen.findByRole("region", { name: "Objectives" })).toBeInTheDocument();
  });

  it("toggles quick capture with Ctrl+K or Cmd+K from inside a text field, but not with Shift held", () => {
    render(<Harness initial={named} />);
    const field = screen.getByRole("textbox", { name: "Capture title" });
    field.focus();

    const ctrlK = fireEvent.keyDown(field, { key: "k", ctrlKey: true });
    expect(ctrlK).toBe(false); // default prevented
    expect(field).toHaveAttribute("data-open", "true");

    expect(fireEvent.keyDown(field, { key: "K", ctrlKey: true, shiftKey: true })).toBe(true);
    expect(field).toHaveAttribute("data-open", "true");

    fireEvent.keyDown(field, { key: "k", metaKey: true });
    expect(field).toHaveAttribute("data-open", "false");

    fireEvent.keyDown(document.body, { key: "k" });
    expect(field).toHaveAttribute("data-open", "false");
  });

  it("plays the completion sound only when a toggle enters done", async () => {
    const user = userEvent.setup();
    const sound = vi.fn();
    const task = {
      id: "t1",
      title: "Write",
      status: "todo" as const,
      done: false,
      createdAt: "2025-03-05T09:00:00.000Z",
    };
    render(<Harness initial={{ ...named, tasks: [task] }} sound={sound} />);

    await user.click(screen.getByRole("button", { name: "Write: todo" }));
    expect(sound).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Write: in-progress" }));
    expect(sound).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole("button", { name: "Write: done" }));
    expect(screen.getByRole("button", { name: "Write: todo" })).toBeInTheDocument();
    expect(sound).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["refuses the write", () => storeRefuses()],
    [
      "refuses the write later",
      () => new Promise<StoreResult>((settle) => setTimeout(() => void storeRefuses().then(settle), 10)),
    ],
  ])("plays no completion sound when the root %s", async (_, refuse) => {
    const user = userEvent.setup();
    const sound = vi.fn();
    const task = { id: "t1", title: "Write", status: "in-progress" as const, done: false, createdAt: "" };
    render(
      <AppFrame
        state={{ ...named, tasks: [task] }}
        onUpdate={refuse}
        onReset={() => {}}
        onReplace={async () => ({ ok: true as const })}
        kept={NO_KEPT_DATA}
        syncEnabled={false}
        completionSound={sound}
      />,
    );
    await user.click(screen.getByRole("button", { name: "Write: in-progress" }));
    await Promise.resolve();
    expect(sound).not.toHaveBeenCalled();
  });

  it("plays the completion sound once a later write is stored", async () => {
    const user = userEvent.setup();
    const sound = vi.fn();
    const task = { id: "t1", title: "Write", status: "in-progress" as const, done: false, createdAt: "" };
    let store: (answer: StoreResult) => void = () => {};
    const onUpdate = () => new Promise<StoreResult>((resolve) => (store = resolve));
    render(
      <AppFrame
        state={{ ...named, tasks: [task] }}
        onUpdate={onUpdate}
        onReset={() => {}}
        onReplace={async () => ({ ok: true as const })}
        kept={NO_KEPT_DATA}
        syncEnabled={false}
        completionSound={sound}
      />,
    );
    await user.click(screen.getByRole("button", { name: "Write: in-progress" }));
    expect(sound).not.toHaveBeenCalled();
    store({ ok: true });
    await vi.waitFor(() => expect(sound).toHaveBeenCalledTimes(1));
  });

  it("shows the error screen in a failing view's place only, with the data download first", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const download = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:copy");
    failing = "Tasks";
    try {
      render(<Harness initial={named} />);
      const nav = screen.getByRole("navigation", { name: "Views" });
      await user.click(within(nav).getByRole("button", { name: "Tasks" }));
      const error = screen.getByRole("region", { name: "Error" });
      expect(
        within(error)
          .getAllByRole("button")
          .map((button) => button.textContent),
      ).toEqual(["Download your data", "Try again"]);
      await user.click(within(error).getByRole("button", { name: "Download your data" }));
      expect(download).toHaveBeenCalledTimes(1);

      // The sidebar still works: Settings opens, and so does the failed view once it draws again.
      await user.click(screen.getByRole("button", { name: "Settings" }));
      expect(screen.getByRole("region", { name: "Settings" })).toBeInTheDocument();
      failing = undefined;
      await user.click(within(nav).getByRole("button", { name: "Tasks" }));
      expect(screen.getByRole("region", { name: "Tasks" })).toBeInTheDocument();
    } finally {
      failing = undefined;
      vi.restoreAllMocks();
    }
  });

  it("shows the tutorial while tutorialSeen is false and stores it as seen when closed", async () => {
    const user = userEvent.setup();
    render(<Harness initial={{ ...named, tutorialSeen: false }} />);
    const dialog = await screen.findByRole("dialog", { name: "Welcome to Vantress" });
    await user.click(within(dialog).getByRole("button", { name: "Next" }));
    await user.click(within(dialog).getByRole("button", { name: "Close tutorial" }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });
});
