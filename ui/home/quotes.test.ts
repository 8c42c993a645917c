import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "../../core/clock";
import { dailyQuotes, quoteOfTheDay } from "./quotes";

afterEach(resetClock);

function quoteAt(year: number, month: number, day: number, hour = 12, minute = 0) {
  setClock(new Date(year, month - 1, day, hour, minute));
  return quoteOfTheDay();
}

describe("dailyQuotes", () => {
  it("holds 46 distinct quotations, each with an attribution and no quotation marks", () => {
    expect(dailyQuotes).toHaveLength(46);
    expect(new Set(dailyQuotes.map((quote) => quote.body)).size).toBe(46);
    for (const quote of dailyQuotes) {
      expect(quote.body.trim()).not.toBe("");
      expect(quote.author.trim()).not.toBe("");
      expect(quote.body).not.toMatch(/["“”]/);
    }
  });
});

describe("quoteOfTheDay", () => {
  it.each([
    ["1 January", 1, 2025, 1, 1],
    ["14 February", 45, 2025, 2, 14],
    ["15 February (day 46)", 0, 2025, 2, 15],
    ["31 December of a common year", 43, 2025, 12, 31],
    ["1 January after it", 1, 2026, 1, 1],
    ["31 December of a leap year", 44, 2024, 12, 31],
  ])("on %s shows position %i", (_label, position, year, month, day) => {
    expect(quoteAt(year, month, day)).toBe(dailyQuotes[position]);
  });

  it("stays the same through the whole day", () => {
    const morning = quoteAt(2025, 3, 5, 0, 0);
    expect(quoteAt(2025, 3, 5, 23, 59)).toBe(morning);
    expect(quoteAt(2025, 3, 6, 12, 0)).not.toBe(morning);
  });

  // Only zones that are on summer time in July move the change of quote to 01:00.
  const summerShift = new Date(2025, 6, 1).getTimezoneOffset() < new Date(2025, 0, 1).getTimezoneOffset();
  it.runIf(summerShift)("keeps the previous day's quote until 01:00 during summer time", () => {
    const previous = quoteAt(2025, 6, 30, 12, 0);
    expect(quoteAt(2025, 7, 1, 0, 30)).toBe(previous);
    expect(quoteAt(2025, 7, 1, 1, 30)).not.toBe(previous);
  });
});
