// What the window's own keys may act on: none of them fire while the user types in a field.

/** Whether key presses at `target` are typing: a text field, a text area, an editable element. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  // Check boxes, radio buttons and buttons take no text.
  return !["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"].includes(
    target.type,
  );
}

type KeyPress = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

/** Ctrl+Z (Cmd+Z): undo the last change of this window. */
export function isUndoShortcut(event: KeyPress): boolean {
  return (
    (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "z"
  );
}

/** Ctrl+Shift+Z or Ctrl+Y (Cmd too): redo the change undone last. */
export function isRedoShortcut(event: KeyPress): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return false;
  const key = event.key.toLowerCase();
  return (key === "z" && event.shiftKey) || (key === "y" && !event.shiftKey);
}
