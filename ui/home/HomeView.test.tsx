import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MotionGlobalConfig } from "motion/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import { defaultState } from "../../core/state";
import type { AppState, Task, Thought, WeeklyChart } from "../../core/types";
import { HomeView, type HomeViewProps } from "./HomeView";
import { InlineTaskCapture } from "./InlineTaskCapture";
import { quoteOfTheDay } from "./quotes";
import { heldStore, storeAccepts } from "../../tests/fixtures/storeAnswers";

// jsdom rendering of the whole view is slow on a busy machine; this is not a speed check.
vi.setConfig({ testTimeout: 20_000 });

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
afterAll(() => {
  MotionGlobalConfig.skipAnimations = false;
});
// Wednesday 5 March 2025, 09:00 local time.
beforeEach(() => setClock(new Date(2025, 2, 5, 9, 0)));
afterEach(resetClock);

function task(id: string, fields: Partial<Task> = {}): Task {
  return { id, title: id, status: "todo", done: false, createdAt: "2025-03-01T10:00:00.000Z", ...fields };
}

const tasks: Task[] = [
  task("Pay rent", { scheduledFor: "2025-03-04" }),
  task("Old someday", { scheduledFor: "someday" }),
  task("Sort receipts"),
  task("Finished inbox", { status: "done", done: true }),
  task("Write report", { scheduledFor: "2025-03-05" }),
  task("Book flights", { scheduledFor: "2025-03-05", status: "done", done: true }),
  task("Call bank", { scheduledFor: "2025-03-05", status: "done", done: true }),
  task("Water plants", { scheduledFor: "2025-03-06" }),
  task("Next week", { scheduledFor: "2025-03-12" }),
];

function documentWith(fields: Partial<AppState> = {}): AppState {
  return {
    ...defaultState,
    onboarding: { name: "Ada", pace: "full" },
    tasks,
    thoughtsEnabled: true,
    ...fields,
  };
}

function renderHome(overrides: Partial<HomeViewProps> = {}) {
  const props: HomeViewProps = {
    state: documentWith(),
    currentVantress: undefined,
    onNavigate: vi.fn(),
    onAddTask: vi.fn(storeAccepts),
    onToggleTask: vi.fn(storeAccepts),
    onToggleSubTask: vi.fn(storeAccepts),
    onDeleteTask: vi.fn(storeAccepts),
    onEditTask: vi.fn(storeAccepts),
    onAddThought: vi.fn(storeAccepts),
    deepWorkEnabled: false,
    taskFormStyle: "longform",
    gtdEnabled: true,
    eisenhowerEnabled: true,
    kanbanEnabled: true,
    quotesEnabled: true,
    ...overrides,
  };
  const view = render(<HomeView {...props} />);
  return {
    ...view,
    props,
    rerenderWith: (next: Partial<HomeViewProps>) => view.rerender(<HomeView {...props} {...next} />),
  };
}

const section = (name: string) => screen.getByRole("region", { name });

/** The titles of the task items in a section, in order. */
function titlesIn(name: string): string[] {
  return within(section(name))
    .queryAllByRole("button", { name: /^Status of / })
    .map((button) => (button.getAttribute("aria-label") ?? "").replace(/^Status of (.*): .*$/, "$1"));
}

const headerOf = (name: string) => within(section(name)).getAllByRole("button")[0];

