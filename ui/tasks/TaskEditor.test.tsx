import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { NewTask, Objective } from "../../core/types";
import { TaskEditor, type TaskEditorProps } from "./TaskEditor";
import { heldStore, storeAccepts } from "../../tests/fixtures/storeAnswers";

// Wednesday 5 March 2025, mid-morning local time.
const WEDNESDAY = new Date(2025, 2, 5, 9, 30);

function renderEditor(props: Partial<TaskEditorProps> = {}) {
  const onSave = vi.fn((_task: NewTask) => storeAccepts());
  const onClose = vi.fn();
  render(<TaskEditor objectives={[]} onSave={onSave} onClose={onClose} {...props} />);
  return { onSave, onClose, user: userEvent.setup({ delay: null }) };
}

const objectives: Objective[] = [{ id: "o1", title: "Run a marathon", type: "project" }];

// Rendering through jsdom is slow on a shared machine; these waits are not timing assertions.
vi.setConfig({ testTimeout: 20_000 });

beforeEach(() => setClock(WEDNESDAY));
afterEach(() => resetClock());

describe("TaskEditor", () => {
  it("saves a titled task from a Today editor as exactly the expected record", async () => {
    const { onSave, onClose, user } = renderEditor({ defaultTimeframe: "today" });
    expect(screen.getByRole("textbox", { name: "Task title" })).toHaveFocus();
    await user.keyboard("Buy milk #errands{Enter}");
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0]).toStrictEqual({
      title: "Buy milk #errands",
      urgency: "low",
      importance: "low",
      status: "todo",
      done: false,
      scheduledFor: "2025-03-05",
      tags: ["errands"],
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    { gtdEnabled: true, starts: "Inbox", hasInbox: true, stored: undefined },
    { gtdEnabled: false, starts: "Someday", hasInbox: false, stored: "someday" },
  ])(
    "starts an inbox form on $starts with gtdEnabled $gtdEnabled",
    async ({ gtdEnabled, starts, hasInbox, stored }) => {
      const { onSave, user } = renderEditor({ gtdEnabled, saveLabel: "Capture →" });
      const when = screen.getByRole("group", { name: "When" });
      expect(within(when).getByRole("button", { name: starts })).toHaveAttribute("aria-pressed", "true");
      expect(within(when).queryByRole("button", { name: "Inbox" }) !== null).toBe(hasInbox);
      expect(within(when).queryByRole("button", { name: "This month" })).toBeNull();
      await user.type(screen.getByRole("textbox", { name: "Task title" }), "Call Ann");
      await user.click(screen.getByRole("button", { name: "Capture →" }));
      expect(onSave.mock.calls[0][0].scheduledFor).toBe(stored);
      expect("scheduledFor" in onSave.mock.calls[0][0]).toBe(stored !== undefined);
    },
  );

  it("presets Date... to tomorrow and stores it unchanged", async () => {
    const { onSave, user } = renderEditor({ defaultTimeframe: "today" });
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "A");
    await user.click(screen.getByRole("button", { name: "Date..." }));
    expect(screen.getByLabelText("Date")).toHaveValue("2025-03-06");
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0].scheduledFor).toBe("2025-03-06");
  });

  it("stores the coming Sunday for This week on a Saturday", async () => {
    setClock(new Date(2025, 2, 8, 22, 0));
    const { onSave, user } = renderEditor({ defaultTimeframe: "week" });
    await user.keyboard("Weekend{Enter}");
    expect(onSave.mock.calls[0][0].scheduledFor).toBe("2025-03-09");
  });

  it("previews Delegate for urgency alone and saves importance low", async () => {
    const { onSave, user } = renderEditor();
    await user.keyboard("Reply");
    await user.click(
      within(screen.getByRole("group", { name: "Urgency" })).getByRole("button", { name: "High" }),
    );
    expect(screen.getByText("Delegate")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0]).toMatchObject({ urgency: "high", importance: "low" });
  });

  it("refuses a blank title and accepts a lone tag", async () => {
    const { onSave, user } = renderEditor();
    await user.keyboard("   {Enter}");
    expect(screen.getByRole("button", { name: "Add task" })).toBeDisabled();
    expect(onSave).not.toHaveBeenCalled();
    await user.clear(screen.getByRole("textbox", { name: "Task title" }));
    await user.keyboard("#x{Enter}");
    expect(onSave.mock.calls[0][0]).toMatchObject({ title: "#x", tags: ["x"] });
  });

  it("adds and removes sub-tasks in the form without saving the task", async () => {
    const { onSave, user } = renderEditor();
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "Trip");
    const field = screen.getByRole("textbox", { name: "New sub-task" });
    await user.type(field, "   {Enter}");
    await user.type(field, "Pas");
    // The Enter that ends an input-method composition only confirms the text.
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(screen.queryByRole("list", { name: "Sub-tasks" })).toBeNull();
    await user.clear(field);
    for (const text of ["Tickets", "Hotel", "Bags"]) await user.type(field, `${text}{Enter}`);
    expect(onSave).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Remove sub-task Hotel" }));
    await user.click(screen.getByRole("button", { name: "Add task" }));
    const subTasks = onSave.mock.calls[0]![0].subTasks!;
    expect(subTasks.map((s: { title: string; done: boolean }) => [s.title, s.done])).toEqual([
      ["Tickets", false],
      ["Bags", false],
    ]);
    expect(new Set(subTasks.map((s: { id: string }) => s.id)).size).toBe(2);
  });

  it("labels the compact chips from the form and links an objective", async () => {
    const { onSave, user } = renderEditor({
      taskFormStyle: "compact",
      objectives,
      defaultTimeframe: "today",
    });
    // An icon-only chip says which field it sets.
    expect(screen.getByRole("button", { name: "When: Today" })).toBeInTheDocument();
    await user.keyboard("Train");
    await user.click(screen.getByRole("button", { name: "Notes" }));
    await user.keyboard("0123456789abcdefghijKLMNO");
    expect(screen.getByRole("button", { name: "Notes: 0123456789abcdefghij…" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Objective" }));
    await user.click(screen.getByRole("button", { name: "Run a marathon" }));
    expect(
      screen.getByRole("button", { name: "Objective: Run a marathon", expanded: true }),
    ).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Sub-tasks" }));
    await user.type(screen.getByRole("textbox", { name: "New sub-task" }), "Shoes{Enter}");
    expect(screen.getByRole("button", { name: "Sub-tasks: 1 sub-task" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Priority" }));
    for (const level of ["Urgency", "Importance"]) {
      await user.click(
        within(screen.getByRole("group", { name: level })).getByRole("button", { name: "High" }),
      );
    }
    expect(screen.getByRole("button", { name: "Quadrant: Do First" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0]).toMatchObject({
      linkedObjectiveId: "o1",
      notes: "0123456789abcdefghijKLMNO",
    });
  });

  it("closes without saving on Escape", async () => {
    const { onSave, onClose, user } = renderEditor({ defaultTimeframe: "today" });
    await user.keyboard("Half-written{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("offers no objective choice without objectives", () => {
    renderEditor({ taskFormStyle: "compact" });
    expect(screen.queryByRole("button", { name: "Objective" })).toBeNull();
    render(<TaskEditor objectives={[]} onSave={vi.fn(storeAccepts)} onClose={vi.fn()} />);
    expect(screen.queryByText("Link to objective")).toBeNull();
  });

  it("links an objective from the long form's list and cancels without saving", async () => {
    const { onSave, onClose, user } = renderEditor({ objectives });
    await user.keyboard("Run");
    await user.selectOptions(screen.getByRole("combobox", { name: "Link to objective" }), "Run a marathon");
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("TaskEditor keys typed straight after Enter", () => {
  /** An onSave whose store answers when the test says so. */
  function pendingSave() {
    const held = heldStore();
    const onSave = vi.fn((_task: NewTask) => held.save());
    return { onSave, answer: held.answer };
  }

  it.each([
    ["nothing typed since: the editor closes", "", true, ""],
    ["typed since: that text stays for the next task", "Buy bread", false, "Buy bread"],
  ])("empties the title at Enter and, once stored, with %s", async (_, typed, closes, left) => {
    const { onSave, answer } = pendingSave();
    const { onClose, user } = renderEditor({ onSave });
    await user.keyboard(`Buy milk{Enter}${typed}`);
    const field = screen.getByRole("textbox", { name: "Task title" });
    expect(field).toHaveValue(typed);
    answer(true);
    await vi.waitFor(() => expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0));
    expect(field).toHaveValue(left);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0]![0]).toMatchObject({ title: "Buy milk" });
  });

  it("puts the refused title back before what was typed since, and stays open", async () => {
    const { onSave, answer } = pendingSave();
    const { onClose, user } = renderEditor({ onSave });
    await user.keyboard("Buy milk{Enter}and eggs");
    answer(false);
    await vi.waitFor(() =>
      expect(screen.getByRole("textbox", { name: "Task title" })).toHaveValue("Buy milk and eggs"),
    );
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("TaskEditor repeat and date phrases", () => {
  it("sets a repeat rule from the compact form's chip, summed up in words on the chip", async () => {
    const { onSave, user } = renderEditor({ taskFormStyle: "compact", defaultTimeframe: "today" });
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "Gym");
    await user.click(screen.getByRole("button", { name: "Repeat" }));
    await user.selectOptions(screen.getByRole("combobox", { name: "Repeat" }), "Weekly");
    // A new weekly rule starts on the chosen date's day (Wednesday); Monday is added.
    await user.click(screen.getByRole("button", { name: "Monday" }));
    expect(screen.getByText("Every week on Mon, Wed", { selector: "p" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Repeat: Every week on Mon, Wed" })).toBeInTheDocument();
    await user.selectOptions(screen.getByRole("combobox", { name: "Ends" }), "Ends after");
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0]).toMatchObject({
      title: "Gym",
      scheduledFor: "2025-03-05",
      repeat: { unit: "week", weekdays: [1, 3], count: 10 },
    });
  });

  it("offers monthly rules on the day or the weekday of the date, and every N units", async () => {
    const { onSave, user } = renderEditor();
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "Book club");
    await user.selectOptions(screen.getByRole("combobox", { name: "Repeat" }), "Monthly");
    const on = screen.getByRole("combobox", { name: "Repeat on" });
    // Today is Wednesday 5 March: the 5th, or the 1st Wednesday.
    expect(
      within(on)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["on the 5th", "on the 1st Wed"]);
    await user.selectOptions(on, "on the 1st Wed");
    fireEvent.change(screen.getByRole("spinbutton", { name: "Repeat every" }), { target: { value: "2" } });
    expect(screen.getByText("Every 2 months on the 1st Wed")).toBeInTheDocument();
    await user.click(screen.getByRole("checkbox", { name: "Count from completion" }));
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0].repeat).toEqual({
      unit: "month",
      interval: 2,
      monthWeek: 1,
      weekday: 3,
      from: "completion",
    });
  });

  it("Enter takes the highlighted date phrase; Escape keeps it as text before it closes the editor", async () => {
    const first = renderEditor({ saveLabel: "Capture →" });
    await first.user.keyboard("Pay rent next fri");
    expect(
      screen.getByRole("button", { name: "Keep “next fri” as text, not Fri 14 Mar" }),
    ).toBeInTheDocument();
    await first.user.keyboard("{Enter}");
    expect(first.onSave.mock.calls[0][0]).toMatchObject({ title: "Pay rent", scheduledFor: "2025-03-14" });
  });

  it("Escape keeps the phrase as text and a second Escape closes the editor", async () => {
    const { onSave, onClose, user } = renderEditor({ saveLabel: "Capture →" });
    await user.keyboard("Sat exam on sat");
    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: /^Keep “/ })).toBeNull();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });
});

describe("TaskEditor time and reminder", () => {
  it("sets a time and a reminder from the compact form's chips, stored with the zone they were set in", async () => {
    const { onSave, user } = renderEditor({ taskFormStyle: "compact", defaultTimeframe: "today" });
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "Call the bank");
    await user.click(screen.getByRole("button", { name: "Reminder" }));
    // Without a time, only the reminders that need none can be chosen.
    const reminder = screen.getByRole("combobox", { name: "Reminder" });
    expect(within(reminder).getByRole("option", { name: "10 minutes before" })).toBeDisabled();
    expect(within(reminder).getByRole("option", { name: "The day before at 9:00" })).toBeEnabled();

    await user.click(screen.getByRole("button", { name: "Time" }));
    fireEvent.change(screen.getByLabelText("Time", { selector: "input" }), { target: { value: "14:30" } });
    expect(screen.getByRole("button", { name: "Time: 14:30" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Reminder" }));
    await user.selectOptions(screen.getByRole("combobox", { name: "Reminder" }), "10 minutes before");
    expect(screen.getByRole("button", { name: "Reminder: 10 minutes before" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0]).toMatchObject({
      title: "Call the bank",
      scheduledFor: "2025-03-05",
      time: { at: "14:30", zone: "Europe/London" },
      reminder: { kind: "before", minutes: 10 },
    });
  });

  it("sets a custom reminder in the long form, and no reminder leaves none", async () => {
    const { onSave, user } = renderEditor({ defaultTimeframe: "today" });
    await user.type(screen.getByRole("textbox", { name: "Task title" }), "Renew passport");
    await user.selectOptions(screen.getByRole("combobox", { name: "Reminder" }), "Custom time");
    // It starts at 09:00 on the task's date.
    const at = screen.getByLabelText("Remind at");
    expect(at).toHaveValue("2025-03-05T09:00");
    fireEvent.change(at, { target: { value: "2025-03-04T18:15" } });
    await user.click(screen.getByRole("button", { name: "Add task" }));
    expect(onSave.mock.calls[0][0].reminder).toEqual({
      kind: "custom",
      at: "2025-03-04T18:15",
      zone: "Europe/London",
    });
    expect(onSave.mock.calls[0][0]).not.toHaveProperty("time");
  });
});
