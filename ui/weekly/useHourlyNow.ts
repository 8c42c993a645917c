import { useEffect, useState } from "react";
import { now } from "../../core/clock";

/**
 * The current moment, refreshed at every local hour boundary and when the window regains focus.
 * Enough for rules that change with the day, the week or the hour (the Thursday-evening review).
 */
export function useHourlyNow(): Date {
  const [moment, setMoment] = useState(now);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = () => {
      const current = now();
      const nextHour = new Date(current.getTime());
      nextHour.setMinutes(60, 0, 0);
      // A little past the boundary, so the refreshed moment reads the new hour.
      timer = setTimeout(refresh, nextHour.getTime() - current.getTime() + 50);
    };
    const refresh = () => {
      clearTimeout(timer);
      setMoment(now());
      arm();
    };
    arm();
    window.addEventListener("focus", refresh);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("focus", refresh);
    };
  }, []);
  return moment;
}
