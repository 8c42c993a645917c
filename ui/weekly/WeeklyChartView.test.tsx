import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeState } from "../../core/normalize";
import type { Thought, WeeklyChart } from "../../core/types";
import { WeeklyChartView } from "./WeeklyChartView";
import { storeAccepts, storeRefuses } from "../../tests/fixtures/storeAnswers";
import type { StoreResult } from "../../core/storeTypes";

// Local wall-clock moments, read in whatever zone the runner uses. 2025-03-02 is a Sunday.
const at = (day: number, hour = 10, minute = 0) => new Date(2025, 2, day, hour, minute);

const chart = (weekStart: string, fields: Partial<WeeklyChart> = {}): WeeklyChart => ({
  weekStart,
  weekNumber: 10,
  theme: "",
  intentions: ["", "", ""],
  ...fields,
});

/** Stands in for the frame: stores each save the way the weekly chart save does and redraws. */
function Host({
  initial,
  thoughts = [],
  onSave,
}: {
  initial: WeeklyChart[];
  thoughts?: Thought[];
  onSave: (chart: WeeklyChart) => void;
}) {
  const [vantresses, setVantresses] = useState(initial);
  return (
    <WeeklyChartView
      vantresses={vantresses}
      thoughts={thoughts}
      onSave={(saved) => {
        onSave(saved);
        setVantresses((list) =>
          list.some((c) => c.weekStart === saved.weekStart)
            ? list.map((c) => (c.weekStart === saved.weekStart ? saved : c))
            : [...list, saved],
        );
        return storeAccepts();
      }}
    />
  );
}

