import { Check, ChevronDown, ChevronRight, Compass, Lightbulb } from "lucide-react";
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { isoWeekNumber, weekStartKey } from "../../core/calendar";
import { now } from "../../core/clock";
import type { DateKey, Thought, WeeklyChart } from "../../core/types";
import { chartForWeek, filledIntentions } from "../../core/weeklyChart";
import { whenSaved, type SaveOutcome } from "../common/saveOutcome";
import { useHourlyNow } from "./useHourlyNow";
import "./weekly.css";
import {
  AUTOSAVE_DELAY_MS,
  buildWeeklyChart,
  intentionPlaceholder,
  loadFields,
  MAX_INTENTIONS,
  previousWeekLabel,
  previousWeeks,
  reviewSection,
  SAVED_INDICATOR_MS,
  thoughtsOfWeek,
  weekStrip,
  type StripDay,
  type WeeklyFields,
} from "./weeklyRules";

export type WeeklyChartViewProps = {
  vantresses: WeeklyChart[];
  onSave: (chart: WeeklyChart) => SaveOutcome;
  thoughts: Thought[];
};

const REVIEW_HINT = "What moved? What drained or flowed? One thing to carry forward.";
const THEME_PLACEHOLDER = 'e.g. "Deep focus", "Launch week", "Recovery"';
const smallLabel = "text-xs font-semibold uppercase tracking-wide text-muted-foreground";

