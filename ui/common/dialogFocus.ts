import type { KeyboardEvent as ReactKeyboardEvent } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The controls inside `container` that Tab can reach, in document order. */
export function tabbable(container: ParentNode): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => !element.closest("[inert]"),
  );
}

/**
 * Tab and Shift+Tab wrap around inside `container`, so the keyboard never lands behind a modal's
 * backdrop; focus that sits on the dialog itself goes to its first or last control.
 */
export function wrapTabWithin(
  container: HTMLElement,
  event: Pick<KeyboardEvent, "key" | "shiftKey" | "preventDefault">,
): void {
  if (event.key !== "Tab") return;
  const controls = tabbable(container);
  if (controls.length === 0) {
    event.preventDefault();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  const inside = controls.some((control) => control === active);
  if (!inside || (event.shiftKey ? active === first : active === last)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  }
}

/** `wrapTabWithin` for a key handler that sits on the dialog itself. */
export function keepTabInside(event: ReactKeyboardEvent<HTMLElement>): void {
  wrapTabWithin(event.currentTarget, event);
}
