import { describe, expect, it } from "vitest";
import {
  firstOccurrenceOnOrAfter,
  nextOccurrence,
  nextOccurrenceId,
  readRepeatRule,
  repeatSummary,
  upcomingOccurrences,
  type RepeatRule,
} from "./recurrence";

const MON = 1;
const TUE = 2;
const THU = 4;
const FRI = 5;

/** The dates a series takes when every occurrence is completed on its own day. */
function series(rule: RepeatRule, start: string, n: number): string[] {
  const dates = [start];
  let task: { scheduledFor?: string; repeat?: unknown } = { scheduledFor: start, repeat: rule };
  for (let i = 1; i < n; i++) {
    const next = nextOccurrence(task, task.scheduledFor as string);
    if (!next) break;
    dates.push(next.scheduledFor);
    task = { scheduledFor: next.scheduledFor, repeat: next.repeat };
  }
  return dates;
}

describe("a series completed on time keeps its dates", () => {
  it.each<[string, RepeatRule, string, string[]]>([
    [
      "every day across a month and year end",
      { unit: "day" },
      "2026-12-30",
      ["2026-12-30", "2026-12-31", "2027-01-01"],
    ],
    ["every 3 days", { unit: "day", interval: 3 }, "2024-02-26", ["2024-02-26", "2024-02-29", "2024-03-03"]],
    [
      "every weekday skips the weekend",
      { unit: "week", weekdays: [1, 2, 3, 4, 5] },
      "2026-12-17",
      ["2026-12-17", "2026-12-18", "2026-12-21", "2026-12-22"],
    ],
    [
      "every 2 weeks on Mon, Thu",
      { unit: "week", interval: 2, weekdays: [THU, MON] },
      "2026-12-14",
      ["2026-12-14", "2026-12-17", "2026-12-28", "2026-12-31", "2027-01-11"],
    ],
    [
      "every week on the base's day",
      { unit: "week" },
      "2026-03-05",
      ["2026-03-05", "2026-03-12", "2026-03-19"],
    ],
    [
      "the 31st falls on the 30th, 28th and 29th and comes back",
      { unit: "month", monthDay: 31 },
      "2024-01-31",
      ["2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"],
    ],
    [
      "the 31st in a year without 29 February",
      { unit: "month", monthDay: 31 },
      "2025-01-31",
      ["2025-01-31", "2025-02-28", "2025-03-31"],
    ],
    [
      "every 3 months on the 30th",
      { unit: "month", interval: 3, monthDay: 30 },
      "2025-11-30",
      ["2025-11-30", "2026-02-28", "2026-05-30"],
    ],
    [
      "the last Friday of each month",
      { unit: "month", monthWeek: -1, weekday: FRI },
      "2026-01-30",
      ["2026-01-30", "2026-02-27", "2026-03-27", "2026-04-24", "2026-05-29"],
    ],
    [
      "the 2nd Tuesday every 2 months",
      { unit: "month", interval: 2, monthWeek: 2, weekday: TUE },
      "2026-11-10",
      ["2026-11-10", "2027-01-12", "2027-03-09"],
    ],
    [
      "29 February every year falls on the 28th and comes back in a leap year",
      { unit: "year", month: 2, monthDay: 29 },
      "2024-02-29",
      ["2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"],
    ],
    [
      "no 29 February in 2100",
      { unit: "year", month: 2, monthDay: 29 },
      "2096-02-29",
      ["2096-02-29", "2097-02-28"],
    ],
    [
      "across the daylight-saving changes",
      { unit: "day", interval: 7 },
      "2026-03-05",
      ["2026-03-05", "2026-03-12", "2026-03-19", "2026-03-26", "2026-04-02"],
    ],
    [
      "far-off dates",
      { unit: "year", interval: 100 },
      "9799-06-01",
      ["9799-06-01", "9899-06-01", "9999-06-01"],
    ],
    ["after a count", { unit: "day", count: 3 }, "2026-01-01", ["2026-01-01", "2026-01-02", "2026-01-03"]],
    [
      "until a date, inclusive",
      { unit: "week", until: "2026-01-15" },
      "2026-01-01",
      ["2026-01-01", "2026-01-08", "2026-01-15"],
    ],
  ])("%s", (_name, rule, start, expected) => {
    // A series that ends is followed past its end, to see it stop.
    const ends = rule.count !== undefined || rule.until !== undefined || start >= "9000";
    expect(series(rule, start, ends ? expected.length + 2 : expected.length)).toEqual(expected);
  });
});

