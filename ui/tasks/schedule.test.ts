import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { comingSundayKey, monthEndKey, nextDayKey } from "../../core/calendar";
import { resetClock, setClock } from "../../core/clock";
import {
  createLiveTodayKey,
  extractTags,
  isDueToday,
  isDueTomorrow,
  isOverdue,
  isUnscheduled,
  pickerTimeframes,
  resolveInboxTimeframe,
  scheduledForToTimeframe,
  splitTitle,
  timeframeLabels,
  timeframeToScheduledFor,
  timeframes,
  type Timeframe,
} from "./schedule";

// Local times, so every case holds in any time zone the suite runs under.
const at = (y: number, m: number, d: number, h = 9) => new Date(y, m - 1, d, h);

afterEach(resetClock);

describe("day boundaries", () => {
  // The week of Sunday 2 March 2025; every day's "This week" is the next Sunday, Sunday's is itself.
  it.each([
    ["Sunday", 2, "2025-03-02"],
    ["Monday", 3, "2025-03-09"],
    ["Tuesday", 4, "2025-03-09"],
    ["Wednesday", 5, "2025-03-09"],
    ["Thursday", 6, "2025-03-09"],
    ["Friday", 7, "2025-03-09"],
    ["Saturday", 8, "2025-03-09"],
  ])("on %s, This week stores the coming Sunday", (_day, date, sunday) => {
    setClock(at(2025, 3, date, 23));
    expect(comingSundayKey()).toBe(sunday);
    expect(timeframeToScheduledFor("week")).toBe(sunday);
  });

  it("a week stored on Saturday shows as Tomorrow, on Sunday as Today", () => {
    setClock(at(2025, 3, 8));
    expect(scheduledForToTimeframe(timeframeToScheduledFor("week"))).toBe("tomorrow");
    setClock(at(2025, 3, 9));
    expect(scheduledForToTimeframe(timeframeToScheduledFor("week"))).toBe("today");
  });

  it.each([
    [at(2025, 12, 10), "2025-12-31"],
    [at(2024, 2, 3), "2024-02-29"],
    [at(2025, 2, 3), "2025-02-28"],
    [at(2025, 4, 30, 23), "2025-04-30"],
  ])("monthEndKey on %s is %s", (today, end) => {
    setClock(today);
    expect(monthEndKey()).toBe(end);
  });

  it("nextDayKey crosses month and year ends", () => {
    setClock(at(2024, 12, 31, 23));
    expect(nextDayKey()).toBe("2025-01-01");
    expect(nextDayKey("2024-02-28")).toBe("2024-02-29");
    expect(nextDayKey("2025-03-09")).toBe("2025-03-10");
  });
});

describe("timeframeToScheduledFor", () => {
  beforeEach(() => setClock(at(2025, 3, 5)));

  it.each<[string, string | undefined, string | undefined]>([
    ["inbox", undefined, undefined],
    ["today", undefined, "2025-03-05"],
    ["tomorrow", undefined, "2025-03-06"],
    ["week", undefined, "2025-03-09"],
    ["month", undefined, "2025-03-31"],
    ["future", undefined, "2025-03-31"],
    ["someday", undefined, "someday"],
    ["custom", "2024-01-15", "2024-01-15"],
    ["custom", "", undefined],
    ["custom", undefined, undefined],
    ["later", "2025-05-01", undefined],
  ])("%s (custom %s) stores %s", (timeframe, custom, stored) => {
    expect(timeframeToScheduledFor(timeframe, custom)).toBe(stored);
  });

  it("on the last day of a month, month and future both store today", () => {
    setClock(at(2025, 4, 30));
    expect([timeframeToScheduledFor("month"), timeframeToScheduledFor("future")]).toEqual([
      "2025-04-30",
      "2025-04-30",
    ]);
  });
});

