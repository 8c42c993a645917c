import type { ReactNode } from "react";

export type OptionChipProps = {
  icon: ReactNode;
  /** What the chip sets ("When", "Quadrant"); an icon-only chip's name says it before the value. */
  field: string;
  label: string;
  /** Its panel is open. */
  active?: boolean;
  /** The option has no value yet. */
  muted?: boolean;
  /** Icon only; the label stays as tooltip and accessible name. */
  compact?: boolean;
  onToggle: () => void;
};

/** An icon-only chip's name: the field, then a chosen value ("When: Today"). */
function compactName(field: string, label: string, muted: boolean): string {
  return muted || label === field ? label : `${field}: ${label}`;
}

/** The small toggle that opens one option panel of the task editor and the task item's edit mode. */
export function OptionChip({
  icon,
  field,
  label,
  active = false,
  muted = false,
  compact = false,
  onToggle,
}: OptionChipProps) {
  // Active wins over muted.
  const look = active
    ? "border-primary/50 bg-primary/8 text-primary"
    : muted
      ? "border-dashed border-border text-muted-foreground hover:border-primary"
      : "border-border text-muted-foreground hover:border-primary";
  return (
    <button
      type="button"
      title={label}
      aria-label={compact ? compactName(field, label, muted) : undefined}
      aria-expanded={active}
      onClick={onToggle}
      className={`inline-flex h-7 shrink-0 items-center gap-1.5 rounded-control border px-2 text-xs transition-colors focus-visible:outline-2 focus-visible:outline-ring ${look}`}
    >
      <span aria-hidden="true" className="inline-flex size-3.5 items-center justify-center">
        {icon}
      </span>
      {!compact && <span className="max-w-[100px] truncate">{label}</span>}
    </button>
  );
}
