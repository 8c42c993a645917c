// The one source of "now" for every date rule. Tests replace it; the app reads the real clock.
let source: () => number = () => Date.now();

export function now(): Date {
  return new Date(source());
}

export function nowMs(): number {
  return source();
}

/** Fixes the clock (a Date, an epoch millisecond value, or a function of nothing); `resetClock` undoes it. */
export function setClock(value: Date | number | (() => number)): void {
  if (typeof value === "function") source = value;
  else {
    const fixed = typeof value === "number" ? value : value.getTime();
    source = () => fixed;
  }
}

export function resetClock(): void {
  source = () => Date.now();
}
