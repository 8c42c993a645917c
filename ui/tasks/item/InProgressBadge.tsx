import { motion } from "motion/react";

const badgeLight = {
  background: "oklch(96.2% 0.059 95.617)",
  color: "oklch(55.5% 0.163 48.998)",
  borderColor: "oklch(92.4% 0.12 95.746)",
};
const badgeDark = {
  background: "oklch(32% 0.06 75)",
  color: "oklch(86% 0.13 85)",
  borderColor: "oklch(45% 0.09 78)",
};
const BADGE_DOT = "oklch(76.9% 0.188 70.08)";

/** The "In Progress" badge; it fades in and out inside the card's AnimatePresence. */
export function InProgressBadge({ dark }: { dark: boolean }) {
  return (
    <motion.span
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.2 }}
      className="pointer-events-none inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] font-medium leading-4"
      style={dark ? badgeDark : badgeLight}
    >
      <span aria-hidden="true" className="size-1.5 rounded-full" style={{ background: BADGE_DOT }} />
      In Progress
    </motion.span>
  );
}