/** The current week's plan: theme, intentions and review, saved shortly after each edit. */
export function WeeklyChartView({ vantresses, onSave, thoughts }: WeeklyChartViewProps) {
  const today = useHourlyNow();
  const weekStart = weekStartKey(today);
  const stored = chartForWeek(vantresses, weekStart);

  const [fields, setFields] = useState<WeeklyFields>(() => loadFields(stored));
  const [loadedWeek, setLoadedWeek] = useState<DateKey>(weekStart);
  const [savedShown, setSavedShown] = useState(false);
  const [unfolded, setUnfolded] = useState<DateKey | undefined>(undefined);

  // Loading: when the week changes under an open view, refill the fields from the new week's record.
  // This is the only path that fills them from storage, so it never schedules a save.
  if (loadedWeek !== weekStart) {
    setLoadedWeek(weekStart);
    setFields(loadFields(stored));
  }

  // What the timers read when they fire: the fields as last typed, the week they belong to and the
  // save of the last commit.
  const latest = useRef({ fields, onSave, week: weekStart });
  useLayoutEffect(() => {
    latest.current = { fields, onSave, week: weekStart };
  });
  const saveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const hideTimers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const save = useCallback((): SaveOutcome => {
    saveTimer.current = undefined;
    const { fields: current, onSave: store, week } = latest.current;
    // The record is always stored under the week of the moment of saving. A timer that fires only
    // after the week has ended (the computer slept, or midnight passed before the view redrew)
    // holds the old week's text, which must not become the new week's plan.
    if (weekStartKey(now()) !== week)
      return Promise.resolve({ ok: false, error: new Error("The week this text was written for has ended") });
    return store(buildWeeklyChart(current));
  }, []);

  const saveAndShow = useCallback(() => {
    // "Saved" only once the store has the text; a refused save leaves the fields as typed.
    whenSaved(save(), () => {
      if (!mounted.current) return;
      setSavedShown(true);
      // Each save hides the indicator on its own timer; a later save does not extend an earlier one.
      const hide = setTimeout(() => {
        hideTimers.current.delete(hide);
        setSavedShown(false);
      }, SAVED_INDICATOR_MS);
      hideTimers.current.add(hide);
    });
  }, [save]);

  const edit = useCallback(
    (change: (previous: WeeklyFields) => WeeklyFields) => {
      const next = change(latest.current.fields);
      latest.current.fields = next;
      setFields(next);
      clearTimeout(saveTimer.current);
      saveTimer.current = setTimeout(saveAndShow, AUTOSAVE_DELAY_MS);
    },
    [saveAndShow],
  );

  // A week change drops a save still pending for the week that ended.
  useEffect(() => {
    clearTimeout(saveTimer.current);
    saveTimer.current = undefined;
  }, [weekStart]);

  // Leaving the view: store a pending edit at once rather than lose what was typed.
  useEffect(() => {
    const timers = hideTimers.current;
    return () => {
      if (saveTimer.current !== undefined) {
        clearTimeout(saveTimer.current);
        save();
      }
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
  }, [save]);

  const section = reviewSection(stored, today);
  const weekThoughts = thoughtsOfWeek(thoughts, weekStart);
  const previous = previousWeeks(vantresses, weekStart);

  return (
    <section
      aria-labelledby="weekly-title"
      className="mx-auto flex w-full max-w-3xl flex-col gap-6 p-6 text-foreground"
    >
      <header className="weekly-enter flex items-start justify-between gap-4">
        <div className="flex flex-col gap-1">
          <div className="flex items-center gap-3">
            <Compass aria-hidden="true" className="size-6 text-primary" />
            <h1 id="weekly-title" className="text-2xl font-semibold tracking-tight">
              Weekly Chart
            </h1>
            <span className="rounded-full bg-primary/10 px-2.5 py-0.5 text-sm font-semibold text-primary">
              W{isoWeekNumber(today)}
            </span>
          </div>
          <p className="text-sm text-muted-foreground">
            Set your north star for the week. Everything else follows.
          </p>
        </div>
        <div aria-live="polite" className="min-h-6">
          {savedShown && (
            <span className="weekly-enter flex items-center gap-1 text-sm font-medium text-success-foreground">
              <Check aria-hidden="true" className="size-4" />
              Saved
            </span>
          )}
        </div>
      </header>

      <WeekStrip days={weekStrip(today)} />

      <ThemeField value={fields.theme} onChange={(theme) => edit((previous) => ({ ...previous, theme }))} />

      <Intentions
        values={fields.intentions}
        onChange={(index, text) =>
          edit((previous) => ({
            ...previous,
            intentions: previous.intentions.map((old, at) => (at === index ? text : old)),
          }))
        }
        onAdd={() =>
          edit((previous) =>
            previous.intentions.length >= MAX_INTENTIONS
              ? previous
              : { ...previous, intentions: [...previous.intentions, ""] },
          )
        }
      />

      {weekThoughts.length > 0 && (
        <section aria-labelledby="weekly-thoughts" className="weekly-enter flex flex-col gap-2">
          <h2 id="weekly-thoughts" className="text-base font-semibold">
            Thoughts from this week
          </h2>
          <ul className="flex flex-col gap-1.5">
            {weekThoughts.map((thought) => (
              <li
                key={thought.id}
                className="flex items-start gap-2 rounded-control bg-muted px-3 py-2 text-sm"
              >
                <Lightbulb aria-hidden="true" className="mt-0.5 size-3.5 shrink-0 text-muted-foreground" />
                <span className="whitespace-pre-wrap break-words">{thought.body}</span>
              </li>
            ))}
          </ul>
        </section>
      )}

      {section === "editable" && (
        <ReviewField
          value={fields.review}
          onChange={(review) => edit((previous) => ({ ...previous, review }))}
        />
      )}
      {section === "preview" && <ReviewPreview />}
      {section === "last-week" && (
        <section
          aria-labelledby="weekly-last-review"
          className="weekly-enter flex flex-col gap-2 rounded-card bg-muted p-4"
        >
          <h2 id="weekly-last-review" className={smallLabel}>
            Last week's review
          </h2>
          <p className="whitespace-pre-wrap text-sm">{stored?.review}</p>
        </section>
      )}

      {previous.length > 0 && (
        <PreviousWeeks
          charts={previous}
          unfolded={unfolded}
          onToggle={(key) => setUnfolded((open) => (open === key ? undefined : key))}
        />
      )}
    </section>
  );
}

function WeekStrip({ days }: { days: StripDay[] }) {
  const cellStyle: Record<StripDay["when"], string> = {
    today: "bg-primary text-primary-foreground font-bold",
    past: "bg-muted/50 text-muted-foreground",
    future: "bg-muted text-muted-foreground",
  };
  return (
    <ol aria-label="This week" className="weekly-enter grid grid-cols-7 gap-2">
      {days.map((day) => (
        <li
          key={day.key}
          aria-current={day.when === "today" ? "date" : undefined}
          className={`flex flex-col items-center rounded-control py-2 text-sm ${cellStyle[day.when]}`}
        >
          <span className="text-xs">{day.name}</span>
          <span>{day.dayOfMonth}</span>
        </li>
      ))}
    </ol>
  );
}

function ThemeField({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="weekly-enter flex flex-col gap-1.5">
      <label htmlFor={id} className="text-base font-semibold">
        Week theme
      </label>
      <p id={`${id}-hint`} className="text-sm text-muted-foreground">
        A single phrase that captures the spirit of this week.
      </p>
      <input
        id={id}
        type="text"
        value={value}
        placeholder={THEME_PLACEHOLDER}
        aria-describedby={`${id}-hint`}
        onChange={(event) => onChange(event.target.value)}
        className="rounded-control border border-border bg-card px-3 py-2 text-card-foreground outline-none placeholder:text-muted-foreground/80 focus:ring-2 focus:ring-ring"
      />
    </div>
  );
}

type IntentionsProps = {
  values: string[];
  onChange: (index: number, value: string) => void;
  onAdd: () => void;
};

function Intentions({ values, onChange, onAdd }: IntentionsProps) {
  const id = useId();
  // A row added from the button takes the focus, so typing can start at once and focus is not
  // dropped when the eighth row hides the button.
  const list = useRef<HTMLOListElement>(null);
  const focusNewRow = useRef(false);
  useEffect(() => {
    if (!focusNewRow.current) return;
    focusNewRow.current = false;
    list.current?.querySelector<HTMLInputElement>("li:last-child input")?.focus();
  }, [values.length]);
  return (
    <div
      role="group"
      aria-labelledby={`${id}-label`}
      aria-describedby={`${id}-hint`}
      className="weekly-enter flex flex-col gap-1.5"
    >
      <span id={`${id}-label`} className="text-base font-semibold">
        Intentions
      </span>
      <p id={`${id}-hint`} className="text-sm text-muted-foreground">
        Not tasks — a personal value or feeling to guide your actions.
      </p>
      <ol ref={list} className="flex flex-col gap-2">
        {values.map((text, index) => (
          <li key={index} className="flex items-center gap-3">
            <span
              aria-hidden="true"
              className="flex size-6 shrink-0 items-center justify-center rounded-full bg-primary/10 text-xs font-semibold text-primary"
            >
              {index + 1}
            </span>
            <input
              type="text"
              value={text}
              aria-label={`Intention ${index + 1}`}
              placeholder={intentionPlaceholder(index)}
              onChange={(event) => onChange(index, event.target.value)}
              className="min-w-0 flex-1 rounded-control border border-border bg-card px-3 py-1.5 text-card-foreground outline-none placeholder:text-muted-foreground/80 focus:ring-2 focus:ring-ring"
            />
          </li>
        ))}
      </ol>
      {values.length < MAX_INTENTIONS && (
        <button
          type="button"
          onClick={() => {
            focusNewRow.current = true;
            onAdd();
          }}
          className="self-start rounded-control px-1 text-sm font-medium text-primary hover:underline focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
        >
          + Add intention
        </button>
      )}
    </div>
  );
}

const MIN_REVIEW_HEIGHT = 120;

function ReviewHeading({ id, hintId }: { id: string; hintId: string }) {
  return (
    <>
      <h2 id={id} className="text-base font-semibold">
        Weekly Review
      </h2>
      <p id={hintId} className="text-sm text-muted-foreground">
        {REVIEW_HINT}
      </p>
    </>
  );
}

function ReviewField({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const id = useId();
  const area = useRef<HTMLTextAreaElement>(null);
  // Grow with the content, never below the minimum height.
  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    element.style.height = "auto";
    element.style.height = `${Math.max(MIN_REVIEW_HEIGHT, element.scrollHeight)}px`;
  }, [value]);
  return (
    <section aria-labelledby={`${id}-heading`} className="weekly-enter flex flex-col gap-1.5">
      <ReviewHeading id={`${id}-heading`} hintId={`${id}-hint`} />
      <textarea
        ref={area}
        value={value}
        aria-labelledby={`${id}-heading`}
        aria-describedby={`${id}-hint`}
        onChange={(event) => onChange(event.target.value)}
        style={{ minHeight: MIN_REVIEW_HEIGHT }}
        className="resize-none overflow-hidden rounded-control border border-border bg-card px-3 py-2 text-card-foreground outline-none focus:ring-2 focus:ring-ring"
      />
    </section>
  );
}