describe("scheduledForToTimeframe", () => {
  // Wednesday 5 March 2025: tomorrow the 6th, Sunday the 9th, month end the 31st.
  it.each<[string | undefined, Timeframe]>([
    [undefined, "inbox"],
    ["", "inbox"],
    ["someday", "someday"],
    ["week", "inbox"],
    ["2024-1-5", "inbox"],
    ["2025-03-05T00:00", "inbox"],
    ["2025-03-04", "custom"],
    ["2019-12-31", "custom"],
    ["2025-03-05", "today"],
    ["2025-03-06", "tomorrow"],
    ["2025-03-07", "week"],
    ["2025-03-09", "week"],
    ["2025-03-10", "month"],
    ["2025-03-31", "month"],
    ["2025-04-01", "future"],
  ])("on a Wednesday, %s is %s", (stored, timeframe) => {
    setClock(at(2025, 3, 5));
    expect(scheduledForToTimeframe(stored)).toBe(timeframe);
  });

  it.each<[string, Date, string, Timeframe]>([
    ["Sunday: the next Saturday in the same month", at(2025, 3, 2), "2025-03-08", "month"],
    ["Sunday: the next Saturday in the next month", at(2025, 3, 30), "2025-04-05", "future"],
    ["Sunday: the day after tomorrow", at(2025, 3, 2), "2025-03-04", "month"],
    ["Saturday: the coming Sunday is tomorrow", at(2025, 3, 8), "2025-03-09", "tomorrow"],
    ["Saturday: nothing is week", at(2025, 3, 8), "2025-03-10", "month"],
    ["month ends before Sunday: after the month end", at(2025, 1, 30), "2025-02-01", "week"],
    ["month ends before Sunday: the Sunday", at(2025, 1, 30), "2025-02-02", "week"],
    ["month ends before Sunday: after the Sunday", at(2025, 1, 30), "2025-02-03", "future"],
  ])("%s", (_name, today, stored, timeframe) => {
    setClock(today);
    expect(scheduledForToTimeframe(stored)).toBe(timeframe);
  });
});

describe("buckets in pickers", () => {
  it.each<[Timeframe, boolean, Timeframe]>([
    ["inbox", false, "someday"],
    ["inbox", true, "inbox"],
    ["today", false, "today"],
    ["custom", false, "custom"],
    ["someday", true, "someday"],
  ])("resolveInboxTimeframe(%s, gtd %s) is %s", (timeframe, gtd, result) => {
    expect(resolveInboxTimeframe(timeframe, gtd)).toBe(result);
  });

  it("offers the buckets in order, never month or future, inbox only with the Inbox framework", () => {
    expect(pickerTimeframes(true).map((t) => timeframeLabels[t])).toEqual([
      "Inbox",
      "Today",
      "Tomorrow",
      "This week",
      "Date...",
      "Someday",
    ]);
    expect(pickerTimeframes(false)).toEqual(["today", "tomorrow", "week", "custom", "someday"]);
    expect(timeframes.map((t) => timeframeLabels[t])).toContain("This month");
  });
});

describe("tags", () => {
  it.each([
    ["Call mom #family #Family #family", ["family", "Family", "family"]],
    ["Price #1 item", ["1"]],
    ["A lone # here", []],
    ["a#b", ["b"]],
    ["#café and #to-do", ["caf", "to"]],
    ["##double #snake_case!", ["double", "snake_case"]],
    ["", []],
  ])("extractTags(%j) is %j", (title, tags) => {
    expect(extractTags(title)).toEqual(tags);
  });

  it("splitTitle keeps every character and marks only # plus word characters as tags", () => {
    expect(splitTitle("# Plan #work week")).toEqual([
      { text: "# Plan ", tag: false },
      { text: "#work", tag: true },
      { text: " week", tag: false },
    ]);
    expect(splitTitle("#a#b")).toEqual([
      { text: "#a", tag: true },
      { text: "#b", tag: true },
    ]);
    expect(splitTitle("plain")).toEqual([{ text: "plain", tag: false }]);
    expect(splitTitle("")).toEqual([]);
  });
});

