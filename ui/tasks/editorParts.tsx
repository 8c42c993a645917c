// Pieces shared by the task editor and the task item's edit mode.
import { motion } from "motion/react";
import type { ReactNode } from "react";
import { parseDateKey, shortDateLabel } from "../../core/calendar";
import type { Level, Objective } from "../../core/types";
import { quadrantInfo, type Quadrant } from "./quadrants";
import { pickerTimeframes, timeframeLabels, type Timeframe } from "./schedule";

/** The When label: the custom date as "5 Mar", else the bucket's label. */
export function whenLabel(bucket: Timeframe, customDate: string): string {
  if (bucket === "custom")
    return customDate ? shortDateLabel(parseDateKey(customDate)) : timeframeLabels.custom;
  return timeframeLabels[bucket];
}

/** The first 20 characters of the trimmed notes, with "…" when the notes as typed are longer. */
export function notesLabel(notes: string): string | undefined {
  const trimmed = notes.trim();
  if (!trimmed) return undefined;
  return trimmed.slice(0, 20) + (notes.length > 20 ? "…" : "");
}

const choiceBase =
  "rounded-control border px-2.5 py-1 text-xs transition-colors focus-visible:outline-2 focus-visible:outline-ring";
const choiceOn = "border-primary bg-primary text-primary-foreground";
const choiceOff = "border-border text-muted-foreground hover:border-primary hover:text-foreground";

export function choiceClass(selected: boolean): string {
  return `${choiceBase} ${selected ? choiceOn : choiceOff}`;
}

type WhenPickerProps = {
  /** The bucket whose button is filled; undefined fills none. */
  bucket: Timeframe | undefined;
  customDate: string;
  gtdEnabled: boolean;
  onBucket: (bucket: Timeframe) => void;
  onCustomDate: (date: string) => void;
};

/** The bucket buttons of every picker and, while "Date..." is chosen, the date field. */
export function WhenPicker({ bucket, customDate, gtdEnabled, onBucket, onCustomDate }: WhenPickerProps) {
  return (
    <div className="flex flex-wrap items-center gap-1.5">
      <div role="group" aria-label="When" className="flex flex-wrap gap-1.5">
        {pickerTimeframes(gtdEnabled).map((timeframe) => (
          <button
            key={timeframe}
            type="button"
            aria-pressed={bucket === timeframe}
            className={choiceClass(bucket === timeframe)}
            onClick={() => onBucket(timeframe)}
          >
            {timeframeLabels[timeframe]}
          </button>
        ))}
      </div>
      {bucket === "custom" && (
        <input
          type="date"
          aria-label="Date"
          value={customDate}
          onChange={(event) => onCustomDate(event.target.value)}
          className="rounded-control border border-border bg-background px-2 py-1 text-xs text-foreground focus-visible:outline-2 focus-visible:outline-ring"
        />
      )}
    </div>
  );
}

type LevelPickerProps = {
  heading: "Urgency" | "Importance";
  value: Level | undefined;
  onChange: (level: Level) => void;
};

/** "High" / "Low" for one level; a chosen level can be switched but not cleared. */
export function LevelPicker({ heading, value, onChange }: LevelPickerProps) {
  return (
    <div className="flex items-center gap-1.5">
      <span className="text-xs font-medium text-muted-foreground" aria-hidden="true">
        {heading}
      </span>
      <div role="group" aria-label={heading} className="flex gap-1">
        {(["high", "low"] as const).map((level) => (
          <button
            key={level}
            type="button"
            aria-pressed={value === level}
            className={choiceClass(value === level)}
            onClick={() => onChange(level)}
          >
            {level === "high" ? "High" : "Low"}
          </button>
        ))}
      </div>
    </div>
  );
}

/** "None" and one button per objective; the chosen one is pressed. */
export function ObjectiveChoices({
  objectives,
  value,
  onChange,
}: {
  objectives: Objective[];
  value: string | undefined;
  onChange: (objectiveId: string | undefined) => void;
}) {
  return (
    <div className="flex flex-wrap gap-1.5">
      <button
        type="button"
        aria-pressed={value === undefined}
        className={choiceClass(value === undefined)}
        onClick={() => onChange(undefined)}
      >
        None
      </button>
      {objectives.map((objective) => (
        <button
          key={objective.id}
          type="button"
          aria-pressed={value === objective.id}
          className={choiceClass(value === objective.id)}
          onClick={() => onChange(objective.id)}
        >
          {objective.title}
        </button>
      ))}
    </div>
  );
}

/** The notes text area; in a panel of its own it opens to be written in. */
export function NotesField({
  value,
  onChange,
  focusOnOpen,
}: {
  value: string;
  onChange: (notes: string) => void;
  focusOnOpen: boolean;
}) {
  return (
    <textarea
      // eslint-disable-next-line jsx-a11y/no-autofocus
      autoFocus={focusOnOpen}
      rows={3}
      aria-label="Notes"
      placeholder="Add context, links, or thinking..."
      value={value}
      onChange={(event) => onChange(event.target.value)}
      className={`${fieldClass} resize-none`}
    />
  );
}

/** An outlined pill in the quadrant's text and border colours, optionally with its dot. */
export function QuadrantPill({ quadrant, withDot = false }: { quadrant: Quadrant; withDot?: boolean }) {
  const info = quadrantInfo(quadrant);
  return (
    <span
      className="inline-flex shrink-0 items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] font-medium leading-4"
      style={{ color: info.text, borderColor: info.border }}
    >
      {withDot && (
        <span aria-hidden="true" className="size-1.5 rounded-full" style={{ background: info.dot }} />
      )}
      {info.label}
    </span>
  );
}

/** A small dot in a quadrant's dot colour, or neutral grey. */
export function QuadrantDot({ quadrant }: { quadrant: Quadrant | undefined }) {
  return (
    <span
      className="block size-2.5 rounded-full"
      style={{
        background: quadrant
          ? quadrantInfo(quadrant).dot
          : "color-mix(in oklab, var(--muted-foreground) 35%, transparent)",
      }}
    />
  );
}

/** An option panel: fades and slides in over 0.15 s. */
export function OptionPanel({ label, children }: { label: string; children: ReactNode }) {
  return (
    <motion.div
      role="group"
      aria-label={`${label} options`}
      initial={{ opacity: 0, y: -4 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.15 }}
      className="mt-2 rounded-control border border-border bg-background/60 p-2.5"
    >
      {children}
    </motion.div>
  );
}

export const fieldClass =
  "w-full rounded-control border border-border bg-background px-2.5 py-1.5 text-sm text-foreground placeholder:text-muted-foreground/80 focus-visible:outline-2 focus-visible:outline-ring";

export const buttonGhost =
  "rounded-control px-3 py-1.5 text-sm text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring disabled:opacity-50";
export const buttonPrimary =
  "rounded-control bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground hover:opacity-90 focus-visible:outline-2 focus-visible:outline-ring disabled:cursor-not-allowed disabled:opacity-40";
