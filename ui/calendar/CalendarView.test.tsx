import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Objective, Task, Thought, WeeklyChart } from "../../core/types";
import { CalendarView, type CalendarViewProps } from "./CalendarView";

const task = (id: string, scheduledFor: string | undefined, fields: Partial<Task> = {}): Task => ({
  id,
  title: id,
  status: "todo",
  done: false,
  scheduledFor,
  createdAt: "2025-01-01T00:00:00.000Z",
  ...fields,
});
const thought = (id: string, createdAt: string): Thought => ({ id, body: id, createdAt });
const chart = (weekStart: string, fields: Partial<WeeklyChart> = {}): WeeklyChart => ({
  weekStart,
  weekNumber: 9,
  theme: "",
  intentions: ["", "", ""],
  ...fields,
});

const okr: Objective = {
  id: "okr",
  title: "Grow #reach",
  type: "okr",
  startDate: "2025-01-10",
  endDate: "2025-03-20",
  keyResults: [{ text: "More readers", target: "1k" }, { text: "Weekly post" }],
};

function show(at: Date, props: Partial<CalendarViewProps> = {}) {
  vi.setSystemTime(at);
  const onNavigateToObjectives = vi.fn();
  render(
    <CalendarView
      tasks={[]}
      objectives={[]}
      vantresses={[]}
      thoughts={[]}
      onNavigateToObjectives={onNavigateToObjectives}
      {...props}
    />,
  );
  return { onNavigateToObjectives };
}

const label = () => screen.getByTestId("period-label").textContent;
const press = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));
const weekRows = () =>
  screen
    .getAllByRole("button", { name: /^W\d+/, expanded: false })
    .concat(screen.queryAllByRole("button", { name: /^W\d+/, expanded: true }));

// Only Date is faked: the motion library keeps its real frame timers.
beforeEach(() => vi.useFakeTimers({ toFake: ["Date"] }));
afterEach(() => vi.useRealTimers());

describe("month mode", { timeout: 20_000 }, () => {
  it("opens on the current month and steps a month at a time, cutting the day", () => {
    show(new Date(2025, 0, 31, 9));
    expect(screen.getByRole("button", { name: "Month" })).toHaveAttribute("aria-pressed", "true");
    expect(label()).toBe("January 2025");
    press("Next");
    expect(label()).toBe("February 2025");
    press("Next");
    expect(label()).toBe("March 2025");
    expect(weekRows()).toHaveLength(6);
    press("Today");
    expect(label()).toBe("January 2025");
  });

  it("has four rows for February 2026", () => {
    show(new Date(2026, 1, 14, 9));
    expect(weekRows().map((row) => row.textContent?.match(/^W\d+/)?.[0])).toEqual(["W6", "W7", "W8", "W9"]);
  });

  it("summarises each week and opens it into its plan and contents", () => {
    show(new Date(2025, 2, 5, 9), {
      tasks: [
        task("Write draft", "2025-03-04"),
        task("Urgent fix", "2025-03-08", { urgency: "high", importance: "high" }),
        task("Finished", "2025-03-04", { status: "done", done: true }),
        task("Someday idea", "someday"),
        task("Next week", "2025-03-10"),
      ],
      thoughts: [
        thought("Idea one", "2025-03-02T08:00:00.000Z"),
        thought("Idea two", "2025-03-08T20:00:00.000Z"),
      ],
      vantresses: [
        chart("2025-03-02", { theme: "Focus", intentions: ["Calm", "", ""], review: "Good\nweek" }),
        chart("2025-03-23"),
      ],
      objectives: [okr],
    });
    const rows = weekRows();
    const current = rows.find((row) => row.textContent?.startsWith("W10"))!;
    expect(current).toHaveTextContent("Focus");
    expect(current).toHaveTextContent("2 tasks");
    expect(current).toHaveTextContent("2 thoughts");
    expect(within(current).getByRole("img", { name: "Weekly plan" })).toBeInTheDocument();
    expect(current.closest("li")).toHaveAttribute("aria-current", "date");

    fireEvent.click(current);
    expect(current).toHaveAttribute("aria-expanded", "true");
    const body = document.getElementById(current.getAttribute("aria-controls")!)!;
    const sections = within(body)
      .getAllByRole("heading")
      .map((heading) => heading.textContent);
    expect(sections).toEqual(["Intentions", "Objectives", "Tasks", "Thoughts", "Review"]);
    const tasks = within(within(body).getByRole("region", { name: "Tasks" })).getAllByRole("listitem");
    expect(tasks.map((item) => item.textContent)).toEqual(["Urgent fix", "Write draft"]);
    expect(screen.queryByText("Someday idea")).toBeNull();

    // A stored chart with nothing in it is no plan.
    const empty = rows.find((row) => row.textContent?.startsWith("W13"))!;
    expect(within(empty).queryByRole("img", { name: "Weekly plan" })).toBeNull();
    fireEvent.click(empty);
    expect(screen.getByText("Nothing captured for this week.")).toBeInTheDocument();
  });

  it("counts one task in the singular", () => {
    show(new Date(2025, 2, 5, 9), { tasks: [task("Only", "2025-03-12")] });
    expect(weekRows().find((row) => row.textContent?.startsWith("W11"))).toHaveTextContent(/1 task(?!s)/);
  });
});

