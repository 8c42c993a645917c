// The window's keyboard shortcuts: the list the shortcuts sheet shows, and what the single keys do
// to the task that has the focus. None of the single keys fire while the user types in a field.
import type { ViewId } from "../../core/types";

export type Shortcut = { keys: string; action: string };

export const SHORTCUTS: readonly Shortcut[] = [
  { keys: "n", action: "New task in this view" },
  { keys: "Ctrl+K", action: "Quick capture, from anywhere" },
  { keys: "/ or Ctrl+F", action: "Search everything" },
  { keys: "g then h", action: "Go to Home" },
  { keys: "g then t", action: "Go to Tasks" },
  { keys: "g then w", action: "Go to the Weekly Chart" },
  { keys: "g then o", action: "Go to Objectives" },
  { keys: "g then c", action: "Go to the Calendar" },
  { keys: "g then s", action: "Go to Settings" },
  { keys: "j / k", action: "Next / previous task" },
  { keys: "e", action: "Edit the focused task" },
  { keys: "x or Space", action: "Move the focused task to its next status" },
  { keys: "Delete", action: "Delete the focused task (asks first)" },
  { keys: "Ctrl+Z", action: "Undo the last change" },
  { keys: "Ctrl+Shift+Z or Ctrl+Y", action: "Redo" },
  { keys: "?", action: "Show these shortcuts" },
  { keys: "Esc", action: "Close a dialog or panel" },
];

/** The second key after "g", and the view it goes to. */
export const GO_TO_KEYS: Readonly<Record<string, ViewId>> = {
  h: "home",
  t: "tasks",
  w: "vantress",
  o: "objectives",
  c: "calendar",
  s: "settings",
};

/** How long "g" waits for its second key. */
export const GO_TO_WAIT_MS = 1500;

const cardsIn = (main: HTMLElement) => [...main.querySelectorAll<HTMLElement>("[data-task-id]")];

/** The task card that holds the focus, if any. */
export function focusedCard(main: HTMLElement): HTMLElement | undefined {
  const active = document.activeElement;
  const card = active instanceof HTMLElement ? active.closest<HTMLElement>("[data-task-id]") : null;
  return card && main.contains(card) ? card : undefined;
}

/** The button that folds and unfolds a card's editor; j and k leave the focus on it. */
const foldButton = (card: HTMLElement) => card.querySelector<HTMLButtonElement>("button[aria-expanded]");

/** Moves the focus to the next (1) or previous (-1) task card of the main area. */
export function moveBetweenTasks(main: HTMLElement, step: 1 | -1): void {
  const cards = cardsIn(main);
  if (cards.length === 0) return;
  const current = focusedCard(main);
  const at = current ? cards.indexOf(current) : -1;
  const next =
    at < 0 ? (step === 1 ? 0 : cards.length - 1) : Math.min(Math.max(at + step, 0), cards.length - 1);
  const target = foldButton(cards[next]!);
  target?.focus();
  target?.scrollIntoView({ block: "nearest" });
}

/** Opens the editor of a card (a no-op when it is open). */
export function editTask(card: HTMLElement): void {
  const fold = foldButton(card);
  if (fold?.getAttribute("aria-expanded") === "false") fold.click();
}

/** Presses a card's status circle. */
export function toggleTask(card: HTMLElement): void {
  card.querySelector<HTMLButtonElement>('button[aria-label^="Status of "]')?.click();
}

/** Opens a card's editor and its delete confirmation, with the focus on "Yes, delete". */
export function askToDeleteTask(card: HTMLElement): void {
  editTask(card);
  let frames = 0;
  const attempt = () => {
    const buttons = [...card.querySelectorAll<HTMLButtonElement>("button")];
    const confirm = buttons.find((button) => button.textContent?.trim() === "Yes, delete");
    if (confirm) {
      confirm.focus();
      return;
    }
    buttons.find((button) => button.textContent?.trim() === "Delete")?.click();
    if (++frames < 60) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}

/**
 * Starts a new task in the main area: focuses its capture field or opens its first "Add" editor.
 * False when the view has neither (the caller opens quick capture instead).
 */
export function startNewTask(main: HTMLElement): boolean {
  const add = main.querySelector<HTMLElement>("[data-add-button]");
  if (!add) return false;
  if (add instanceof HTMLInputElement) add.focus();
  else add.click();
  return true;
}