/** Thursday evening without a stored review: a faded, inert glimpse of the review to come. */
function ReviewPreview() {
  const id = useId();
  return (
    <section
      aria-labelledby={`${id}-heading`}
      data-testid="review-preview"
      className="weekly-enter pointer-events-none flex select-none flex-col gap-1.5 opacity-40"
    >
      <ReviewHeading id={`${id}-heading`} hintId={`${id}-hint`} />
      <textarea
        readOnly
        tabIndex={-1}
        value=""
        aria-labelledby={`${id}-heading`}
        aria-describedby={`${id}-hint`}
        style={{ minHeight: MIN_REVIEW_HEIGHT }}
        className="resize-none rounded-control border border-border bg-card px-3 py-2"
      />
    </section>
  );
}

type PreviousWeeksProps = {
  charts: WeeklyChart[];
  unfolded: DateKey | undefined;
  onToggle: (weekStart: DateKey) => void;
};

function PreviousWeeks({ charts, unfolded, onToggle }: PreviousWeeksProps) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="weekly-enter flex flex-col gap-2">
      <h2 id={id} className={smallLabel}>
        Previous weeks
      </h2>
      <ul className="flex flex-col gap-2">
        {charts.map((chart, index) => {
          const open = unfolded === chart.weekStart;
          const hasReview = typeof chart.review === "string" && chart.review !== "";
          const labelId = `${id}-week-${index}`;
          const reviewId = `${id}-review-${index}`;
          const intentions = filledIntentions(chart);
          return (
            <li
              key={`${chart.weekStart}-${index}`}
              aria-labelledby={labelId}
              className="flex flex-col gap-2 rounded-card border border-border bg-card p-4 text-card-foreground shadow-card"
            >
              <div className="flex items-center justify-between gap-2">
                <span id={labelId} className="text-sm text-muted-foreground">
                  {previousWeekLabel(chart)}
                </span>
                {hasReview && (
                  <button
                    type="button"
                    aria-expanded={open}
                    aria-controls={open ? reviewId : undefined}
                    // Named with its week: a list of "reviewed" buttons says nothing on its own.
                    aria-label={`reviewed, ${previousWeekLabel(chart)}`}
                    onClick={() => onToggle(chart.weekStart)}
                    className="flex items-center gap-0.5 rounded-full bg-emerald-100 px-2 py-0.5 text-xs font-medium text-emerald-700 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none dark:bg-emerald-900/50 dark:text-emerald-300"
                  >
                    reviewed
                    {open ? (
                      <ChevronDown aria-hidden="true" className="size-3" />
                    ) : (
                      <ChevronRight aria-hidden="true" className="size-3" />
                    )}
                  </button>
                )}
              </div>
              {typeof chart.theme === "string" && chart.theme !== "" && (
                <p className="font-semibold">{chart.theme}</p>
              )}
              {intentions.length > 0 && (
                <ol className="flex flex-col gap-0.5 text-sm">
                  {intentions.map((text, position) => (
                    <li key={position}>
                      <span className="text-muted-foreground">{position + 1}.</span> {text}
                    </li>
                  ))}
                </ol>
              )}
              {open && hasReview && (
                <p
                  id={reviewId}
                  className="weekly-enter whitespace-pre-wrap border-t border-border pt-2 text-sm"
                >
                  {chart.review}
                </p>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
