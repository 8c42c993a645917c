import { useEffect, useRef } from "react";

/**
 * For an inline editor that replaces a button while open: once the editor closes and has taken the
 * focus away with it, the button (given the returned ref) gets it back, so a keyboard user keeps
 * their place in the list.
 */
export function useRefocusOnClose<T extends HTMLElement>(open: boolean) {
  const target = useRef<T>(null);
  const wasOpen = useRef(open);
  useEffect(() => {
    const closed = wasOpen.current && !open;
    wasOpen.current = open;
    if (!closed) return;
    const active = document.activeElement;
    if (active === null || active === document.body) target.current?.focus();
  }, [open]);
  return target;
}
