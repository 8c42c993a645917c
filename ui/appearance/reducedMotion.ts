import { MotionGlobalConfig } from "motion/react";

const QUERY = "(prefers-reduced-motion: reduce)";

/**
 * Makes every animation of the animation library end at once while the system asks for reduced
 * motion, and follows the setting as it changes. The library's own `reducedMotion="user"` only
 * drops movement; fades and springs of opacity would still play out.
 */
export function followReducedMotion(): void {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return;
  const query = window.matchMedia(QUERY);
  const apply = () => {
    MotionGlobalConfig.skipAnimations = query.matches;
  };
  apply();
  query.addEventListener("change", apply);
}
