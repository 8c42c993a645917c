import { Leaf, Zap } from "lucide-react";
import type { Level } from "../../../core/types";

type Swatch = { color: string; borderColor: string; background: string };

const energySwatches: Record<Level, { light: Swatch; dark: Swatch }> = {
  high: {
    light: {
      color: "#b65b05",
      borderColor: "oklch(92.4% 0.12 95.746)",
      background: "oklch(98.7% 0.022 95.277)",
    },
    dark: {
      color: "oklch(84% 0.14 80)",
      borderColor: "oklch(45% 0.09 75)",
      background: "oklch(28% 0.05 75)",
    },
  },
  low: {
    light: { color: "#358048", borderColor: "#c8e6cf", background: "#f0faf2" },
    dark: { color: "#8fd29d", borderColor: "#2f5a3a", background: "#1a2e20" },
  },
};

/** The card's "High" or "Low" energy pill. */
export function EnergyPill({ level, dark }: { level: Level; dark: boolean }) {
  const swatch = dark ? energySwatches[level].dark : energySwatches[level].light;
  return (
    <span
      className="inline-flex shrink-0 items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] font-medium leading-4"
      style={swatch}
    >
      {level === "high" ? (
        <Zap aria-hidden="true" className="size-3" fill="currentColor" />
      ) : (
        <Leaf aria-hidden="true" className="size-3" />
      )}
      {level === "high" ? "High" : "Low"}
    </span>
  );
}
