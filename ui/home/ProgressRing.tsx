import { motion } from "motion/react";
import { useState } from "react";

export type ProgressRingProps = {
  done: number;
  total: number;
};

const RADIUS = 7;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/** An 18-pixel ring filling clockwise from the top with the share done; the count shows on hover. */
export function ProgressRing({ done, total }: ProgressRingProps) {
  const [hovered, setHovered] = useState(false);
  const share = total > 0 ? Math.min(1, Math.max(0, done / total)) : 0;
  const label = `${done} of ${total} done`;
  return (
    <span
      role="img"
      aria-label={label}
      title={label}
      className="relative inline-flex size-[18px] shrink-0 items-center justify-center"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
    >
      <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true" className="-rotate-90">
        <circle cx="9" cy="9" r={RADIUS} fill="none" strokeWidth="2" className="stroke-muted-foreground/20" />
        <motion.circle
          cx="9"
          cy="9"
          r={RADIUS}
          fill="none"
          strokeWidth="2"
          strokeLinecap="round"
          strokeDasharray={CIRCUMFERENCE}
          className="stroke-primary"
          initial={false}
          animate={{ strokeDashoffset: CIRCUMFERENCE * (1 - share) }}
          transition={{ duration: 0.5, ease: "easeOut" }}
        />
      </svg>
      {hovered && (
        <span
          aria-hidden="true"
          className="absolute inset-0 flex items-center justify-center text-[8px] leading-none font-bold"
        >
          {done}
        </span>
      )}
    </span>
  );
}