describe("HomeView sections", () => {
  it("puts each task in Overdue, Inbox, Today or Tomorrow with the counts and the ring", async () => {
    const user = userEvent.setup();
    renderHome();
    expect(titlesIn("Overdue")).toEqual(["Pay rent"]);
    expect(titlesIn("Inbox")).toEqual(["Sort receipts"]);
    expect(titlesIn("Today")).toEqual(["Write report"]);
    expect(headerOf("Overdue")).toHaveTextContent(/Overdue\s*1/);
    expect(headerOf("Today")).toHaveTextContent(/Today\s*1/);
    expect(within(section("Today")).getByRole("img", { name: "2 of 3 done" })).toHaveAttribute(
      "title",
      "2 of 3 done",
    );

    // Tomorrow starts closed.
    expect(headerOf("Tomorrow")).toHaveAttribute("aria-expanded", "false");
    expect(headerOf("Tomorrow")).toHaveTextContent(/Tomorrow\s*1/);
    await user.click(headerOf("Tomorrow"));
    expect(titlesIn("Tomorrow")).toEqual(["Water plants"]);
    expect(screen.queryByText("Old someday")).not.toBeInTheDocument();
    expect(screen.queryByText("Next week")).not.toBeInTheDocument();
  });

  it("drops the Overdue card once its task is done and draws no ring with nothing due today", () => {
    const { rerenderWith } = renderHome();
    rerenderWith({
      state: documentWith({
        tasks: [task("Pay rent", { scheduledFor: "2025-03-04", status: "done", done: true })],
      }),
    });
    expect(screen.queryByRole("region", { name: "Overdue" })).not.toBeInTheDocument();
    expect(within(section("Today")).queryByRole("img")).not.toBeInTheDocument();
    expect(within(section("Today")).getByText("Nothing scheduled for today yet.")).toBeInTheDocument();
    expect(within(section("Inbox")).getByText("Inbox is clear.")).toBeInTheDocument();
  });

  it("draws a section of 40 tasks whole, in quadrant order", () => {
    const inbox = Array.from({ length: 40 }, (_, index) =>
      task(`Idea ${index + 1}`, index === 39 ? { urgency: "high", importance: "high" } : {}),
    );
    renderHome({ state: documentWith({ tasks: inbox }) });
    const titles = titlesIn("Inbox");
    expect(titles).toHaveLength(40);
    expect(titles[0]).toBe("Idea 40");
  });

  it("with the Inbox off shows no Inbox card and no undated task", () => {
    renderHome({ gtdEnabled: false });
    expect(screen.queryByRole("region", { name: "Inbox" })).not.toBeInTheDocument();
    expect(screen.queryByText("Sort receipts")).not.toBeInTheDocument();
  });

  it("adds from Add to today and closes the editor; Cancel adds nothing", async () => {
    const user = userEvent.setup();
    const { props } = renderHome();
    const today = section("Today");
    await user.click(within(today).getByRole("button", { name: "Add to today" }));
    await user.click(within(today).getByRole("button", { name: "Cancel" }));
    expect(within(today).getByRole("button", { name: "Add to today" })).toHaveFocus();

    await user.click(within(today).getByRole("button", { name: "Add to today" }));
    await user.type(within(today).getByRole("textbox", { name: "Task title" }), "Buy milk #errands");
    await user.click(within(today).getByRole("button", { name: "Add task" }));
    expect(props.onAddTask).toHaveBeenCalledOnce();
    expect(props.onAddTask).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Buy milk #errands", scheduledFor: "2025-03-05", tags: ["errands"] }),
    );
    expect(within(today).queryByRole("textbox", { name: "Task title" })).not.toBeInTheDocument();
    expect(within(today).getByRole("button", { name: "Add to today" })).toHaveFocus();
  });

  it("moves every list to the new day when the window regains focus after midnight", async () => {
    renderHome();
    expect(screen.getByText("Wednesday 5 March")).toBeInTheDocument();
    setClock(new Date(2025, 2, 6, 0, 5));
    act(() => {
      fireEvent.focus(window);
    });
    expect(screen.getByText("Thursday 6 March")).toBeInTheDocument();
    expect(titlesIn("Overdue")).toEqual(["Pay rent", "Write report"]);
    // The card that leaves Today fades out before it is gone.
    await waitFor(() => expect(titlesIn("Today")).toEqual(["Water plants"]));
  });
});

