import type { KeyboardEvent } from "react";

/** Pressing Enter without Shift, outside an IME composition. */
export function isPlainEnter(event: KeyboardEvent): boolean {
  return event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing;
}