describe("week mode", { timeout: 20_000 }, () => {
  it("shows the week's label, plan card and day cards, thoughts by their UTC date", () => {
    show(new Date(2025, 2, 5, 9), {
      tasks: [
        task("Write", "2025-03-03"),
        task("Done one", "2025-03-03", { status: "done", done: true }),
        task("Later", "someday"),
      ],
      thoughts: [thought("Early Monday two hours east", "2025-03-02T23:00:00.000Z")],
      objectives: [okr, { ...okr, id: "no-end", title: "Open ended", endDate: undefined }],
    });
    press("Week");
    expect(label()).toBe("Week 10 · 2 Mar – 8 Mar 2025");
    const plan = screen.getByRole("region", { name: "Week plan" });
    expect(
      within(plan).getByText("No theme set for this week yet — set one in Weekly Chart."),
    ).toBeInTheDocument();
    expect(
      within(plan)
        .getAllByRole("button")
        .map((chip) => chip.textContent),
    ).toEqual(["Grow #reach"]);

    const sunday = screen.getByRole("listitem", { name: "Sun 2" });
    expect(sunday).toHaveTextContent("Early Monday two hours east");
    const monday = screen.getByRole("listitem", { name: "Mon 3" });
    expect(monday).toHaveTextContent("Write");
    expect(monday).toHaveTextContent("1 done");
    expect(monday).not.toHaveTextContent("Nothing captured");
    expect(screen.getByRole("listitem", { name: "Wed 5" })).toHaveAttribute("aria-current", "date");
    expect(screen.getByRole("listitem", { name: "Wed 5" })).toHaveTextContent("Nothing captured");
    expect(screen.queryByText("Later")).toBeNull();

    press("Previous");
    expect(label()).toBe("Week 9 · 23 Feb – 1 Mar 2025");
  });

  it("shows the days ahead on which open repeating tasks fall again, in the week and the month", () => {
    show(new Date(2025, 2, 5, 9), {
      tasks: [
        task("Gym", "2025-03-03", { repeat: { unit: "week", weekdays: [1, 4] } }),
        task("Old series", "2025-03-03", { status: "done", done: true, repeat: { unit: "day" } }),
        task("After completion", "2025-03-03", { repeat: { unit: "day", from: "completion" } }),
      ],
    });
    press("Week");
    const repeatsOn = (day: string) =>
      within(screen.getByRole("listitem", { name: day }))
        .queryAllByRole("list", { name: "Repeats" })
        .map((list) => list.textContent);
    expect(repeatsOn("Mon 3")).toEqual([]);
    expect(repeatsOn("Thu 6")).toEqual(["Gym"]);
    expect(repeatsOn("Fri 7")).toEqual([]);
    expect(screen.getByRole("listitem", { name: "Thu 6" })).not.toHaveTextContent("Nothing captured");

    press("Month");
    press(/^W11/);
    const repeats = screen.getByRole("region", { name: "Repeats" });
    expect(
      within(repeats)
        .getAllByRole("listitem")
        .map((line) => line.textContent),
    ).toEqual(["Gym · Mon 10 Mar", "Gym · Thu 13 Mar"]);
  });
});

