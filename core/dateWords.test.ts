import { afterEach, describe, expect, it } from "vitest";
import { resetClock, setClock } from "./clock";
import { findDatePhrase } from "./dateWords";

// Thursday 17 December 2026.
const TODAY = "2026-12-17";

afterEach(resetClock);

describe("dates in words", () => {
  it.each<[string, string, string, string]>([
    // title typed, date taken, title kept, label shown
    ["Pay rent tomorrow", "2026-12-18", "Pay rent", "Fri 18 Dec"],
    ["Pay rent today", TODAY, "Pay rent", "Thu 17 Dec"],
    ["Call mum tonight", TODAY, "Call mum", "Thu 17 Dec"],
    ["Submit report fri", "2026-12-18", "Submit report", "Fri 18 Dec"],
    ["Submit report Friday", "2026-12-18", "Submit report", "Fri 18 Dec"],
    ["Weekly review thu", "2026-12-24", "Weekly review", "Thu 24 Dec"],
    ["Submit report next fri", "2026-12-25", "Submit report", "Fri 25 Dec"],
    ["Plan next mon", "2026-12-21", "Plan", "Mon 21 Dec"],
    ["Book dentist in 3 days", "2026-12-20", "Book dentist", "Sun 20 Dec"],
    ["Book dentist in a week", "2026-12-24", "Book dentist", "Thu 24 Dec"],
    ["Book dentist in 2 months", "2027-02-17", "Book dentist", "Wed 17 Feb 2027"],
    ["Clean the garage next week", "2026-12-21", "Clean the garage", "Mon 21 Dec"],
    ["Clean the garage this weekend", "2026-12-19", "Clean the garage", "Sat 19 Dec"],
    ["Send cards dec 20", "2026-12-20", "Send cards", "Sun 20 Dec"],
    ["Send cards 20 dec", "2026-12-20", "Send cards", "Sun 20 Dec"],
    ["Send cards 20th December", "2026-12-20", "Send cards", "Sun 20 Dec"],
    ["Send cards 20/12", "2026-12-20", "Send cards", "Sun 20 Dec"],
    ["Renew passport 5/1", "2027-01-05", "Renew passport", "Tue 5 Jan 2027"],
    ["Renew passport 16 dec", "2027-12-16", "Renew passport", "Thu 16 Dec 2027"],
    ["Renew passport 3 March 2030", "2030-03-03", "Renew passport", "Sun 3 Mar 2030"],
    ["Leap day party 29 feb", "2028-02-29", "Leap day party", "Tue 29 Feb 2028"],
    ["Learn the cello someday", "someday", "Learn the cello", "Someday"],
    ["Pay rent by fri", "2026-12-18", "Pay rent", "Fri 18 Dec"],
    ["Meet Sam on sat at the pub", "2026-12-19", "Meet Sam at the pub", "Sat 19 Dec"],
    ["Tax return due 31 jan", "2027-01-31", "Tax return", "Sun 31 Jan 2027"],
    ["Pay rent tomorrow.", "2026-12-18", "Pay rent.", "Fri 18 Dec"],
    ["Pay rent, tomorrow", "2026-12-18", "Pay rent", "Fri 18 Dec"],
    ["Tomorrow call the bank", "2026-12-18", "call the bank", "Fri 18 Dec"],
  ])("%s → %s", (typed, scheduledFor, title, label) => {
    const phrase = findDatePhrase(typed, TODAY);
    expect(phrase).toMatchObject({ scheduledFor, title, label });
    expect(phrase?.repeat).toBeUndefined();
  });

  it.each([
    ["Read 1984"],
    ["May's report"],
    ["Sat exam prep"],
    ["Buy 2 dec lights for the hall"],
    ["Eat 3/4 of the cake"],
    ["Plan next week's menu"],
    ["Mondays are hard"],
    ["Fix 31/02"],
    ["Mix 12/20 ratio"],
    ["tomorrow"],
    ["Some days are better"],
  ])("%s keeps its words", (typed) => {
    expect(findDatePhrase(typed, TODAY)).toBeUndefined();
  });

  it("marks where the phrase stands, the preposition included", () => {
    expect(findDatePhrase("Pay rent by fri", TODAY)).toMatchObject({ start: 9, end: 15 });
    expect(findDatePhrase("Pay rent tomorrow", TODAY)).toMatchObject({ start: 9, end: 17 });
  });

  it("takes the phrase that ends last", () => {
    expect(findDatePhrase("Tomorrow plan the trip next fri", TODAY)).toMatchObject({
      scheduledFor: "2026-12-25",
      title: "Tomorrow plan the trip",
    });
  });

  it.each<[string, string, string]>([
    ["a Sunday", "2026-12-20", "2026-12-26"],
    ["a Saturday", "2026-12-19", "2026-12-19"],
    ["New Year's Eve", "2026-12-31", "2027-01-02"],
  ])("this weekend on %s", (_name, today, saturday) => {
    expect(findDatePhrase("Hike this weekend", today)?.scheduledFor).toBe(
      today === "2026-12-20" ? today : saturday,
    );
    expect(findDatePhrase("Hike next week", today)?.scheduledFor).toBe(
      { "2026-12-20": "2026-12-21", "2026-12-19": "2026-12-21", "2026-12-31": "2027-01-04" }[today],
    );
  });

  it("reads today from the device's clock when none is given", () => {
    setClock(new Date(2026, 11, 17, 23, 30));
    expect(findDatePhrase("Pay rent tomorrow")?.scheduledFor).toBe("2026-12-18");
    setClock(new Date(2026, 11, 31, 0, 15));
    expect(findDatePhrase("Pay rent tomorrow")?.scheduledFor).toBe("2027-01-01");
    // Late on the night before the clocks change, in zones that change them.
    setClock(new Date(2026, 2, 7, 23, 30));
    expect(findDatePhrase("Book dentist in 3 days")?.scheduledFor).toBe("2026-03-10");
    setClock(new Date(2026, 2, 28, 23, 30));
    expect(findDatePhrase("Hike next week")?.scheduledFor).toBe("2026-03-30");
  });
});

