import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { Thought, WeeklyChart } from "../../core/types";
import {
  buildWeeklyChart,
  loadFields,
  previousWeekLabel,
  previousWeeks,
  reviewSection,
  storedIntentions,
  thoughtsOfWeek,
  weekStrip,
} from "./weeklyRules";

// Local wall-clock moments: the runner sets TZ, so these read the same in every zone.
const at = (year: number, month: number, day: number, hour = 10, minute = 0) =>
  new Date(year, month - 1, day, hour, minute);

const chart = (weekStart: string, fields: Partial<WeeklyChart> = {}): WeeklyChart => ({
  weekStart,
  weekNumber: 10,
  theme: "",
  intentions: ["", "", ""],
  ...fields,
});

afterEach(() => resetClock());

describe("the saved record", () => {
  it("trims every field, keeps the first three rows and drops later blank rows", () => {
    setClock(at(2025, 3, 5, 9)); // Wednesday
    const record = buildWeeklyChart({
      theme: "  Deep focus ",
      intentions: [" a ", "", "  ", "   ", "e ", ""],
      review: " \n ",
    });
    expect(record).toEqual({
      weekStart: "2025-03-02",
      weekNumber: 10,
      theme: "Deep focus",
      intentions: ["a", "", "", "e"],
    });
    expect("review" in record).toBe(false);
  });

  it.each([
    [
      ["", "", ""],
      ["", "", ""],
    ],
    [
      ["", "b"],
      ["", "b"],
    ],
    [
      ["a", "", "", "", "e"],
      ["a", "", "", "e"],
    ],
    [
      ["x", "y", "z", "  ", " w "],
      ["x", "y", "z", "w"],
    ],
  ])("intentions %j are stored as %j", (typed, stored) => {
    expect(storedIntentions(typed)).toEqual(stored);
  });

  it("stamps the ISO week of the save day: a Sunday carries the week that ends that day", () => {
    const fields = { theme: "t", intentions: ["", "", ""], review: " keep me " };
    expect(buildWeeklyChart(fields, at(2025, 3, 2, 23, 59))).toMatchObject({
      weekStart: "2025-03-02",
      weekNumber: 9,
      review: "keep me",
    });
    expect(buildWeeklyChart(fields, at(2025, 3, 3, 0, 1))).toMatchObject({
      weekStart: "2025-03-02",
      weekNumber: 10,
    });
    // Across the ISO year boundary.
    expect(buildWeeklyChart(fields, at(2024, 12, 31))).toMatchObject({
      weekStart: "2024-12-29",
      weekNumber: 1,
    });
  });

  it("writes a fresh record: keys an older record held beyond the five written end, a cleared review too", () => {
    const record = buildWeeklyChart(
      { theme: " Focus ", intentions: ["", "", ""], review: "  " },
      at(2025, 3, 4),
    );
    expect(record).toEqual({
      weekStart: "2025-03-02",
      weekNumber: 10,
      theme: "Focus",
      intentions: ["", "", ""],
    });
  });
});

describe("loading", () => {
  it("gives an empty theme and three empty rows without a record or with an empty list", () => {
    expect(loadFields(undefined)).toEqual({ theme: "", intentions: ["", "", ""], review: "" });
    expect(loadFields(chart("2025-03-02", { theme: "T", intentions: [] }))).toEqual({
      theme: "T",
      intentions: ["", "", ""],
      review: "",
    });
  });

  it("keeps every stored row, including more than three", () => {
    const record = chart("2025-03-02", { intentions: ["a", "", "", "d", "e"], review: "r" });
    expect(loadFields(record)).toEqual({ theme: "", intentions: ["a", "", "", "d", "e"], review: "r" });
  });
});

describe("review section", () => {
  const withTheme = chart("2025-03-02", { theme: "Focus" });
  const withReview = chart("2025-03-02", { theme: "Focus", review: "Went well" });
  // 2025-03-02 is a Sunday.
  it.each([
    ["Sunday, no record", undefined, at(2025, 3, 2), "editable"],
    ["Sunday, empty stored theme", chart("2025-03-02"), at(2025, 3, 2), "editable"],
    ["Sunday, stored theme", withTheme, at(2025, 3, 2), "none"],
    ["Monday, no theme", undefined, at(2025, 3, 3, 23), "editable"],
    ["Monday, stored theme and review", withReview, at(2025, 3, 3), "none"],
    ["Tuesday, stored review", withReview, at(2025, 3, 4), "last-week"],
    ["Tuesday, no review, no theme", chart("2025-03-02"), at(2025, 3, 4), "none"],
    ["Wednesday, stored review", withReview, at(2025, 3, 5, 20), "last-week"],
    ["Thursday 17:59, stored review", withReview, at(2025, 3, 6, 17, 59), "none"],
    ["Thursday 17:59, nothing stored", undefined, at(2025, 3, 6, 17, 59), "none"],
    ["Thursday 18:00, nothing stored", undefined, at(2025, 3, 6, 18, 0), "preview"],
    ["Thursday 18:00, stored review", withReview, at(2025, 3, 6, 18, 0), "last-week"],
    ["Friday, stored theme", withTheme, at(2025, 3, 7, 8), "editable"],
    ["Saturday, stored review", withReview, at(2025, 3, 8, 23, 59), "editable"],
  ] as const)("%s → %s", (_name, stored, moment, expected) => {
    expect(reviewSection(stored, moment)).toBe(expected);
  });
});

describe("week lists", () => {
  it("places thoughts by the local day they were captured on", () => {
    const thought = (id: string, captured: Date): Thought => ({
      id,
      body: id,
      createdAt: captured.toISOString(),
    });
    const thoughts = [
      thought("late-saturday", at(2025, 3, 1, 23, 59)),
      thought("sunday", at(2025, 3, 2, 0, 0)),
      thought("saturday", at(2025, 3, 8, 23, 59)),
      thought("next-sunday", at(2025, 3, 9, 0, 0)),
    ];
    expect(thoughtsOfWeek(thoughts, "2025-03-02").map((t) => t.id)).toEqual(["sunday", "saturday"]);
    expect(thoughtsOfWeek(thoughts, "2025-02-23").map((t) => t.id)).toEqual(["late-saturday"]);
  });

  it("lists other weeks newest first with their labels", () => {
    const list = [
      chart("2025-02-16", { weekNumber: 8 }),
      chart("2025-03-02"),
      chart("2025-02-23", { weekNumber: 9 }),
      chart("2024-12-29", { weekNumber: 1 }),
    ];
    const previous = previousWeeks(list, "2025-03-02");
    expect(previous.map(previousWeekLabel)).toEqual([
      "W9 · 23 Feb – 1 Mar",
      "W8 · 16 Feb – 22 Feb",
      "W1 · 29 Dec – 4 Jan",
    ]);
    expect(list.map((c) => c.weekStart)).toEqual(["2025-02-16", "2025-03-02", "2025-02-23", "2024-12-29"]);
  });

  it("builds the strip of the current week around today", () => {
    const strip = weekStrip(at(2025, 3, 4));
    expect(strip.map((d) => `${d.name} ${d.dayOfMonth} ${d.when}`)).toEqual([
      "Sun 2 past",
      "Mon 3 past",
      "Tue 4 today",
      "Wed 5 future",
      "Thu 6 future",
      "Fri 7 future",
      "Sat 8 future",
    ]);
  });
});
