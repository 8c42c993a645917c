import { motion, useReducedMotion } from "motion/react";
import type { ReactNode } from "react";

/** The page's entrance easing: a quick start that settles gently. */
export const entranceEase = [0.16, 1, 0.3, 1] as const;

type RevealProps = {
  children: ReactNode;
  className?: string;
  /** "load" plays on mount; "view" plays once, the first time the element scrolls into view. */
  trigger?: "load" | "view";
  duration?: number;
  delay?: number;
};

/** Fades its content in from 16px lower. With reduced motion the content simply appears in place. */
export function Reveal({ children, className, trigger = "view", duration = 0.5, delay = 0 }: RevealProps) {
  const reduced = useReducedMotion();
  if (reduced) return <div className={className}>{children}</div>;
  const shown = { opacity: 1, y: 0 };
  return (
    <motion.div
      className={className}
      initial={{ opacity: 0, y: 16 }}
      {...(trigger === "load" ? { animate: shown } : { whileInView: shown, viewport: { once: true } })}
      transition={{ duration, delay, ease: entranceEase }}
    >
      {children}
    </motion.div>
  );
}

type HoverProps = {
  children: ReactNode;
  className?: string;
  /** What hovering does: growth (`scale`) or a lift in pixels (`y`, negative is up). */
  lift: { scale?: number; y?: number };
};

/** A hover growth or lift, left out when the user prefers reduced motion. */
export function HoverMotion({ children, className, lift }: HoverProps) {
  const reduced = useReducedMotion();
  if (reduced) return <div className={className}>{children}</div>;
  return (
    <motion.div className={className} whileHover={lift} transition={{ duration: 0.2, ease: entranceEase }}>
      {children}
    </motion.div>
  );
}
