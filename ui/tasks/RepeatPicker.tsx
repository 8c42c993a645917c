// The repeat rule of a task, as the editor and a card's edit mode set it.
import { ordinal, repeatSummary, weekdayOfKey, type RepeatRule } from "../../core/recurrence";
import type { DateKey } from "../../core/types";
import { choiceClass } from "./editorParts";

type Kind = "" | "day" | "weekday" | "week" | "month" | "year";

const KINDS: { kind: Kind; label: string }[] = [
  { kind: "", label: "Does not repeat" },
  { kind: "day", label: "Daily" },
  { kind: "weekday", label: "Every weekday" },
  { kind: "week", label: "Weekly" },
  { kind: "month", label: "Monthly" },
  { kind: "year", label: "Yearly" },
];
const UNIT_WORDS = { day: "day", week: "week", month: "month", year: "year" } as const;
// Monday first, as people read a week; the values are the stored 0 (Sunday) to 6.
const WEEK = [1, 2, 3, 4, 5, 6, 0];
const DAY_SHORT = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const DAY_LONG = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const WEEKDAYS = [1, 2, 3, 4, 5];

const smallField =
  "rounded-control border border-border bg-background px-2 py-1 text-xs text-foreground focus-visible:outline-2 focus-visible:outline-ring";

function kindOf(rule: RepeatRule | undefined): Kind {
  if (!rule) return "";
  if (
    rule.unit === "week" &&
    (rule.interval ?? 1) === 1 &&
    [...(rule.weekdays ?? [])].sort().join() === "1,2,3,4,5"
  )
    return "weekday";
  return rule.unit;
}

/** The parts of the base date a new rule starts from. */
function baseParts(base: DateKey) {
  const [year, month, day] = base.split("-").map(Number);
  const weekday = weekdayOfKey(base) ?? 1;
  const lastDay = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return { month, day, weekday, nth: Math.ceil(day / 7), isLast: day + 7 > lastDay };
}

/** A fresh rule of a kind, on the base date's day, keeping how the old one ends and counts. */
function ruleOfKind(kind: Kind, base: DateKey, old: RepeatRule | undefined): RepeatRule | undefined {
  const { month, day, weekday } = baseParts(base);
  let rule: RepeatRule;
  switch (kind) {
    case "":
      return undefined;
    case "day":
      rule = { unit: "day" };
      break;
    case "weekday":
      rule = { unit: "week", weekdays: WEEKDAYS };
      break;
    case "week":
      rule = { unit: "week", weekdays: [weekday] };
      break;
    case "month":
      rule = { unit: "month", monthDay: day };
      break;
    case "year":
      rule = { unit: "year", month, monthDay: day };
      break;
  }
  if (old?.from) rule.from = old.from;
  if (old?.until) rule.until = old.until;
  if (old?.count) rule.count = old.count;
  return rule;
}

/** A copy of the rule with the fields laid over it; undefined values remove fields. */
function withFields(rule: RepeatRule, fields: Partial<RepeatRule>): RepeatRule {
  const next: Record<string, unknown> = { ...rule, ...fields };
  for (const key of Object.keys(next)) if (next[key] === undefined) delete next[key];
  return next as RepeatRule;
}

export type RepeatPickerProps = {
  value: RepeatRule | undefined;
  onChange: (rule: RepeatRule | undefined) => void;
  /** The date a new rule takes its day from: the task's date, or today. */
  base: DateKey;
};