describe("the occurrence after a completion", () => {
  it.each<[string, RepeatRule, string | undefined, string, string | undefined]>([
    ["on time", { unit: "day" }, "2026-12-17", "2026-12-17", "2026-12-18"],
    ["early: the series keeps its dates", { unit: "week" }, "2026-12-17", "2026-12-15", "2026-12-24"],
    [
      "late: the first date after the completion day",
      { unit: "day", interval: 2 },
      "2026-12-01",
      "2026-12-17",
      "2026-12-19",
    ],
    ["late, monthly", { unit: "month", monthDay: 31 }, "2026-01-31", "2026-03-02", "2026-03-31"],
    [
      "from completion",
      { unit: "day", interval: 3, from: "completion" },
      "2026-12-01",
      "2026-12-17",
      "2026-12-20",
    ],
    [
      "from completion, weekly on Mon",
      { unit: "week", weekdays: [MON], from: "completion" },
      "2026-12-01",
      "2026-12-17",
      "2026-12-21",
    ],
    ["a task without a date counts from completion", { unit: "day" }, undefined, "2026-12-17", "2026-12-18"],
    ["someday counts from completion", { unit: "month", monthDay: 1 }, "someday", "2026-12-17", "2027-01-01"],
    ["the last one of a count", { unit: "day", count: 3, index: 3 }, "2026-12-17", "2026-12-17", undefined],
    [
      "dates passed over count against the end",
      { unit: "day", count: 3 },
      "2026-12-01",
      "2026-12-17",
      undefined,
    ],
    ["past the end date", { unit: "day", until: "2026-12-17" }, "2026-12-17", "2026-12-17", undefined],
    ["past the year 9999", { unit: "year" }, "9999-06-01", "9999-06-01", undefined],
  ])("%s", (_name, rule, scheduledFor, completedOn, expected) => {
    expect(nextOccurrence({ scheduledFor, repeat: rule }, completedOn)?.scheduledFor).toBe(expected);
  });

  it("numbers the occurrences of a counted series", () => {
    const next = nextOccurrence(
      { scheduledFor: "2026-12-01", repeat: { unit: "day", count: 30 } },
      "2026-12-03",
    );
    expect(next).toEqual({ scheduledFor: "2026-12-04", repeat: { unit: "day", count: 30, index: 4 } });
  });

  it("keeps keys of the rule it does not know", () => {
    const next = nextOccurrence(
      { scheduledFor: "2026-12-01", repeat: { unit: "day", hue: "red" } },
      "2026-12-01",
    );
    expect(next?.repeat).toEqual({ unit: "day", hue: "red" });
  });
});

describe("rules that cannot be followed", () => {
  it.each([
    ["nothing", undefined],
    ["a text", "daily"],
    ["an unknown unit", { unit: "fortnight" }],
    ["interval 0", { unit: "day", interval: 0 }],
    ["a fractional interval", { unit: "day", interval: 1.5 }],
    ["no weekdays chosen", { unit: "week", weekdays: [] }],
    ["weekday 7", { unit: "week", weekdays: [7] }],
    ["the 32nd", { unit: "month", monthDay: 32 }],
    ["the 5th Friday", { unit: "month", monthWeek: 5, weekday: FRI }],
    ["an n-th without a weekday", { unit: "month", monthWeek: 1 }],
    ["an end that is no date", { unit: "day", until: "2026-02-30" }],
  ])("%s is not followed and gives no next occurrence", (_name, value) => {
    expect(readRepeatRule(value)).toBeUndefined();
    expect(nextOccurrence({ scheduledFor: "2026-01-01", repeat: value }, "2026-01-01")).toBeUndefined();
  });
});

