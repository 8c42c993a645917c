import { NO_KEPT_DATA } from "../../tests/fixtures/keptData";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useRef, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import { defaultState } from "../../core/state";
import type { AppState, Change, Task } from "../../core/types";
import { AppFrame } from "./AppFrame";
import { storeAccepts } from "../../tests/fixtures/storeAnswers";

vi.mock("../home/HomeView", () => ({
  HomeView: (props: { state: AppState }) => (
    <section aria-label="Home">
      {props.state.tasks.map((task) => (
        <p key={task.id}>{`${task.title}: ${task.status}`}</p>
      ))}
    </section>
  ),
}));
vi.mock("../tasks/TasksView", () => ({ TasksView: () => <section aria-label="Tasks" /> }));
vi.mock("../thoughts/ThoughtsPanel", () => ({ ThoughtsPanel: () => null }));
vi.mock("./QuickCapture", () => ({ QuickCapture: () => null }));

vi.setConfig({ testTimeout: 20_000 });

// 10:00 in London (GMT in March) on Wednesday 5 March 2025.
const NOW = Date.parse("2025-03-05T10:00:00.000Z");
beforeEach(() => setClock(NOW));
afterEach(resetClock);

function remindedAt(id: string, title: string, at: string, scheduledFor = "2025-03-05"): Task {
  return {
    id,
    title,
    status: "todo",
    done: false,
    scheduledFor,
    reminder: { kind: "custom", at, zone: "Europe/London" },
    createdAt: "2025-03-01T09:00:00.000Z",
  };
}

function renderFrame(tasks: Task[]) {
  const latest = {
    current: { ...defaultState, onboarding: { name: "Ada" }, tutorialSeen: true, tasks } as AppState,
  };
  function Harness() {
    const [doc, setDoc] = useState(latest.current);
    const ref = useRef(latest);
    const onUpdate = useCallback((change: Change) => {
      ref.current.current = change(ref.current.current);
      setDoc(ref.current.current);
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
        completionSound={() => {}}
      />
    );
  }
  render(<Harness />);
  return { latest, user: userEvent.setup({ delay: null }) };
}

describe("reminders in the planner's own notices (no notification service)", () => {
  it("shows those missed while closed as one notice, the one due now on its own, and each only once", async () => {
    const { latest, user } = renderFrame([
      remindedAt("a", "Pay rent", "2025-03-05T08:00"),
      remindedAt("b", "Water plants", "2025-03-04T19:30"),
      remindedAt("c", "Call the bank", "2025-03-05T10:00"),
      remindedAt("d", "Later today", "2025-03-05T15:00"),
    ]);
    const reminders = screen.getByRole("region", { name: "Reminders" });
    const missed = await within(reminders).findByRole("alert", { name: "Missed while closed: 2" });
    expect(missed).toHaveTextContent("Pay rent");
    expect(missed).toHaveTextContent("Water plants");
    const due = within(reminders).getByRole("alert", { name: "Call the bank" });
    expect(due).toHaveTextContent("Wed 5 Mar");
    expect(within(reminders).queryByRole("alert", { name: "Later today" })).toBeNull();
    // Recorded in the tasks, so no device shows them again.
    expect(latest.current.tasks.map((t) => t.remindedFor)).toEqual([
      "2025-03-05T08:00:00.000Z",
      "2025-03-04T19:30:00.000Z",
      "2025-03-05T10:00:00.000Z",
      undefined,
    ]);

    await user.click(within(due).getByRole("button", { name: "Done" }));
    expect(screen.getByText("Call the bank: done")).toBeInTheDocument();
    expect(within(reminders).queryByRole("alert", { name: "Call the bank" })).toBeNull();
    await user.click(within(missed).getByRole("button", { name: "Dismiss Missed while closed: 2" }));
    expect(within(reminders).queryAllByRole("alert")).toEqual([]);
  });

  it("acts on a notification's choice sent by the shell: put off, or open the task", async () => {
    const { latest } = renderFrame([remindedAt("far", "Plan the trip", "2025-03-05T09:59", "2025-06-01")]);
    await screen.findByRole("alert", { name: "Plan the trip" });
    const send = (action: string) =>
      act(() => {
        window.dispatchEvent(new CustomEvent("vantress:notification", { detail: { action, taskId: "far" } }));
      });
    send("snooze");
    expect(latest.current.tasks[0].snoozedUntil).toBe("2025-03-05T10:10:00.000Z");
    send("open");
    // A task months ahead is listed in Tasks.
    expect(await screen.findByRole("region", { name: "Tasks" })).toBeInTheDocument();
  });
});
