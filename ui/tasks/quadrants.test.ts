import { describe, expect, it } from "vitest";
import type { Level } from "../../core/types";
import {
  classifyQuadrant,
  quadrantInfo,
  quadrantRank,
  quadrants,
  sortByQuadrant,
  type Quadrant,
} from "./quadrants";

describe("classifyQuadrant", () => {
  it.each<[Level | undefined, Level | undefined, Quadrant]>([
    ["high", "high", "do-first"],
    ["low", "high", "schedule"],
    ["high", "low", "delegate"],
    ["low", "low", "eliminate"],
    ["high", undefined, "eliminate"],
    [undefined, "high", "eliminate"],
    [undefined, undefined, "eliminate"],
  ])("urgency %s, importance %s → %s", (urgency, importance, quadrant) => {
    expect(classifyQuadrant({ urgency, importance })).toBe(quadrant);
  });
});

describe("sortByQuadrant", () => {
  it("orders by rank, keeps the given order within a quadrant and leaves the input alone", () => {
    const tasks = [
      { id: "A", urgency: "low", importance: "low" },
      { id: "B", urgency: "high", importance: "high" },
      { id: "C", urgency: "low", importance: "high" },
      { id: "D", urgency: "high", importance: "high" },
      { id: "E", urgency: "high" },
      { id: "F", urgency: "high", importance: "low" },
    ] as const;
    const input = [...tasks];
    expect(sortByQuadrant(input).map((t) => t.id)).toEqual(["B", "D", "C", "F", "A", "E"]);
    expect(input).toEqual(tasks);
  });
});

it("quadrantInfo gives each quadrant its rank, label and description", () => {
  expect(
    quadrants.map((q) => [q, quadrantRank(q), quadrantInfo(q).label, quadrantInfo(q).description]),
  ).toEqual([
    ["do-first", 0, "Do First", "Urgent + Important"],
    ["schedule", 1, "Schedule", "Important, not urgent"],
    ["delegate", 2, "Delegate", "Urgent, not important"],
    ["eliminate", 3, "Eliminate", "Not urgent, not important"],
  ]);
  expect(quadrantInfo("do-first").dot).toBe("oklch(70.4% 0.191 22.216)");
  expect(quadrantInfo("eliminate").text).toBe("var(--muted-foreground)");
});