describe("the first date of a rule", () => {
  it.each<[RepeatRule, string, string]>([
    [{ unit: "week", weekdays: [MON] }, "2026-12-17", "2026-12-21"],
    [{ unit: "week", weekdays: [THU] }, "2026-12-17", "2026-12-17"],
    [{ unit: "week", interval: 2, weekdays: [TUE] }, "2026-12-17", "2026-12-22"],
    [{ unit: "month", monthDay: 1 }, "2026-12-17", "2027-01-01"],
    [{ unit: "month", monthDay: 31 }, "2027-02-01", "2027-02-28"],
    [{ unit: "month", monthWeek: -1, weekday: FRI }, "2026-12-17", "2026-12-25"],
    [{ unit: "day" }, "2026-12-17", "2026-12-17"],
  ])("%j from %s is %s", (rule, from, expected) => {
    expect(firstOccurrenceOnOrAfter(rule, from)).toBe(expected);
  });
});

describe("dates shown ahead of a series", () => {
  it("lists the dates in a window after the task's own date", () => {
    const task = { scheduledFor: "2026-12-14", repeat: { unit: "week", weekdays: [MON, THU] } };
    expect(upcomingOccurrences(task, "2026-12-01", "2026-12-31")).toEqual([
      "2026-12-17",
      "2026-12-21",
      "2026-12-24",
      "2026-12-28",
      "2026-12-31",
    ]);
  });

  it("stops at the end of the series and shows nothing for a series counted from completion", () => {
    expect(
      upcomingOccurrences(
        { scheduledFor: "2026-12-14", repeat: { unit: "day", count: 3 } },
        "2026-12-01",
        "2026-12-31",
      ),
    ).toEqual(["2026-12-15", "2026-12-16"]);
    expect(
      upcomingOccurrences(
        { scheduledFor: "2026-12-14", repeat: { unit: "day", from: "completion" } },
        "2026-12-01",
        "2026-12-31",
      ),
    ).toEqual([]);
  });

  it("reaches a window years ahead", () => {
    const task = { scheduledFor: "2026-01-31", repeat: { unit: "month", monthDay: 31 } };
    expect(upcomingOccurrences(task, "2040-02-01", "2040-04-30")).toEqual([
      "2040-02-29",
      "2040-03-31",
      "2040-04-30",
    ]);
  });
});

describe("the rule in words", () => {
  it.each<[RepeatRule, string]>([
    [{ unit: "day" }, "Every day"],
    [{ unit: "day", interval: 3 }, "Every 3 days"],
    [{ unit: "week", weekdays: [1, 2, 3, 4, 5] }, "Every weekday"],
    [{ unit: "week", weekdays: [MON] }, "Every Monday"],
    [{ unit: "week", interval: 2, weekdays: [THU, MON] }, "Every 2 weeks on Mon, Thu"],
    [{ unit: "week", weekdays: [0, 6] }, "Every week on Sat, Sun"],
    [{ unit: "week", interval: 2 }, "Every 2 weeks"],
    [{ unit: "month", monthDay: 1 }, "Every month on the 1st"],
    [{ unit: "month", interval: 3, monthDay: 22 }, "Every 3 months on the 22nd"],
    [{ unit: "month", monthWeek: -1, weekday: FRI }, "Every month on the last Fri"],
    [{ unit: "month", monthWeek: 3, weekday: 3 }, "Every month on the 3rd Wed"],
    [{ unit: "year", month: 2, monthDay: 29 }, "Every year on 29 Feb"],
    [{ unit: "day", interval: 3, from: "completion" }, "Every 3 days after completion"],
    [{ unit: "day", count: 5 }, "Every day, 5 times"],
    [{ unit: "day", until: "2026-12-20" }, "Every day, until 20 Dec 2026"],
  ])("%j reads %s", (rule, words) => {
    expect(repeatSummary(rule)).toBe(words);
  });
});

describe("the next occurrence's id", () => {
  it("is the same for the same task and differs between tasks", () => {
    expect(nextOccurrenceId("k3j9x0a1b2")).toBe(nextOccurrenceId("k3j9x0a1b2"));
    expect(nextOccurrenceId("k3j9x0a1b2")).not.toBe(nextOccurrenceId("k3j9x0a1b3"));
    expect(nextOccurrenceId(nextOccurrenceId("a"))).not.toBe(nextOccurrenceId("a"));
    expect(nextOccurrenceId("a")).toMatch(/^r[0-9a-z]+$/);
  });
});