describe("timeline mode", { timeout: 20_000 }, () => {
  it("draws the window's months and one bar per objective, snapped to weeks", () => {
    show(new Date(2025, 2, 5, 9), {
      objectives: [okr, { ...okr, id: "start-only", title: "Start only", endDate: undefined }],
    });
    press("Timeline");
    expect(label()).toBe("Mar 2025 – Aug 2025");
    const months = within(screen.getByRole("group", { name: "Months" })).getAllByRole("button");
    expect(months.map((cell) => cell.textContent)).toEqual(["Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug"]);
    const bar = screen.getByRole("button", { name: "Grow #reach" });
    expect(bar).toHaveStyle({ left: "2px", width: "172px", top: "10px", height: "24px" });
    expect(screen.queryByRole("button", { name: "Start only" })).toBeNull();
    expect(screen.queryByText("Add date ranges to objectives to see them on the timeline.")).toBeNull();
    expect(screen.getByTestId("today-line")).toBeInTheDocument();

    fireEvent.click(months[0]);
    expect(screen.getByRole("button", { name: "Month" })).toHaveAttribute("aria-pressed", "true");
    expect(label()).toBe("February 2025");
  });

  it("points to Objectives when no objective has a bar in the window", () => {
    const { onNavigateToObjectives } = show(new Date(2025, 2, 5, 9), {
      objectives: [{ ...okr, startDate: "2024-01-01", endDate: "2024-12-31" }],
    });
    press("Timeline");
    expect(
      screen.getByText("Add date ranges to objectives to see them on the timeline."),
    ).toBeInTheDocument();
    expect(screen.getByText("No objectives with date ranges in this window.")).toBeInTheDocument();
    press("Go to Objectives →");
    expect(onNavigateToObjectives).toHaveBeenCalledTimes(1);
  });
});

describe("objective detail", { timeout: 20_000 }, () => {
  it("opens from a bar, survives a mode change and closes with its button", async () => {
    show(new Date(2025, 2, 5, 9), {
      objectives: [okr],
      tasks: [
        task("Draft post", "2025-03-04", { linkedObjectiveId: "okr" }),
        task("Pick topic", undefined, { linkedObjectiveId: "okr", status: "done", done: true }),
      ],
    });
    press("Timeline");
    press("Grow #reach");
    const panel = screen.getByRole("complementary", { name: "Grow #reach" });
    expect(panel).toHaveTextContent("10 Jan – 20 Mar 2025");
    expect(panel).toHaveTextContent("OKR");
    expect(panel).toHaveTextContent("1/2 tasks");
    const results = within(within(panel).getByRole("region", { name: "Key Results" })).getAllByRole(
      "listitem",
    );
    expect(results.map((item) => item.textContent)).toEqual(["◈More readersTarget: 1k", "◈Weekly post"]);
    expect(
      within(within(panel).getByRole("region", { name: "Tasks" }))
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["Draft post", "Done: Pick topic"]);

    press("Month");
    expect(screen.getByRole("complementary", { name: "Grow #reach" })).toBeInTheDocument();
    press("Close details of Grow #reach");
    await waitFor(() => expect(screen.queryByRole("complementary")).toBeNull());
  });

  it.each([
    [
      {
        id: "p",
        title: "Ship",
        type: "project",
        milestones: [
          { text: "Beta", done: true },
          { text: "Launch", done: false },
        ],
      },
      ["Milestones 1/2"],
      "Beta",
    ],
    [
      {
        id: "h",
        title: "Run",
        type: "habit",
        habit: { frequency: "custom", timesPerWeek: 3, definition: "5 km" },
      },
      [],
      "3× per week· 5 km",
    ],
    [{ id: "e", title: "Empty", type: "okr" }, [], "No tasks or details added yet."],
  ] as const)("shows the details of its type: %o", async (objective, headings, text) => {
    show(new Date(2025, 2, 5, 9), {
      objectives: [{ ...objective, startDate: "2025-03-01", endDate: "2025-03-31" } as Objective],
    });
    press("Week");
    press(objective.title);
    const panel = screen.getByRole("complementary", { name: objective.title });
    expect(
      within(panel)
        .queryAllByRole("heading", { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(headings);
    expect(panel).toHaveTextContent(text);
  });
});
