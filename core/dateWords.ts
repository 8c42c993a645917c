// Dates and repeat rules typed in words inside a task title: "Pay rent tomorrow", "Gym every
// monday", "Send card by 20 dec". Finds the one phrase the capture offers to take, what it means
// from a given today, and the title without it. Pure: no clock of its own, no network.
import { toDateKey } from "./calendar";
import { now } from "./clock";
import {
  addDaysToKey,
  dateKeyLabel,
  daysInMonth,
  firstOccurrenceOnOrAfter,
  repeatSummary,
  weekdayOfKey,
  type RepeatRule,
} from "./recurrence";
import type { DateKey } from "./types";

export type DatePhrase = {
  /** Where the phrase stands in the title, a leading "on", "by" or "due" included. */
  start: number;
  end: number;
  /** The date key the task is scheduled for, or "someday". */
  scheduledFor: string;
  repeat?: RepeatRule;
  /** The title without the phrase. */
  title: string;
  /** What the phrase means in words: "Fri 18 Dec", "Someday", "Mon 21 Dec · Every Monday". */
  label: string;
};

type Meaning = { scheduledFor: string; repeat?: RepeatRule };
type Groups = Record<string, string | undefined>;

// ---- Words ----

const WEEKDAY =
  "(?:sunday|sun|monday|mon|tuesday|tues|tue|wednesday|wed|thursday|thurs|thur|thu|friday|fri|saturday|sat)";
const WEEKDAY_LIST = `${WEEKDAY}(?:\\s*(?:,|&|and|,\\s*and)\\s*${WEEKDAY})*`;
const MONTH =
  "(?:january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sept|sep|october|oct|november|nov|december|dec)";
const DAY = "(?:[12]\\d|3[01]|0?[1-9])(?:st|nd|rd|th)?";
const COUNT = "(?:\\d{1,3}|a|an|one|two|three|four|five|six|seven|eight|nine|ten|other)";

const WEEKDAY_KEYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];
const MONTH_KEYS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
const NUMBER_WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"];
const NTH_WORDS: Record<string, number> = { first: 1, second: 2, third: 3, fourth: 4, last: -1 };

const weekdayOf = (word: string) => WEEKDAY_KEYS.indexOf(word.slice(0, 3).toLowerCase());
const monthOf = (word: string) => MONTH_KEYS.indexOf(word.slice(0, 3).toLowerCase()) + 1;
const dayOf = (word: string) => parseInt(word, 10);

function countOf(word: string | undefined): number {
  if (word === undefined) return 1;
  const lower = word.toLowerCase();
  if (lower === "a" || lower === "an") return 1;
  if (lower === "other") return 2;
  const named = NUMBER_WORDS.indexOf(lower);
  return named >= 0 ? named : parseInt(lower, 10);
}

function weekdaysIn(text: string): number[] {
  const days = [...text.matchAll(new RegExp(WEEKDAY, "gi"))].map((m) => weekdayOf(m[0]));
  return [...new Set(days)].sort((a, b) => a - b);
}

// ---- Dates from today ----

function parts(key: DateKey): [number, number, number] {
  const [year, month, day] = key.split("-").map(Number);
  return [year, month, day];
}