describe("HomeView header", () => {
  it("greets by the clock and shows the Thursday evening line", () => {
    setClock(new Date(2025, 2, 6, 18, 0));
    renderHome();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Week's almost done, Ada.");
    expect(screen.getByText(/^Your weekly review opens tomorrow/)).toBeInTheDocument();
  });

  it("shows the quote of the day only while quotes are on", () => {
    const quote = quoteOfTheDay();
    const { rerenderWith } = renderHome();
    expect(screen.getByText(`“${quote.body}” — ${quote.author}`)).toBeInTheDocument();
    rerenderWith({ quotesEnabled: false });
    expect(screen.queryByText(quote.body, { exact: false })).not.toBeInTheDocument();
  });

  const chart = (intentions: string[], theme = ""): WeeklyChart => ({
    weekStart: "2025-03-02",
    weekNumber: 10,
    theme,
    intentions,
  });

  it("numbers only the filled intentions, or offers to set them", async () => {
    const user = userEvent.setup();
    const { rerenderWith, props } = renderHome({ currentVantress: chart(["", "Run twice", ""], "Focus") });
    expect(screen.getByText("Focus")).toBeInTheDocument();
    const item = screen.getByText("Run twice").closest("li") as HTMLElement;
    expect(item).toHaveTextContent(/^1\s*Run twice$/);
    expect(screen.queryByRole("button", { name: "Set this week's intentions →" })).not.toBeInTheDocument();

    rerenderWith({ currentVantress: chart(["", " ", ""]) });
    await user.click(screen.getByRole("button", { name: "Set this week's intentions →" }));
    expect(props.onNavigate).toHaveBeenCalledWith("vantress");

    rerenderWith({
      currentVantress: chart(["Run twice"]),
      state: documentWith({ onboarding: { name: "Ada", pace: "quick" } }),
    });
    expect(screen.queryByText("Run twice")).not.toBeInTheDocument();
  });

  it("shows nothing without an onboarding record", () => {
    const { container } = renderHome({ state: documentWith({ onboarding: null }) });
    expect(container).toBeEmptyDOMElement();
  });
});

describe("HomeView Thoughts card", () => {
  const thoughts: Thought[] = [
    { id: "a", body: "Yesterday's idea", createdAt: "2025-03-04T12:00:00.000Z" },
    { id: "b", body: "Morning idea", createdAt: "2025-03-05T08:00:00.000Z" },
  ];

  it("lists today's thoughts and saves new ones through onAddThought", async () => {
    const user = userEvent.setup();
    const { props } = renderHome({ state: documentWith({ thoughts }) });
    const card = section("Thoughts");
    expect(within(card).getByText("Morning idea")).toBeInTheDocument();
    expect(within(card).queryByText("Yesterday's idea")).not.toBeInTheDocument();
    expect(within(card).getAllByRole("button")[0]).toHaveTextContent(/Thoughts\s*1/);
    await user.type(within(card).getByRole("textbox", { name: "New thought" }), "Call Sam{Enter}");
    expect(props.onAddThought).toHaveBeenCalledExactlyOnceWith({ body: "Call Sam" });
  });

  it("is left out while thoughts are off", () => {
    renderHome({ state: documentWith({ thoughts, thoughtsEnabled: false }) });
    expect(screen.queryByRole("region", { name: "Thoughts" })).not.toBeInTheDocument();
  });
});

describe("InlineTaskCapture", () => {
  it("saves an undated low/low task with its tags on Enter and keeps the focus", async () => {
    const user = userEvent.setup();
    const onSave = vi.fn(storeAccepts);
    render(<InlineTaskCapture onSave={onSave} />);
    const field = screen.getByPlaceholderText("Capture a thought, task, or idea...");
    await user.type(field, "   {Enter}");
    expect(onSave).not.toHaveBeenCalled();
    await user.type(field, "  Renew passport #admin #travel ");
    expect(screen.getByText("Enter to save")).toBeInTheDocument();
    // The Enter that ends an input-method composition only confirms the text.
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(onSave).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(onSave).toHaveBeenCalledExactlyOnceWith({
      title: "Renew passport #admin #travel",
      status: "todo",
      done: false,
      urgency: "low",
      importance: "low",
      tags: ["admin", "travel"],
    });
    expect(field).toHaveValue("");
    expect(field).toHaveFocus();
    await user.type(field, "draft{Escape}");
    expect(field).toHaveValue("");
    expect(field).not.toHaveFocus();
    await waitFor(() => expect(screen.queryByText("Enter to save")).not.toBeInTheDocument());
  });

  it.each([
    ["refused at once", false, "", "Buy stamps"],
    ["refused later, after more keys", false, "and envelopes", "Buy stamps and envelopes"],
    ["stored later, after more keys", true, "Call mum", "Call mum"],
  ])("empties the field as it takes the task; %s", async (_, stored, typedSince, shown) => {
    const user = userEvent.setup();
    const held = heldStore();
    render(<InlineTaskCapture onSave={held.save} />);
    const field = screen.getByRole("textbox", { name: "Capture to Inbox" });
    await user.type(field, "Buy stamps{Enter}");
    expect(field).toHaveValue("");
    if (typedSince) await user.type(field, typedSince);
    act(() => held.answer(stored));
    await waitFor(() => expect(field).toHaveValue(shown));
  });
});
