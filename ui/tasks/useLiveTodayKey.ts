import { useSyncExternalStore } from "react";
import type { DateKey } from "../../core/types";
import { liveTodayKey, type LiveTodayKey } from "./schedule";

/** Today's date key, re-rendering the caller when the local day changes (midnight or window focus). */
export function useLiveTodayKey(source: LiveTodayKey = liveTodayKey): DateKey {
  return useSyncExternalStore(source.subscribe, source.get, source.get);
}
