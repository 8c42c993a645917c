// Reading weekly charts out of the document: which record belongs to a week, and what of it counts
// as written. Every view that shows a week's plan reads it through these.
import type { DateKey, WeeklyChart } from "./types";

/** The first chart stored for exactly this week start (a Sunday's date key), if any. */
export function chartForWeek(charts: readonly WeeklyChart[], weekStart: DateKey): WeeklyChart | undefined {
  return Array.isArray(charts) ? charts.find((chart) => chart.weekStart === weekStart) : undefined;
}

/** A chart's intentions that hold more than white space, in stored order. */
export function filledIntentions(chart: WeeklyChart | undefined): string[] {
  if (!chart || !Array.isArray(chart.intentions)) return [];
  return chart.intentions.filter((text): text is string => typeof text === "string" && text.trim() !== "");
}