/** Choose whether and how a task repeats; the rule is summed up in plain words below. */
export function RepeatPicker({ value, onChange, base }: RepeatPickerProps) {
  const kind = kindOf(value);
  const parts = baseParts(base);
  const set = (fields: Partial<RepeatRule>) => value && onChange(withFields(value, fields));
  const ends = value?.count !== undefined ? "count" : value?.until !== undefined ? "date" : "never";
  const monthChoice = value?.monthWeek === undefined ? "day" : value.monthWeek === -1 ? "last" : "nth";

  return (
    <div className="space-y-2 text-xs">
      <div className="flex flex-wrap items-center gap-2">
        <select
          aria-label="Repeat"
          value={kind}
          onChange={(event) => onChange(ruleOfKind(event.target.value as Kind, base, value))}
          className={smallField}
        >
          {KINDS.map(({ kind: option, label }) => (
            <option key={option} value={option}>
              {label}
            </option>
          ))}
        </select>
        {value && kind !== "weekday" && (
          <label className="inline-flex items-center gap-1.5 text-muted-foreground">
            Every
            <input
              type="number"
              min={1}
              max={99}
              aria-label="Repeat every"
              value={value.interval ?? 1}
              onChange={(event) => {
                const interval = Math.trunc(Number(event.target.value));
                if (interval >= 1 && interval <= 99) set({ interval: interval === 1 ? undefined : interval });
              }}
              className={`${smallField} w-14`}
            />
            {UNIT_WORDS[value.unit]}
            {(value.interval ?? 1) === 1 ? "" : "s"}
          </label>
        )}
        {value?.unit === "month" && (
          <select
            aria-label="Repeat on"
            value={monthChoice}
            onChange={(event) => {
              const choice = event.target.value;
              if (choice === "day") set({ monthDay: parts.day, monthWeek: undefined, weekday: undefined });
              else
                set({
                  monthDay: undefined,
                  monthWeek: choice === "last" ? -1 : Math.min(parts.nth, 4),
                  weekday: parts.weekday,
                });
            }}
            className={smallField}
          >
            <option value="day">on the {ordinal(value.monthDay ?? parts.day)}</option>
            {(parts.nth <= 4 || monthChoice === "nth") && (
              <option value="nth">
                on the{" "}
                {ordinal(value.monthWeek && value.monthWeek > 0 ? value.monthWeek : Math.min(parts.nth, 4))}{" "}
                {DAY_SHORT[value.weekday ?? parts.weekday]}
              </option>
            )}
            {(parts.isLast || monthChoice === "last") && (
              <option value="last">on the last {DAY_SHORT[value.weekday ?? parts.weekday]}</option>
            )}
          </select>
        )}
      </div>

      {value?.unit === "week" && kind !== "weekday" && (
        <div role="group" aria-label="On days" className="flex flex-wrap gap-1">
          {WEEK.map((day) => {
            const chosen = value.weekdays?.includes(day) ?? false;
            return (
              <button
                key={day}
                type="button"
                aria-pressed={chosen}
                aria-label={DAY_LONG[day]}
                className={choiceClass(chosen)}
                onClick={() => {
                  const days = new Set(value.weekdays ?? []);
                  if (chosen) days.delete(day);
                  else days.add(day);
                  // At least one day stays chosen.
                  if (days.size > 0) set({ weekdays: [...days].sort((a, b) => a - b) });
                }}
              >
                {DAY_SHORT[day]}
              </button>
            );
          })}
        </div>
      )}

      {value && (
        <div className="flex flex-wrap items-center gap-2">
          <select
            aria-label="Ends"
            value={ends}
            onChange={(event) => {
              const choice = event.target.value;
              if (choice === "never") set({ count: undefined, index: undefined, until: undefined });
              else if (choice === "count") set({ count: 10, index: undefined, until: undefined });
              else
                set({
                  count: undefined,
                  index: undefined,
                  until: `${Number(base.slice(0, 4)) + 1}${base.slice(4)}`,
                });
            }}
            className={smallField}
          >
            <option value="never">Never ends</option>
            <option value="count">Ends after</option>
            <option value="date">Ends on</option>
          </select>
          {ends === "count" && (
            <label className="inline-flex items-center gap-1.5 text-muted-foreground">
              <input
                type="number"
                min={1}
                max={999}
                aria-label="Number of times"
                value={value.count}
                onChange={(event) => {
                  const count = Math.trunc(Number(event.target.value));
                  if (count >= 1 && count <= 999) set({ count });
                }}
                className={`${smallField} w-16`}
              />
              times
            </label>
          )}
          {ends === "date" && (
            <input
              type="date"
              aria-label="End date"
              value={value.until}
              onChange={(event) => event.target.value && set({ until: event.target.value })}
              className={smallField}
            />
          )}
          <label className="inline-flex items-center gap-1.5 text-muted-foreground">
            <input
              type="checkbox"
              checked={value.from === "completion"}
              onChange={(event) => set({ from: event.target.checked ? "completion" : undefined })}
            />
            Count from completion
          </label>
        </div>
      )}

      {value && (
        <p aria-live="polite" className="text-muted-foreground">
          {repeatSummary(value)}
        </p>
      )}
    </div>
  );
}
