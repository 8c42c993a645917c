import { Leaf, Zap } from "lucide-react";
import type { CSSProperties } from "react";
import type { Level } from "../../../core/types";
import { AMBER } from "./colours";

/** One choice of the Energy panel, filled in its level's colour while chosen. */
export function EnergyChoice({
  label,
  level,
  selected,
  onClick,
}: {
  label: string;
  level?: Level;
  selected: boolean;
  onClick: () => void;
}) {
  const fill: CSSProperties | undefined = !selected
    ? undefined
    : level === "high"
      ? { background: AMBER, borderColor: AMBER, color: "#525252" }
      : level === "low"
        ? { background: "#5faa6f", borderColor: "#5faa6f", color: "#323232" }
        : undefined;
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      style={fill}
      className={`inline-flex items-center gap-1 rounded-control border px-2.5 py-1 text-xs transition-colors focus-visible:outline-2 focus-visible:outline-ring ${
        selected && !level
          ? "border-border bg-muted text-foreground"
          : "border-border text-muted-foreground hover:border-primary"
      }`}
    >
      {level === "high" && <Zap aria-hidden="true" className="size-3" />}
      {level === "low" && <Leaf aria-hidden="true" className="size-3" />}
      {label}
    </button>
  );
}