function show(moment: Date, initial: WeeklyChart[] = [], thoughts: Thought[] = []) {
  vi.setSystemTime(moment);
  const onSave = vi.fn();
  const view = render(<Host initial={initial} thoughts={thoughts} onSave={onSave} />);
  return { onSave, ...view };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
/** Lets the store's answer to a save arrive: "Saved" shows once the save is stored. */
const answered = () => act(() => Promise.resolve());
const type = (element: HTMLElement, value: string) => fireEvent.change(element, { target: { value } });
const intentionInputs = () => screen.getAllByRole("textbox", { name: /^Intention \d$/ });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("loading and autosave", () => {
  it("opens an unplanned week empty, with placeholders, and saves nothing", () => {
    const { onSave } = show(at(4));
    expect(screen.getByRole("textbox", { name: "Week theme" })).toHaveValue("");
    expect(screen.getByRole("textbox", { name: "Week theme" })).toHaveAttribute(
      "placeholder",
      'e.g. "Deep focus", "Launch week", "Recovery"',
    );
    expect(intentionInputs().map((input) => input.getAttribute("placeholder"))).toEqual([
      "e.g. Stay present",
      "Lead with curiosity",
      "Move with energy",
    ]);
    advance(5_000);
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
  });

  it("loads the stored week without saving it", () => {
    const { onSave } = show(at(4), [
      chart("2025-02-23", { theme: "Old" }),
      chart("2025-03-02", { theme: "Calm", intentions: ["a", "", "", "d"], review: "r" }),
    ]);
    expect(screen.getByRole("textbox", { name: "Week theme" })).toHaveValue("Calm");
    expect(intentionInputs().map((input) => (input as HTMLInputElement).value)).toEqual(["a", "", "", "d"]);
    advance(5_000);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("saves once, trimmed, 600 ms after a burst of typing, then hides Saved after 1,500 ms", async () => {
    const { onSave } = show(at(4, 9));
    const theme = screen.getByRole("textbox", { name: "Week theme" });
    for (const text of [" ", "  D", "  De", "  Deep", "  Deep focus "]) {
      type(theme, text);
      advance(500);
    }
    expect(onSave).not.toHaveBeenCalled();
    advance(100);
    await answered();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave).toHaveBeenCalledWith({
      weekStart: "2025-03-02",
      weekNumber: 10,
      theme: "Deep focus",
      intentions: ["", "", ""],
    });
    expect(screen.getByText("Saved")).toBeInTheDocument();
    expect(theme).toHaveValue("  Deep focus ");
    advance(1_499);
    expect(screen.getByText("Saved")).toBeInTheDocument();
    advance(1);
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
  });

  it.each([
    ["at once", () => storeRefuses()],
    [
      "later",
      () => new Promise<StoreResult>((settle) => setTimeout(() => void storeRefuses().then(settle), 100)),
    ],
  ])("shows no Saved and keeps the text when the store refuses the save %s", async (_when, refuse) => {
    vi.setSystemTime(at(4, 9));
    const onSave = vi.fn(refuse);
    render(<WeeklyChartView vantresses={[]} thoughts={[]} onSave={onSave} />);
    const theme = screen.getByRole("textbox", { name: "Week theme" });
    type(theme, "Deep focus");
    advance(600);
    await act(() => Promise.resolve());
    advance(200);
    await act(() => Promise.resolve());
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
    expect(theme).toHaveValue("Deep focus");
  });

  it("hides Saved on the first save's timer even when a later save followed", async () => {
    show(at(4));
    const theme = screen.getByRole("textbox", { name: "Week theme" });
    type(theme, "a");
    advance(600); // first save at 600
    await answered();
    type(theme, "ab");
    advance(600); // second save at 1,200
    await answered();
    advance(899); // 2,099: the first hide timer is due at 2,100
    expect(screen.getByText("Saved")).toBeInTheDocument();
    advance(1);
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
  });

  it("stores a, blank, blank, e for five rows a, blank, blank, blank, e and keeps the rows on screen", () => {
    const { onSave } = show(at(4));
    fireEvent.click(screen.getByRole("button", { name: "+ Add intention" }));
    fireEvent.click(screen.getByRole("button", { name: "+ Add intention" }));
    const rows = intentionInputs();
    expect(rows).toHaveLength(5);
    expect(rows[3]).not.toHaveAttribute("placeholder");
    type(rows[0], "a ");
    type(rows[4], " e");
    advance(600);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0].intentions).toEqual(["a", "", "", "e"]);
    expect(intentionInputs()).toHaveLength(5);
  });

  it("offers no further row once there are eight", () => {
    show(at(4), [chart("2025-03-02", { intentions: ["1", "2", "3", "4", "5", "6", "7"] })]);
    fireEvent.click(screen.getByRole("button", { name: "+ Add intention" }));
    expect(intentionInputs()).toHaveLength(8);
    expect(screen.queryByRole("button", { name: "+ Add intention" })).not.toBeInTheDocument();
    // The new row holds the focus rather than the page, now that the button is gone.
    expect(screen.getByRole("textbox", { name: "Intention 8" })).toHaveFocus();
  });

  it("drops a save whose timer fires only after the week has ended, then loads the new week", () => {
    const { onSave } = show(at(8, 23), [chart("2025-03-02", { theme: "Old" })]);
    type(screen.getByRole("textbox", { name: "Week theme" }), "Old week");
    vi.setSystemTime(at(10, 9)); // the computer slept into Monday with the save still pending
    advance(600);
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.queryByText("Saved")).not.toBeInTheDocument();
    act(() => window.dispatchEvent(new Event("focus")));
    expect(screen.getByRole("textbox", { name: "Week theme" })).toHaveValue("");
  });

  it("saves a pending edit when the view is left before the 600 ms pass", () => {
    const { onSave, unmount } = show(at(4));
    type(screen.getByRole("textbox", { name: "Week theme" }), " Launch week ");
    advance(200);
    unmount();
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave.mock.calls[0][0]).toMatchObject({ theme: "Launch week" });
    advance(5_000);
    expect(onSave).toHaveBeenCalledTimes(1);
  });
});

describe("review section", () => {
  const reviewField = () => screen.queryByRole("textbox", { name: "Weekly Review" });
  const withReview = chart("2025-03-02", { theme: "Focus", review: "Shipped it.\nRested." });

  it.each([
    ["Sunday without a stored theme", at(2), [], "editable"],
    ["Sunday with a stored theme", at(2), [chart("2025-03-02", { theme: "Focus" })], "none"],
    ["Tuesday with a stored review", at(4), [withReview], "last-week"],
    ["Tuesday without a stored review", at(4), [chart("2025-03-02", { theme: "Focus" })], "none"],
    ["Thursday 17:59 with a stored review", at(6, 17, 59), [withReview], "none"],
    ["Thursday 18:00 without a review", at(6, 18, 0), [], "preview"],
    ["Thursday 18:00 with a stored review", at(6, 18, 0), [withReview], "last-week"],
    ["Friday with a stored theme", at(7), [withReview], "editable"],
  ] as const)("%s shows %s", (_name, moment, stored, expected) => {
    show(moment, [...stored]);
    const heading = screen.queryByRole("heading", { name: "Weekly Review" });
    const lastWeek = screen.queryByRole("heading", { name: "Last week's review" });
    const field = reviewField();
    if (expected === "editable") {
      expect(field).not.toHaveAttribute("readonly");
      expect(
        screen.getByText("What moved? What drained or flowed? One thing to carry forward."),
      ).toBeInTheDocument();
    } else if (expected === "preview") {
      expect(field).toHaveAttribute("readonly");
      expect(field).toHaveValue("");
      expect(screen.getByTestId("review-preview")).toHaveClass(
        "opacity-40",
        "pointer-events-none",
        "select-none",
      );
    } else {
      expect(field).toBeNull();
      expect(heading).toBeNull();
    }
    if (expected === "last-week") {
      expect(lastWeek!.parentElement).toHaveTextContent("Shipped it. Rested.");
    } else {
      expect(lastWeek).toBeNull();
    }
    if (expected === "editable" && stored.length > 0) expect(field).toHaveValue(stored[0]?.review);
  });

  it("on Sunday the editable review goes away 600 ms after a theme is typed", () => {
    const { onSave } = show(at(2));
    type(reviewField()!, "Last week was good ");
    type(screen.getByRole("textbox", { name: "Week theme" }), "Focus");
    advance(599);
    expect(reviewField()).toBeInTheDocument();
    advance(1);
    expect(onSave).toHaveBeenLastCalledWith({
      weekStart: "2025-03-02",
      weekNumber: 9,
      theme: "Focus",
      intentions: ["", "", ""],
      review: "Last week was good",
    });
    expect(reviewField()).toBeNull();
  });
});