describe("repeats in words", () => {
  it.each<[string, string, string, object]>([
    ["Stretch every day", TODAY, "Every day", { unit: "day" }],
    ["Stretch daily", TODAY, "Every day", { unit: "day" }],
    ["Water plants every 3 days", TODAY, "Every 3 days", { unit: "day", interval: 3 }],
    ["Stand-up every weekday", TODAY, "Every weekday", { unit: "week", weekdays: [1, 2, 3, 4, 5] }],
    ["Gym every monday", "2026-12-21", "Every Monday", { unit: "week", weekdays: [1] }],
    ["Gym every mon, thu", TODAY, "Every week on Mon, Thu", { unit: "week", weekdays: [1, 4] }],
    ["Gym every monday and thursday", TODAY, "Every week on Mon, Thu", { unit: "week", weekdays: [1, 4] }],
    ["Bins every 2 weeks", TODAY, "Every 2 weeks on Thu", { unit: "week", interval: 2, weekdays: [4] }],
    [
      "Bins every other week on tue",
      "2026-12-22",
      "Every 2 weeks on Tue",
      { unit: "week", interval: 2, weekdays: [2] },
    ],
    ["Review weekly", TODAY, "Every Thursday", { unit: "week", weekdays: [4] }],
    ["Pay rent monthly on the 1st", "2027-01-01", "Every month on the 1st", { unit: "month", monthDay: 1 }],
    [
      "Pay rent every month on the 31st",
      "2026-12-31",
      "Every month on the 31st",
      { unit: "month", monthDay: 31 },
    ],
    [
      "Book club monthly on the last fri",
      "2026-12-25",
      "Every month on the last Fri",
      { unit: "month", monthWeek: -1, weekday: 5 },
    ],
    ["Invoice monthly", TODAY, "Every month on the 17th", { unit: "month", monthDay: 17 }],
    ["Renew insurance yearly", TODAY, "Every year on 17 Dec", { unit: "year", month: 12, monthDay: 17 }],
  ])("%s", (typed, scheduledFor, summary, repeat) => {
    const phrase = findDatePhrase(typed, TODAY);
    expect(phrase?.scheduledFor).toBe(scheduledFor);
    expect(phrase?.repeat).toEqual(repeat);
    expect(phrase?.label.endsWith(` · ${summary}`)).toBe(true);
    expect(phrase?.title).toBe(typed.replace(/ (every|daily|weekly|monthly|yearly).*$/, ""));
  });
});
