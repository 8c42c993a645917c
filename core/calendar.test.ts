import { afterEach, describe, expect, it } from "vitest";
import {
  localDateKeyOf,
  addDays,
  isoWeekNumber,
  parseDateKey,
  shortDateLabel,
  startOfDateKey,
  toDateKey,
  weekStartKey,
} from "./calendar";
import { resetClock, setClock } from "./clock";

// Every date here is built in local time, so each case holds in any time zone.
const local = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);

afterEach(resetClock);

describe("toDateKey", () => {
  it.each([
    [local(2025, 3, 5, 23, 59), "2025-03-05"],
    [local(2025, 3, 5, 0, 0), "2025-03-05"],
    [local(2025, 1, 9), "2025-01-09"],
    [local(2024, 12, 31, 23, 59), "2024-12-31"],
  ])("%s → %s", (date, key) => {
    expect(toDateKey(date)).toBe(key);
  });

  it("reads now from the clock by default", () => {
    setClock(local(2025, 3, 5, 23, 59));
    expect(toDateKey()).toBe("2025-03-05");
  });
});

describe("weekStartKey", () => {
  it.each([
    ["Sunday is its own week start", local(2025, 3, 2), "2025-03-02"],
    ["Saturday belongs to the Sunday before", local(2025, 3, 8, 23, 59), "2025-03-02"],
    ["across a year end", local(2025, 1, 1), "2024-12-29"],
    ["across a month end", local(2025, 4, 2, 0, 1), "2025-03-30"],
  ])("%s", (_name, date, key) => {
    expect(weekStartKey(date)).toBe(key);
  });
});

describe("isoWeekNumber", () => {
  it.each([
    [local(2021, 1, 1), 53],
    [local(2021, 1, 3, 23, 59), 53],
    [local(2021, 1, 4, 0, 0), 1],
    [local(2024, 12, 29), 52],
    [local(2024, 12, 30), 1],
    [local(2024, 12, 31), 1],
    [local(2026, 12, 31), 53],
    [local(2025, 3, 2), 9],
    [local(2025, 3, 3), 10],
  ])("%s → week %i", (date, week) => {
    expect(isoWeekNumber(date)).toBe(week);
  });
});

describe("date keys as local days", () => {
  // Daylight-saving starts in Europe (30 Mar 2025), the US (9 Mar 2025) and ends in the US
  // (2 Nov 2025); whichever zone the tests run in, none of these may shift a day.
  it.each(["2025-03-30", "2025-03-09", "2025-11-02", "2024-02-29"])(
    "%s reads back as the same day",
    (key) => {
      const noon = parseDateKey(key);
      expect([noon.getHours(), toDateKey(noon)]).toEqual([12, key]);
      expect(toDateKey(startOfDateKey(key))).toBe(key);
      expect(startOfDateKey(key).getHours()).toBe(0);
      expect(toDateKey(addDays(noon, 1))).toBe(
        toDateKey(new Date(noon.getFullYear(), noon.getMonth(), noon.getDate() + 1, 12)),
      );
      expect(addDays(noon, 1).getHours()).toBe(12);
    },
  );

  it("addDays rolls months and years both ways", () => {
    expect(toDateKey(addDays(parseDateKey("2024-12-31"), 1))).toBe("2025-01-01");
    expect(toDateKey(addDays(parseDateKey("2025-03-01"), -1))).toBe("2025-02-28");
    expect(toDateKey(addDays(parseDateKey("2024-03-01"), -1))).toBe("2024-02-29");
  });
});

it("shortDateLabel writes the day then the short month, the year on request", () => {
  expect(shortDateLabel(parseDateKey("2025-03-05"))).toBe("5 Mar");
  expect(shortDateLabel(parseDateKey("2025-03-05"), true)).toBe("5 Mar 2025");
  expect(shortDateLabel(parseDateKey("2025-12-31"))).toBe("31 Dec");
});

describe("localDateKeyOf", () => {
  const zoneBefore = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zoneBefore;
  });

  it.each([
    // 20:30 on 4 March at UTC−8 is already 5 March in UTC.
    ["America/Los_Angeles", "2025-03-05T04:30:00.000Z", "2025-03-04"],
    // 07:00 on 5 March at UTC+14 is still 4 March in UTC.
    ["Pacific/Kiritimati", "2025-03-04T17:00:00.000Z", "2025-03-05"],
    ["Europe/London", "2025-03-05T00:00:00.000Z", "2025-03-05"],
  ])("in %s the instant %s fell on %s", (zone, instant, key) => {
    process.env.TZ = zone;
    expect(localDateKeyOf(instant)).toBe(key);
  });

  it.each([[undefined], [null], [12], ["not a time"], [""]])("%j has no date", (value) => {
    expect(localDateKeyOf(value)).toBe("");
  });
});
