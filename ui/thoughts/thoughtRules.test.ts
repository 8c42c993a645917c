import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import type { Thought } from "../../core/types";
import { groupThoughts, relativeAge, thoughtGroupOf } from "./thoughtRules";

afterEach(resetClock);

/** The UTC timestamp of a local wall-clock time. */
function local(year: number, month: number, day: number, hour = 12, minute = 0): string {
  return new Date(year, month - 1, day, hour, minute).toISOString();
}

function thought(id: string, createdAt: string): Thought {
  return { id, body: id, createdAt };
}

describe("groupThoughts", () => {
  it("spreads Wednesday 19 March 2025's thoughts over all five groups, newest first", () => {
    setClock(new Date(2025, 2, 19, 15, 0));
    const groups = groupThoughts([
      thought("jan25", local(2025, 1, 25)),
      thought("mar05", local(2025, 3, 5)),
      thought("mar19", local(2025, 3, 19, 9)),
      thought("feb10", local(2025, 2, 10)),
      thought("mar11", local(2025, 3, 11)),
    ]);
    expect(groups.map((group) => [group.label, group.thoughts.map((entry) => entry.id)])).toEqual([
      ["This week", ["mar19"]],
      ["Last week", ["mar11"]],
      ["This month", ["mar05"]],
      ["Last month", ["feb10"]],
      ["Earlier", ["jan25"]],
    ]);
  });

  it("on Tuesday 3 March 2026 puts 1 March in this week and 27 February in last week", () => {
    setClock(new Date(2026, 2, 3, 10, 0));
    const groups = groupThoughts([
      thought("feb27", local(2026, 2, 27)),
      thought("mar01", local(2026, 3, 1, 0, 5)),
    ]);
    expect(groups.map((group) => [group.id, group.thoughts.map((entry) => entry.id)])).toEqual([
      ["thisWeek", ["mar01"]],
      ["lastWeek", ["feb27"]],
    ]);
  });

  it("keeps newest-first order within a group and leaves empty groups out", () => {
    setClock(new Date(2025, 2, 19, 15, 0));
    const groups = groupThoughts([
      thought("monday", local(2025, 3, 17)),
      thought("wednesday", local(2025, 3, 19, 8)),
      thought("tuesday", local(2025, 3, 18)),
    ]);
    expect(groups).toHaveLength(1);
    expect(groups[0].thoughts.map((entry) => entry.id)).toEqual(["wednesday", "tuesday", "monday"]);
  });

  it("does not change the list it is given", () => {
    setClock(new Date(2025, 2, 19, 15, 0));
    const list = [thought("old", local(2025, 3, 17)), thought("new", local(2025, 3, 18))];
    groupThoughts(list);
    expect(list.map((entry) => entry.id)).toEqual(["old", "new"]);
  });
});

describe("thoughtGroupOf", () => {
  it.each([
    ["the start of the week (Sunday 00:00)", local(2025, 3, 16, 0, 0), "thisWeek"],
    ["one minute before the week began", local(2025, 3, 15, 23, 59), "lastWeek"],
    ["a date in the future", local(2025, 4, 2), "thisWeek"],
    ["text that is no instant", "yesterday", "earlier"],
    ["an empty text", "", "earlier"],
  ])("puts %s in %s", (_label, createdAt, group) => {
    setClock(new Date(2025, 2, 19, 15, 0));
    expect(thoughtGroupOf(createdAt)).toBe(group);
  });

  it("prefers last week over last month for a thought in both", () => {
    // Wednesday 5 March 2025: last week runs from Sunday 23 February.
    setClock(new Date(2025, 2, 5, 12, 0));
    expect(thoughtGroupOf(local(2025, 2, 25))).toBe("lastWeek");
    expect(thoughtGroupOf(local(2025, 2, 20))).toBe("lastMonth");
  });

  it("reaches back into December from January", () => {
    setClock(new Date(2025, 0, 20, 12, 0));
    expect(thoughtGroupOf(local(2024, 12, 2))).toBe("lastMonth");
    expect(thoughtGroupOf(local(2024, 11, 30))).toBe("earlier");
  });
});

describe("relativeAge", () => {
  const at = new Date(2025, 2, 19, 15, 0);
  const ago = (minutes: number) => new Date(at.getTime() - minutes * 60_000).toISOString();

  it.each([
    [ago(-30), "just now"],
    [ago(0.5), "just now"],
    [ago(1), "1m ago"],
    [ago(59), "59m ago"],
    [ago(60), "1h ago"],
    [ago(24 * 60 - 1), "23h ago"],
    [ago(24 * 60), "1d ago"],
    [ago(7 * 24 * 60 - 1), "6d ago"],
  ])("of %s is %s", (createdAt, text) => {
    setClock(at);
    expect(relativeAge(createdAt)).toBe(text);
  });

  it("shows the local date from seven days on", () => {
    setClock(at);
    expect(relativeAge(local(2025, 3, 12, 15, 0))).toBe("12 Mar");
    expect(relativeAge(local(2024, 11, 3, 0, 30))).toBe("3 Nov");
  });
});