describe("date rules of task lists", () => {
  const task = (status: "todo" | "in-progress" | "done", scheduledFor?: string) => ({ status, scheduledFor });
  const today = "2025-03-05";

  it.each([
    [
      "past and open",
      task("todo", "2025-03-04"),
      { overdue: true, inbox: false, today: false, tomorrow: false },
    ],
    [
      "past but done",
      task("done", "2025-03-04"),
      { overdue: false, inbox: false, today: false, tomorrow: false },
    ],
    [
      "in progress today",
      task("in-progress", today),
      { overdue: false, inbox: false, today: true, tomorrow: false },
    ],
    ["tomorrow", task("todo", "2025-03-06"), { overdue: false, inbox: false, today: false, tomorrow: true }],
    ["unscheduled", task("todo"), { overdue: false, inbox: true, today: false, tomorrow: false }],
    ["unscheduled, empty", task("todo", ""), { overdue: false, inbox: true, today: false, tomorrow: false }],
    ["unscheduled but done", task("done"), { overdue: false, inbox: false, today: false, tomorrow: false }],
    ["someday", task("todo", "someday"), { overdue: false, inbox: false, today: false, tomorrow: false }],
    [
      "not date-shaped",
      task("todo", "2025-3-1"),
      { overdue: false, inbox: false, today: false, tomorrow: false },
    ],
  ])("%s", (_name, t, expected) => {
    expect({
      overdue: isOverdue(t, today),
      inbox: isUnscheduled(t),
      today: isDueToday(t, today),
      tomorrow: isDueTomorrow(t, today),
    }).toEqual(expected);
  });
});

describe("createLiveTodayKey", () => {
  beforeEach(() => {
    // The default clock source reads Date.now, which the fake timers control.
    vi.useFakeTimers({ now: at(2025, 3, 8, 22) });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("moves to the new day at each local midnight and stops when the last reader leaves", () => {
    const focus = new EventTarget();
    const live = createLiveTodayKey(() => focus);
    const seen: string[] = [];
    const stop = live.subscribe(() => seen.push(live.get()));
    expect(live.get()).toBe("2025-03-08");

    vi.advanceTimersByTime(2 * 3_600_000 - 1);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual(["2025-03-09"]);
    vi.advanceTimersByTime(24 * 3_600_000);
    expect(seen).toEqual(["2025-03-09", "2025-03-10"]);

    stop();
    expect(vi.getTimerCount()).toBe(0);
    vi.setSystemTime(at(2025, 3, 12));
    focus.dispatchEvent(new Event("focus"));
    expect(seen).toHaveLength(2);
    expect(live.get()).toBe("2025-03-12");
  });

  it("re-reads the day on focus and tells readers only when the day changed", () => {
    const focus = new EventTarget();
    const live = createLiveTodayKey(() => focus);
    const listener = vi.fn();
    const stopA = live.subscribe(listener);
    const stopB = live.subscribe(() => {});

    focus.dispatchEvent(new Event("focus"));
    expect(listener).not.toHaveBeenCalled();

    // A machine asleep across midnight: the clock jumps without the timer having fired.
    vi.setSystemTime(at(2025, 3, 10, 7));
    focus.dispatchEvent(new Event("focus"));
    expect(listener).toHaveBeenCalledTimes(1);
    expect(live.get()).toBe("2025-03-10");

    stopA();
    expect(vi.getTimerCount()).toBe(1);
    stopB();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts afresh from the clock when a reader comes back", () => {
    const live = createLiveTodayKey(() => undefined);
    live.subscribe(() => {})();
    vi.setSystemTime(at(2025, 3, 20));
    const listener = vi.fn();
    live.subscribe(listener);
    expect(live.get()).toBe("2025-03-20");
    expect(listener).not.toHaveBeenCalled();
  });
});