describe("header, thoughts and previous weeks", () => {
  it("shows the ISO week of today: on a Sunday the week that ends that day", () => {
    show(at(2));
    expect(screen.getByText("W9")).toBeInTheDocument();
  });

  it("lists this week's thoughts and leaves the section out when none match", () => {
    show(
      at(4),
      [],
      [
        { id: "1", body: "Before", createdAt: "2025-03-01T23:59:59.999Z" },
        { id: "2", body: "Call Dana", createdAt: "2025-03-03T08:00:00.000Z", linkedObjectiveId: "x" },
      ],
    );
    const section = screen.getByRole("region", { name: "Thoughts from this week" });
    expect(
      within(section)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["Call Dana"]);
  });

  it("lists other weeks newest first and unfolds one review at a time", () => {
    show(at(4), [
      chart("2025-02-09", { weekNumber: 7, theme: "Rest", review: "Slept." }),
      chart("2025-03-02", { theme: "Now" }),
      chart("2025-02-23", {
        weekNumber: 9,
        intentions: ["", "Kind", "", "Brave"],
        review: "Moved.\nFlowed.",
      }),
      chart("2025-02-16", { weekNumber: 8, theme: "Plain" }),
    ]);
    const region = screen.getByRole("region", { name: "Previous weeks" });
    const cards = within(region).getAllByRole("listitem", { name: /^W\d/ });
    expect(cards.map((card) => within(card).getByText(/^W\d/).textContent)).toEqual([
      "W9 · 23 Feb – 1 Mar",
      "W8 · 16 Feb – 22 Feb",
      "W7 · 9 Feb – 15 Feb",
    ]);
    expect(
      within(cards[0])
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(["1. Kind", "2. Brave"]);
    expect(within(cards[1]).queryByRole("button", { name: /reviewed/ })).toBeNull();

    const pills = within(region).getAllByRole("button", { name: /reviewed/ });
    expect(pills).toHaveLength(2);
    fireEvent.click(pills[0]);
    expect(pills[0]).toHaveAttribute("aria-expanded", "true");
    expect(within(cards[0]).getByText(/Moved\./)).toBeInTheDocument();
    fireEvent.click(pills[1]);
    expect(pills[0]).toHaveAttribute("aria-expanded", "false");
    expect(within(cards[0]).queryByText(/Moved\./)).toBeNull();
    expect(within(cards[2]).getByText("Slept.")).toBeInTheDocument();
    fireEvent.click(pills[1]);
    expect(within(cards[2]).queryByText("Slept.")).toBeNull();
  });

  it("shows legacy records without a readable week start or number without failing", () => {
    const legacy = (stored: unknown) => normalizeState({ vantress: stored }).vantresses[0];
    show(at(4), [
      legacy({ theme: "No start" }),
      legacy({ weekStart: "someday", theme: "Odd start" }),
      chart("2025-02-23", { weekNumber: null as unknown as number, theme: "No number" }),
    ]);
    const region = screen.getByRole("region", { name: "Previous weeks" });
    expect(within(region).getAllByRole("listitem", { name: /Feb/ })).toHaveLength(1);
    expect(within(region).getByText("23 Feb – 1 Mar")).toBeInTheDocument();
    expect(region).not.toHaveTextContent(/NaN|undefined|null/);
  });
});