const keyOf = (year: number, month: number, day: number) =>
  `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;

/** Days from today forward to the weekday; `fromToday` allows 0, otherwise 1 to 7. */
function aheadTo(today: DateKey, weekday: number, fromToday: boolean): DateKey | undefined {
  const ahead = (weekday - (weekdayOfKey(today) ?? 0) + 7) % 7;
  return addDaysToKey(today, ahead === 0 && !fromToday ? 7 : ahead);
}

/** The Monday that starts the week of today (weeks in speech run Monday to Sunday). */
function mondayOf(today: DateKey): DateKey | undefined {
  return addDaysToKey(today, -(((weekdayOfKey(today) ?? 0) + 6) % 7));
}

function addMonths(today: DateKey, months: number): DateKey | undefined {
  const [year, month, day] = parts(today);
  const index = year * 12 + month - 1 + months;
  const [y, m] = [Math.floor(index / 12), (index % 12) + 1];
  return y > 9999 ? undefined : keyOf(y, m, Math.min(day, daysInMonth(y, m)));
}

/** A day and month with an optional year: with no year, the next time it comes, today included. */
function calendarDate(today: DateKey, day: number, month: number, yearText?: string): DateKey | undefined {
  if (month < 1 || month > 12 || day < 1) return undefined;
  if (yearText !== undefined) {
    const year = yearText.length === 2 ? 2000 + Number(yearText) : Number(yearText);
    return day <= daysInMonth(year, month) ? keyOf(year, month, day) : undefined;
  }
  const [thisYear] = parts(today);
  // 29 February comes within eight years.
  for (let year = thisYear; year <= thisYear + 8; year++) {
    if (day > daysInMonth(year, month)) continue;
    const key = keyOf(year, month, day);
    if (key >= today) return key;
  }
  return undefined;
}

function repeating(today: DateKey, rule: RepeatRule): Meaning | undefined {
  const scheduledFor = firstOccurrenceOnOrAfter(rule, today);
  return scheduledFor === undefined ? undefined : { scheduledFor, repeat: rule };
}

// ---- Phrases ----

type Pattern = {
  source: string;
  /** A strong phrase is taken anywhere; a weak one only at the end of the title or after on/by/due. */
  strong: boolean;
  meaning: (groups: Groups, text: string, today: DateKey) => Meaning | undefined;
};

const at = (key: DateKey | undefined): Meaning | undefined =>
  key === undefined ? undefined : { scheduledFor: key };

const PATTERNS: Pattern[] = [
  { source: "today|tonight", strong: true, meaning: (_g, _t, today) => at(today) },
  { source: "tomorrow|tmrw", strong: true, meaning: (_g, _t, today) => at(addDaysToKey(today, 1)) },
  {
    source: `next\\s+(?<wd>${WEEKDAY})`,
    strong: true,
    meaning: (g, _t, today) => {
      const monday = mondayOf(today);
      return at(monday && addDaysToKey(monday, 7 + ((weekdayOf(g.wd ?? "") + 6) % 7)));
    },
  },
  {
    source: `this\\s+(?<wd>${WEEKDAY})`,
    strong: true,
    meaning: (g, _t, today) => at(aheadTo(today, weekdayOf(g.wd ?? ""), true)),
  },
  {
    source: WEEKDAY,
    strong: false,
    meaning: (_g, text, today) => at(aheadTo(today, weekdayOf(text), false)),
  },
  {
    source: `in\\s+(?<n>${COUNT})\\s+(?<unit>days?|weeks?|months?)`,
    strong: true,
    meaning: (g, _t, today) => {
      const n = countOf(g.n);
      if (g.n?.toLowerCase() === "other" || !(n >= 1)) return undefined;
      const unit = (g.unit ?? "").toLowerCase();
      if (unit.startsWith("month")) return at(addMonths(today, n));
      return at(addDaysToKey(today, unit.startsWith("week") ? 7 * n : n));
    },
  },
  { source: "next\\s+week", strong: true, meaning: (_g, _t, today) => at(aheadTo(today, 1, false)) },
  {
    source: "next\\s+month",
    strong: true,
    meaning: (_g, _t, today) => {
      const [year, month] = parts(today);
      return at(month === 12 ? keyOf(year + 1, 1, 1) : keyOf(year, month + 1, 1));
    },
  },
  {
    source: "(?<which>this|next)\\s+weekend",
    strong: true,
    meaning: (g, _t, today) => {
      // On a Sunday the weekend is still on; the next one starts six days later.
      const saturday = weekdayOfKey(today) === 0 ? today : aheadTo(today, 6, true);
      const next = g.which?.toLowerCase() === "next";
      return at(saturday && next ? addDaysToKey(saturday, weekdayOfKey(today) === 0 ? 6 : 7) : saturday);
    },
  },
  {
    source: `(?<d>${DAY})(?:\\s+of)?\\s+(?<m>${MONTH})(?:\\s+(?<y>\\d{4}))?`,
    strong: false,
    meaning: (g, _t, today) => at(calendarDate(today, dayOf(g.d ?? ""), monthOf(g.m ?? ""), g.y)),
  },
  {
    source: `(?<m>${MONTH})\\s+(?<d>${DAY})(?:,?\\s+(?<y>\\d{4}))?`,
    strong: false,
    meaning: (g, _t, today) => at(calendarDate(today, dayOf(g.d ?? ""), monthOf(g.m ?? ""), g.y)),
  },
  {
    // Day first, as written in Britain: 20/12 is 20 December.
    source: "(?<d>\\d{1,2})/(?<m>\\d{1,2})(?:/(?<y>\\d{4}|\\d{2}))?",
    strong: false,
    meaning: (g, _t, today) => at(calendarDate(today, Number(g.d), Number(g.m), g.y)),
  },
  { source: "someday|some\\s+day", strong: false, meaning: () => ({ scheduledFor: "someday" }) },
  // Repeats.
  {
    source: "every\\s+day|daily",
    strong: true,
    meaning: (_g, _t, today) => repeating(today, { unit: "day" }),
  },
  {
    source: `every\\s+(?<n>${COUNT})\\s+days`,
    strong: true,
    meaning: (g, _t, today) => repeating(today, { unit: "day", interval: countOf(g.n) }),
  },
  {
    source: "every\\s+(?:weekday|work\\s*day)",
    strong: true,
    meaning: (_g, _t, today) => repeating(today, { unit: "week", weekdays: [1, 2, 3, 4, 5] }),
  },
  {
    source: `(?:every\\s+(?:(?<n>${COUNT})\\s+weeks?|week)|weekly)(?:\\s+on\\s+(?<days>${WEEKDAY_LIST}))?`,
    strong: true,
    meaning: (g, _t, today) => {
      const weekdays = g.days ? weekdaysIn(g.days) : [weekdayOfKey(today) ?? 0];
      const interval = countOf(g.n);
      return repeating(
        today,
        interval === 1 ? { unit: "week", weekdays } : { unit: "week", interval, weekdays },
      );
    },
  },
  {
    source: `every\\s+(?<days>${WEEKDAY_LIST})`,
    strong: true,
    meaning: (g, _t, today) => repeating(today, { unit: "week", weekdays: weekdaysIn(g.days ?? "") }),
  },
  {
    source:
      `(?:every\\s+(?:(?<n>${COUNT})\\s+months?|month)|monthly)` +
      `(?:\\s+on\\s+the\\s+(?:(?<nth>1st|2nd|3rd|4th|first|second|third|fourth|last)\\s+(?<wd>${WEEKDAY})|(?<md>${DAY})))?`,
    strong: true,
    meaning: (g, _t, today) => {
      const interval = countOf(g.n);
      const rule: RepeatRule = interval === 1 ? { unit: "month" } : { unit: "month", interval };
      if (g.nth !== undefined) {
        rule.monthWeek = NTH_WORDS[g.nth.toLowerCase()] ?? parseInt(g.nth, 10);
        rule.weekday = weekdayOf(g.wd ?? "");
      } else {
        rule.monthDay = g.md !== undefined ? dayOf(g.md) : parts(today)[2];
      }
      return repeating(today, rule);
    },
  },
  {
    source: `every\\s+(?:(?<n>${COUNT})\\s+years?|year)|yearly|annually`,
    strong: true,
    meaning: (g, _t, today) => {
      const [, month, monthDay] = parts(today);
      const interval = countOf(g.n);
      const rule: RepeatRule = { unit: "year", month, monthDay };
      if (interval !== 1) rule.interval = interval;
      return repeating(today, rule);
    },
  },
];

// A phrase stands on its own: no letter, digit or apostrophe touches it ("May's", "Mondays").
const BEFORE = "(?<![\\p{L}\\p{N}_'’/])";
const AFTER = "(?![\\p{L}\\p{N}_'’/])";
const COMPILED = PATTERNS.map((p) => ({
  ...p,
  regex: new RegExp(`${BEFORE}(?:${p.source})${AFTER}`, "giu"),
}));
const PREPOSITION = /(?:^|\s)(?:on|by|due(?:\s+on|\s+by)?)\s+$/iu;
const TITLE_END = /^[\s.,;:!?]*$/u;

function withoutPhrase(title: string, start: number, end: number): string {
  return `${title.slice(0, start)} ${title.slice(end)}`
    .replace(/\s+([.,;:!?])/gu, "$1")
    .replace(/\s+/gu, " ")
    .trim()
    .replace(/[\s,;:]+$/u, "");
}

/**
 * The date phrase the title holds, read from `today` (the device's today when not given), or
 * undefined. Of several, the one that ends last is taken (the longest where two end together).
 * A weekday or a calendar date is taken only at the end of the title or after "on", "by" or
 * "due", so that "Sat exam prep" or "Buy 2 dec lights" stay as they are; phrases that cannot
 * be anything but a date ("tomorrow", "next fri", "every monday") are taken anywhere. A title
 * that would be left empty keeps its words.
 */
export function findDatePhrase(title: string, today: DateKey = toDateKey(now())): DatePhrase | undefined {
  let best: { start: number; end: number; meaning: Meaning } | undefined;
  for (const pattern of COMPILED) {
    pattern.regex.lastIndex = 0;
    for (const match of title.matchAll(pattern.regex)) {
      let start = match.index;
      const end = start + match[0].length;
      const preposition = PREPOSITION.exec(title.slice(0, start));
      if (preposition) start = preposition.index + (preposition[0].match(/^\s/u) ? 1 : 0);
      const atEnd = TITLE_END.test(title.slice(end));
      if (!pattern.strong && !atEnd && !preposition) continue;
      if (best && (end < best.end || (end === best.end && start >= best.start))) continue;
      const meaning = pattern.meaning(match.groups ?? {}, match[0], today);
      if (meaning) best = { start, end, meaning };
    }
  }
  if (!best) return undefined;
  const rest = withoutPhrase(title, best.start, best.end);
  if (rest === "") return undefined;
  const { scheduledFor, repeat } = best.meaning;
  const sameYear = scheduledFor.slice(0, 4) === today.slice(0, 4);
  let label = scheduledFor === "someday" ? "Someday" : dateKeyLabel(scheduledFor, !sameYear);
  if (repeat) label += ` · ${repeatSummary(repeat)}`;
  const phrase: DatePhrase = { start: best.start, end: best.end, scheduledFor, title: rest, label };
  if (repeat) phrase.repeat = repeat;
  return phrase;
}
